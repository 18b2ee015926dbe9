#pragma once
// Which speaker the program uses, from VKAR_SOUND:
//   auto (or unset, empty, or anything not below)  the audio device when it opens, else silence
//   alsa       the audio device (silence when it will not open)
//   none       silence
//   wav:PATH   a WAV recording (silence when the file cannot be made)
//   log:PATH   one line per change (silence when the file cannot be made)
// Sound never fails the program: whatever does not open is silence.

#include <memory>

#include "platform/speaker_device.h"

namespace platform {

std::unique_ptr<Speaker> OpenSpeaker(const char* choice);
std::unique_ptr<Speaker> OpenSpeakerFromEnvironment();  // reads VKAR_SOUND

}  // namespace platform
