#pragma once
// The speaker played on the audio device through ALSA's libasound: 16-bit samples at 48 kHz,
// mono (or the same samples on two channels where the device wants that), a fixed latency
// behind the FastTick grid (AudioStream::kLatencyNs). A device that will not open is silence;
// ALSA's own messages are kept off the screen.

#include <memory>

#include "platform/audio/speaker.h"
#include "platform/audio/stream.h"

namespace platform {

// The device named `pcmName` ("default" for the usual one). With `configText`, the name is
// looked up in that ALSA configuration alone instead of the system's (for tests). Null when the
// device cannot be opened or set up.
std::unique_ptr<Speaker> OpenAlsaSpeaker(const char* pcmName, const char* configText = nullptr);
// The device alone, as the sink of an AudioStream.
std::unique_ptr<AudioSink> OpenAlsaSink(const char* pcmName, const char* configText = nullptr);

}  // namespace platform
