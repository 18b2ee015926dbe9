// The sound steps of sound.h on the program's sound: the real tick thread and the speaker
// VKAR_SOUND chooses, or whatever a test has installed.

#include "sound/sound.h"

#include <memory>

#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "platform/time/tick_thread.h"
#include "sound/music.h"
#include "sound/shared_sound_player.h"

namespace vkar {
namespace {

// The program's own sound. Made on first use and never destroyed, so that nothing depends on
// the order in which the program's statics go away; CloseSound ends its thread.
struct HostSound {
  platform::TickThread ticks;
  platform::SilentSpeaker silent;
  std::unique_ptr<platform::Speaker> chosen;
  SharedSoundPlayer core{ticks, silent};
};

HostSound& Host() {
  static HostSound* host = new HostSound;
  return *host;
}

SharedSoundPlayer* installed = nullptr;

class QueueSink final : public NoteSink {
 public:
  explicit QueueSink(SharedSoundPlayer& sound) : sound_(sound) {}
  void Queue(const NoteEntry& entry) override { sound_.QueueEntry(entry); }

 private:
  SharedSoundPlayer& sound_;
};

}  // namespace

SharedSoundPlayer& CurrentSoundPlayer() { return installed != nullptr ? *installed : Host().core; }
void UseSound(SharedSoundPlayer* core) { installed = core; }

bool StartSound(const platform::SpeakerChoice& choice, std::string& whatIsWrong) {
  HostSound& host = Host();
  if (host.chosen) return true;
  host.chosen = platform::OpenSpeaker(choice, whatIsWrong);
  if (!host.chosen) return false;
  host.core.SetSpeaker(*host.chosen);
  return true;
}

void CloseSound() {
  HostSound& host = Host();
  host.core.StopSound();
  host.ticks.Stop();
  host.core.SetSpeaker(host.silent);
  if (host.chosen) host.chosen->Close();
}

void StopSound() { CurrentSoundPlayer().StopSound(); }
void WaitSoundDone() { CurrentSoundPlayer().WaitSoundDone(); }

void PlayMusic(std::string_view text) {
  SharedSoundPlayer& sound = CurrentSoundPlayer();
  QueueSink sink(sound);
  MusicState& state = Music();
  if (!ReadMusic(text, state, sink)) RaiseError(kOutOfRange, Position::PlayMusic);
  if (!state.background) sound.WaitMusicNearlyDone();
}

void ResetMusic() {
  SharedSoundPlayer& sound = CurrentSoundPlayer();
  if (sound.Running()) sound.StopSound();
  Music() = MusicState{};
}

void ArmLowWater(std::int16_t n, LowWaterHandler handler) {
  CurrentSoundPlayer().ArmLowWater(n, handler);
}
void EnableLowWater() { CurrentSoundPlayer().EnableLowWater(); }
void EventCheck() { CurrentSoundPlayer().EventCheck(); }
void DisableLowWater() { CurrentSoundPlayer().DisableLowWater(); }

}  // namespace vkar
