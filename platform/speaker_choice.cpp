#include "platform/speaker_choice.h"

#include <cstdlib>
#include <cstring>

#include "platform/speaker_alsa.h"
#include "platform/speaker_log.h"
#include "platform/speaker_wav.h"

namespace platform {
namespace {

std::unique_ptr<Speaker> OrSilence(std::unique_ptr<Speaker> speaker) {
  if (speaker) return speaker;
  return std::make_unique<SilentSpeaker>();
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

std::unique_ptr<Speaker> OpenSpeaker(const char* choice) {
  if (choice != nullptr) {
    if (std::strcmp(choice, "none") == 0) return std::make_unique<SilentSpeaker>();
    if (StartsWith(choice, "wav:")) return OrSilence(OpenWavSpeaker(choice + 4));
    if (StartsWith(choice, "log:")) return OrSilence(OpenLogSpeaker(choice + 4));
  }
  // "alsa", "auto" and everything else: the audio device if there is one.
  return OrSilence(OpenAlsaSpeaker("default"));
}

std::unique_ptr<Speaker> OpenSpeakerFromEnvironment() { return OpenSpeaker(std::getenv("VKAR_SOUND")); }

}  // namespace platform
