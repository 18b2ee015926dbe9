// PlayMusic over any text, on virtual time: the player sounds what is queued and the target
// lets the queue run dry after each text. A bad item is kOutOfRange and nothing else; the music
// state keeps to its ranges; the queue never holds more than 32 entries; the speaker's ticks
// never go back; and the player driven as the real thread drives it, late or not, sounds exactly
// what the tick-by-tick player (the PC's timer interrupt) sounds.
//
// The first byte chooses how late the thread-like player runs (0 to 3 FastTicks); the rest is
// the music text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/errors.h"
#include "platform/audio/speaker.h"
#include "platform/testing/virtual_ticks.h"
#include "platform/time/foreground.h"
#include "sound/music.h"
#include "sound/shared_sound_player.h"
#include "sound/sound.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// A start in the middle of a tick, well after the grid's origin.
constexpr std::int64_t kStartNs = 1'000'123'456;

class RecordingSpeaker final : public platform::Speaker {
 public:
  void Change(const platform::SpeakerChange& change) override {
    Check(changes.empty() || change.tick >= changes.back().tick);
    Check(!change.on || change.divisor != 0);
    changes.push_back(change);
  }
  std::vector<platform::SpeakerChange> changes;
};

struct Outcome {
  bool bad = false;
  vkar::MusicState state;
  std::vector<platform::SpeakerChange> changes;
};

Outcome Play(std::string_view text, bool tickByTick, std::int64_t lateTicks) {
  platform::VirtualTicks ticks(tickByTick, kStartNs, lateTicks);
  platform::VirtualForeground foreground(ticks);
  RecordingSpeaker speaker;
  vkar::SharedSoundPlayer core(ticks, speaker);
  platform::SetForeground(&foreground);
  vkar::UseSound(&core);
  vkar::Music() = vkar::MusicState{};

  Outcome outcome;
  try {
    vkar::PlayMusic(text);
  } catch (const vkar::RaisedError& error) {
    Check(error.number == vkar::kOutOfRange);
    outcome.bad = true;
  }
  Check(core.Look().count <= 32);
  // The queue drained: every entry sounds, then the player stops by itself.
  while (core.Running()) {
    const std::int64_t next = ticks.NextRunNs();
    Check(next >= 0);
    ticks.AdvanceTo(next);
  }
  Check(core.Look().count == 0);

  outcome.state = vkar::Music();
  outcome.changes = speaker.changes;
  vkar::UseSound(nullptr);
  platform::SetForeground(nullptr);
  return outcome;
}

bool SameSound(const std::vector<platform::SpeakerChange>& a, const std::vector<platform::SpeakerChange>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The divisor of a switch-off means nothing.
    if (a[i].tick != b[i].tick || a[i].on != b[i].on || (a[i].on && a[i].divisor != b[i].divisor)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t lateTicks = data[0] % 4;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const Outcome reference = Play(text, true, 0);
  const vkar::MusicState& state = reference.state;
  Check(state.octave >= 0 && state.octave <= 6);
  Check(state.defaultLength >= 1 && state.defaultLength <= 64);
  Check(state.tempo >= 32 && state.tempo <= 255);
  Check(state.wholeTimeFastTicks == 139'825u / static_cast<std::uint32_t>(state.tempo));

  const Outcome threadLike = Play(text, false, lateTicks);
  Check(threadLike.bad == reference.bad);
  Check(SameSound(threadLike.changes, reference.changes));
  return 0;
}
