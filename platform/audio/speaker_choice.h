#pragma once
// Which speaker the program uses, from VKAR_SOUND:
//   auto (or unset, or empty)  the audio device when it opens, else silence
//   alsa       the audio device (silence when it will not open)
//   none       silence
//   wav:PATH   a WAV recording
//   log:PATH   one line per change
// The audio device never fails the program: a device that will not open is silence. A value
// that names no speaker, or a file that cannot be made, is the user's mistake and is reported
// before the program starts.

#include <memory>
#include <string>

#include "platform/audio/speaker.h"

namespace platform {

struct SpeakerChoice {
  enum class Kind { Auto, Alsa, None, Wav, Log };
  Kind kind = Kind::Auto;
  std::string path;  // the file of Wav and Log
};

// Reads a VKAR_SOUND value (null when unset). False, with one line saying what is wrong and
// what is allowed, when it names no speaker or a file speaker has no file name.
bool ReadSpeakerChoice(const char* text, SpeakerChoice& choice, std::string& whatIsWrong);

// Opens the chosen speaker. Null, with the reason, only when the file of wav: or log: cannot be
// created.
std::unique_ptr<Speaker> OpenSpeaker(const SpeakerChoice& choice, std::string& whatIsWrong);

}  // namespace platform
