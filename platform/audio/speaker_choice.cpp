#include "platform/audio/speaker_choice.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/audio/speaker_alsa.h"
#include "platform/audio/speaker_log.h"
#include "platform/audio/speaker_wav.h"

namespace platform {
namespace {

constexpr std::string_view kAllowed = "use auto, alsa, none, wav:PATH or log:PATH";

struct NamedChoice {
  std::string_view name;
  SpeakerChoice::Kind kind;
};
constexpr NamedChoice kPlainChoices[] = {
    {"auto", SpeakerChoice::Kind::Auto},
    {"alsa", SpeakerChoice::Kind::Alsa},
    {"none", SpeakerChoice::Kind::None},
};
constexpr NamedChoice kFileChoices[] = {
    {"wav:", SpeakerChoice::Kind::Wav},
    {"log:", SpeakerChoice::Kind::Log},
};

}  // namespace

bool ReadSpeakerChoice(const char* text, SpeakerChoice& choice, std::string& whatIsWrong) {
  const std::string_view value = text != nullptr ? text : "";
  choice = SpeakerChoice{};
  if (value.empty()) return true;
  for (const NamedChoice& plain : kPlainChoices) {
    if (value == plain.name) {
      choice.kind = plain.kind;
      return true;
    }
  }
  for (const NamedChoice& file : kFileChoices) {
    if (!value.starts_with(file.name)) continue;
    if (value.size() == file.name.size()) {
      whatIsWrong = "VKAR_SOUND=" + std::string(value) + " needs a file name after \"" + std::string(file.name) +
                    "\"; " + std::string(kAllowed);
      return false;
    }
    choice.kind = file.kind;
    choice.path = value.substr(file.name.size());
    return true;
  }
  whatIsWrong = "VKAR_SOUND=" + std::string(value) + " names no speaker; " + std::string(kAllowed);
  return false;
}

std::unique_ptr<Speaker> OpenSpeaker(const SpeakerChoice& choice, std::string& whatIsWrong) {
  std::unique_ptr<Speaker> speaker;
  switch (choice.kind) {
    case SpeakerChoice::Kind::None:
      return std::make_unique<SilentSpeaker>();
    case SpeakerChoice::Kind::Auto:
    case SpeakerChoice::Kind::Alsa:
      speaker = OpenAlsaSpeaker("default");
      if (!speaker) speaker = std::make_unique<SilentSpeaker>();
      return speaker;
    case SpeakerChoice::Kind::Wav:
    case SpeakerChoice::Kind::Log:
      errno = 0;
      speaker = choice.kind == SpeakerChoice::Kind::Wav ? OpenWavSpeaker(choice.path.c_str())
                                                        : OpenLogSpeaker(choice.path.c_str());
      if (!speaker) {
        const int why = errno;
        whatIsWrong = "VKAR_SOUND: cannot create " + choice.path + ": " +
                      (why != 0 ? std::strerror(why) : "failed") +
                      "; name a file that can be created, or use auto, alsa or none";
      }
      return speaker;
  }
  return std::make_unique<SilentSpeaker>();
}

}  // namespace platform
