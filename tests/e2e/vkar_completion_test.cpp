// The completion notice of build/vkar, its hymn and the restart, as the user sees and hears
// them: the screen through a terminal emulator, the speaker through its log.

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/keys.h"
#include "vkar_run.h"
#include "vkar_words.h"

namespace {

using e2e::Milliseconds;
using e2e::SpeakerChange;

using e2e::kLong;
using e2e::kMainTitle;
using e2e::kNotice;
using e2e::StartAtMainScreen;

// ---------------------------------------------------------------------------------------------
// The hymn as it must sound, written out note by note from the music text of each piece: the
// pitch of each letter in its octave and the FastTicks of each length at tempo 160 with normal
// articulation (the last eighth of each note silent).

struct Length {
  int sound;
  int gap;
};
constexpr Length kQuarter{191, 27};
constexpr Length kEighth{96, 13};
constexpr Length kDottedQuarter{287, 40};
constexpr Length kDottedHalf{573, 81};
constexpr Length kHalf{382, 54};

constexpr int kSilence = 36;

// Octave 3 and octave 2.
constexpr int C3 = 2259, Cs3 = 2127, D3 = 2008;
constexpr int D2 = 4017, E2 = 3615, F2 = 3389, Fs2 = 3190, G2 = 3013, Gs2 = 2854, A2 = 2711, B2 = 2410;

struct Note {
  int divisor;  // kSilence: a pause
  Length length;
};
constexpr Length Q = kQuarter, E = kEighth, DQ = kDottedQuarter, DH = kDottedHalf;

// "D    DD<A8B8>C# D8C#8<BA.>D C#<BAB8A8 G8F#8ED." from octave 3
constexpr std::array<Note, 20> kPiece1{{{D3, Q},  {D3, Q},  {D3, Q},  {A2, E},  {B2, E},  {Cs3, Q}, {D3, E},
                                        {Cs3, E}, {B2, Q},  {A2, DQ}, {D3, Q},  {Cs3, Q}, {B2, Q},  {A2, Q},
                                        {B2, E},  {A2, E},  {G2, E},  {Fs2, E}, {E2, Q},  {D2, DQ}}};
// ">D   DD<A8B8>C# D8C#8<BA.>D C#<BAB8AF G8F#8ED." from octave 2
constexpr std::array<Note, 21> kPiece2{{{D3, Q},  {D3, Q}, {D3, Q},  {A2, E},  {B2, E},  {Cs3, Q}, {D3, E},
                                        {Cs3, E}, {B2, Q}, {A2, DQ}, {D3, Q},  {Cs3, Q}, {B2, Q},  {A2, Q},
                                        {B2, E},  {A2, Q}, {F2, Q},  {G2, E},  {Fs2, E}, {E2, Q},  {D2, DQ}}};
// "D    ABAG#      A2.D        AAB>C     D2.C#     DC#<BB" from octave 2
constexpr std::array<Note, 17> kPiece3{{{D2, Q},  {A2, Q},  {B2, Q},  {A2, Q}, {Gs2, Q}, {A2, DH},
                                        {D2, Q},  {A2, Q},  {A2, Q},  {B2, Q}, {C3, Q},  {D3, DH},
                                        {Cs3, Q}, {D3, Q},  {Cs3, Q}, {B2, Q}, {B2, Q}}};
// "A2.B BAB8A8G    F#2.>D      C#<BAB8A8 G8F#8ED2. P2>" from octave 2
constexpr std::array<Note, 19> kPiece4{{{A2, DH}, {B2, Q},  {B2, Q},  {A2, Q},  {B2, E},  {A2, E},  {G2, Q},
                                        {Fs2, DH}, {D3, Q}, {Cs3, Q}, {B2, Q},  {A2, Q},  {B2, E},  {A2, E},
                                        {G2, E},  {Fs2, E}, {E2, Q},  {D2, DH}, {kSilence, kHalf}}};

template <std::size_t N>
constexpr int Ticks(const std::array<Note, N>& piece) {
  int ticks = 0;
  for (const Note& note : piece) ticks += note.length.sound + note.length.gap;
  return ticks;
}
// The pieces' lengths as the hymn's table gives them: a check of the transcription above.
static_assert(Ticks(kPiece1) == 3706);
static_assert(Ticks(kPiece2) == 4033);
static_assert(Ticks(kPiece3) == 4578);
static_assert(Ticks(kPiece4) == 5014);
constexpr int kPassTicks = 17331;
static_assert(Ticks(kPiece1) + Ticks(kPiece2) + Ticks(kPiece3) + Ticks(kPiece4) == kPassTicks);

struct PieceView {
  const Note* notes;
  int count;
};
const PieceView kPieces[4] = {{kPiece1.data(), 20}, {kPiece2.data(), 21}, {kPiece3.data(), 17}, {kPiece4.data(), 19}};

// The hymn's notes in the order they are queued: pieces 1, 2, 3, 4, 1, 2, ... The first n.
std::vector<Note> HymnNotes(int n) {
  std::vector<Note> notes;
  for (int piece = 0; static_cast<int>(notes.size()) < n; piece = (piece + 1) % 4)
    for (int i = 0; i < kPieces[piece].count && static_cast<int>(notes.size()) < n; ++i)
      notes.push_back(kPieces[piece].notes[i]);
  return notes;
}

// How many hymn notes have been queued once `started` of them have started: the first piece at
// once, and each further piece when a note starts that leaves 4 notes waiting.
int QueuedAfter(int started) {
  int queued = kPieces[0].count;
  for (int piece = 1; started >= queued - 4; piece = (piece + 1) % 4) queued += kPieces[piece].count;
  return queued;
}

// ---------------------------------------------------------------------------------------------
// The speaker's log, cut into runs of the player: each run begins with the player's start (the
// silence pitch, one tick before its first entry) and ends where the speaker goes off. Within a
// run only the changes of pitch count: a pause after a gap, silence after silence, is one stretch.

struct PlayerRun {
  std::vector<SpeakerChange> changes;
  long offTick = -1;  // -1: still sounding
};

std::vector<PlayerRun> Runs(const std::vector<SpeakerChange>& log) {
  std::vector<PlayerRun> runs;
  bool open = false;
  for (const SpeakerChange& change : log) {
    if (change.divisor == 0) {
      if (open) runs.back().offTick = change.tick;
      open = false;
      continue;
    }
    if (!open) runs.emplace_back();
    open = true;
    std::vector<SpeakerChange>& changes = runs.back().changes;
    if (changes.empty() || changes.back().divisor != change.divisor) changes.push_back(change);
  }
  return runs;
}

// The run a started player gives for these entries: silence at `start`, the first entry one tick
// later, then each entry for its sound and its gap.
class ExpectedRun {
 public:
  explicit ExpectedRun(long start) : tick_(start) {
    Add(kSilence);
    ++tick_;
  }
  ExpectedRun& Notes(const std::vector<Note>& notes) {
    for (const Note& note : notes) {
      noteStarts_.push_back(tick_);
      Add(note.divisor);
      tick_ += note.length.sound;
      Add(kSilence);
      tick_ += note.length.gap;
    }
    return *this;
  }
  ExpectedRun& Tones(const std::vector<e2e::SoundedNote>& tones) {
    for (const e2e::SoundedNote& tone : tones) {
      Add(tone.divisor);
      tick_ += tone.length;
    }
    return *this;
  }
  const std::vector<SpeakerChange>& Changes() const { return changes_; }
  long EndTick() const { return tick_; }
  const std::vector<long>& NoteStarts() const { return noteStarts_; }

 private:
  void Add(int divisor) {
    if (changes_.empty() || changes_.back().divisor != divisor) changes_.push_back({tick_, divisor});
  }
  long tick_;
  std::vector<SpeakerChange> changes_;
  std::vector<long> noteStarts_;
};

std::string Show(const std::vector<SpeakerChange>& changes, std::size_t from, std::size_t count) {
  std::ostringstream out;
  for (std::size_t i = from; i < changes.size() && i < from + count; ++i)
    out << "[" << i << "] " << changes[i].tick << " " << changes[i].divisor << "\n";
  return out.str();
}

// The actual changes agree with the expected ones as far as the actual ones go (all of them when
// `whole`); a mismatch is reported with its neighbourhood.
testing::AssertionResult Matches(const std::vector<SpeakerChange>& actual, const std::vector<SpeakerChange>& expected,
                                 bool whole) {
  if (actual.size() > expected.size())
    return testing::AssertionFailure() << "more changes than expected: " << actual.size() << " > " << expected.size()
                                       << "\n" << Show(actual, expected.size(), 5);
  if (whole && actual.size() != expected.size())
    return testing::AssertionFailure() << "only " << actual.size() << " of " << expected.size()
                                       << " changes; the next expected:\n" << Show(expected, actual.size(), 5);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i].tick != expected[i].tick || actual[i].divisor != expected[i].divisor) {
      const std::size_t from = i >= 2 ? i - 2 : 0;
      return testing::AssertionFailure() << "change " << i << " differs\nactual:\n" << Show(actual, from, 5)
                                         << "expected:\n" << Show(expected, from, 5);
    }
  }
  return testing::AssertionSuccess();
}

// How many hymn notes of a run cut off at offTick had started: those that started before it, and
// one that started on that very tick if its pitch shows in the log before the speaker went off.
int NotesStarted(const PlayerRun& run, const ExpectedRun& expected) {
  int started = 0;
  for (long start : expected.NoteStarts()) {
    if (start < run.offTick) {
      ++started;
    } else if (start == run.offTick && !run.changes.empty() && run.changes.back().tick == start &&
               run.changes.back().divisor != kSilence) {
      ++started;
    }
  }
  return started;
}

// ---------------------------------------------------------------------------------------------
// Helpers for a run of the program: the main menu, a quick transfer, the notice.

// A Zmodem receive (it asks nothing) whose driver returns at once; back at the notice.
void TransferToNotice(e2e::PtySession& vkar, Milliseconds timeout = e2e::kDefaultTimeout) {
  vkar.SendKeys("dz\r");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice, timeout)) << vkar.RowText(1);
}

// A run with port 2 and the sound option "NO" whose Zmodem driver (doing `driverThen`) returns
// at once: started, and taken through a receive to the notice.
e2e::PtySession& StartAtNotice(e2e::VkarRun& run, const std::string& driverThen = "",
                               e2e::SessionOptions options = {}) {
  run.WriteFile("vkar.cnf", "2\r\nNO\r\n");
  run.AddRecordingProgram("DSZ", driverThen);
  e2e::PtySession& vkar = StartAtMainScreen(run, std::move(options));
  TransferToNotice(vkar);
  return vkar;
}

bool HymnStarted(const std::vector<SpeakerChange>& log, std::size_t runIndex) {
  const std::vector<PlayerRun> runs = Runs(log);
  return runs.size() > runIndex && runs[runIndex].changes.size() >= 2;
}

// Waits until the run's player has reached `tick`.
bool WaitForTick(const e2e::VkarRun& run, std::size_t runIndex, long tick, Milliseconds timeout = kLong) {
  return run.WaitForSound(
      [&](const std::vector<SpeakerChange>& log) {
        const std::vector<PlayerRun> runs = Runs(log);
        return runs.size() > runIndex && !runs[runIndex].changes.empty() && runs[runIndex].changes.back().tick >= tick;
      },
      timeout);
}

// ---------------------------------------------------------------------------------------------

TEST(CompletionNoticeEndToEnd, ClearsTheScreenAndShowsItsLineInWhiteWithTheCursorHiddenBelow) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtNotice(run, "printf 'DRIVER NOISE ON THE SCREEN\\n'");
  ASSERT_TRUE(vkar.WaitForQuiet(Milliseconds{50}));

  EXPECT_EQ(vkar.RowText(1), std::string(kNotice) + std::string(80 - kNotice.size(), ' '));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(vkar.RowText(row), std::string(80, ' ')) << "row " << row;
  for (int col = 1; col <= static_cast<int>(kNotice.size()); ++col) {
    EXPECT_EQ(vkar.Cell(1, col).fg, 15) << "column " << col;
    EXPECT_EQ(vkar.Cell(1, col).bg, 0) << "column " << col;
    EXPECT_FALSE(vkar.Cell(1, col).blink);
  }
  for (int row : {2, 13, 25}) EXPECT_EQ(vkar.Cell(row, 40).bg, 0) << "the cleared screen is black, row " << row;
  EXPECT_FALSE(vkar.Cursor().visible);

  // The hidden cursor stands at the start of row 2: the restart writes from there, under the
  // notice, which stays (a port the drivers cannot take is refused with a message).
  run.WriteFile("vkar.cnf", "0\r\nNO\r\n");
  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(2, 1, "COM PORTS 1-4 ARE SUPPORTED, BUT PORT  0  IS NOT.")) << vkar.RowText(2);
  EXPECT_EQ(vkar.RowText(1).substr(0, kNotice.size()), kNotice);
  EXPECT_EQ(vkar.Cell(2, 1).fg, 15) << "the colour in force stays over the restart";
  EXPECT_TRUE(vkar.WaitExit().exited);
}

// Left alone, the notice plays the four pieces one after the other, with nothing between them
// but each note's own silence, and then the first piece again.
TEST(CompletionNoticeEndToEnd, TheHymnPlaysPiecesOneToFourAndThenTheFirstAgainWithoutAGap) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtNotice(run);
  ASSERT_TRUE(run.WaitForSound([](const std::vector<SpeakerChange>& log) { return HymnStarted(log, 0); }));
  const long start = Runs(run.SoundLogSoFar())[0].changes[0].tick;

  // Through a whole pass and into the second note of the next first piece.
  const int notes = 77 + 3;
  ExpectedRun expected(start);
  expected.Notes(HymnNotes(notes));
  const long secondRound = start + 1 + kPassTicks;
  ASSERT_EQ(expected.NoteStarts()[77], secondRound);
  ASSERT_TRUE(WaitForTick(run, 0, secondRound + 218, Milliseconds{60000})) << "the hymn stopped";
  EXPECT_EQ(vkar.RowText(1).substr(0, kNotice.size()), kNotice) << "the notice stays while the hymn plays";

  const std::vector<PlayerRun> runs = Runs(run.SoundLogSoFar());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].offTick, -1) << "the hymn never stops by itself";
  // The first piece on its own first, so that a fault there is named as such.
  ExpectedRun firstPiece(start);
  firstPiece.Notes(HymnNotes(20));
  const std::vector<SpeakerChange> firstActual(runs[0].changes.begin(),
                                               runs[0].changes.begin() + std::min<std::size_t>(runs[0].changes.size(), 41));
  EXPECT_TRUE(Matches(firstActual, firstPiece.Changes(), true)) << "the first piece";
  EXPECT_TRUE(Matches(runs[0].changes, expected.Changes(), false)) << "the pieces 1, 2, 3, 4, 1";
  EXPECT_GE(runs[0].changes.back().tick, expected.NoteStarts()[78]) << "the log reaches the second round";

  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(13, 25, kMainTitle));
  vkar.SendKeys("r");
  EXPECT_TRUE(vkar.WaitExit().exited);
}

// The first refill comes when the 16th note of the first piece starts. A key ends the notice:
// the hymn stops at once, the notes still waiting stay in the queue, and with the sound option
// "NO" they sound only when the main menu beeps, ahead of the beep. The notice discards only
// the key that ended it, so the second x of "xx" is the main menu's and beeps there, once.
struct CutCase {
  const char* name;
  int aimedNote;  // the key is typed once this note (from 1) has started
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs
const CutCase kCutCases[] = {{"DuringNote15", 15}, {"DuringNote16", 16}, {"DuringNote3", 3}};

class HymnCutOff : public testing::TestWithParam<CutCase> {};

TEST_P(HymnCutOff, TheWaitingNotesSoundBeforeTheBeepOfTheSecondKey) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtNotice(run);
  ASSERT_TRUE(run.WaitForSound([](const std::vector<SpeakerChange>& log) { return HymnStarted(log, 0); }));
  const long start = Runs(run.SoundLogSoFar())[0].changes[0].tick;
  ExpectedRun hymn(start);
  hymn.Notes(HymnNotes(41));
  ASSERT_TRUE(WaitForTick(run, 0, hymn.NoteStarts()[GetParam().aimedNote - 1]));

  vkar.SendKeys("xx");
  ASSERT_TRUE(vkar.WaitForText(13, 25, kMainTitle));
  vkar.SendKeys("r");
  const e2e::ExitStatus status = vkar.WaitExit(kLong);
  ASSERT_TRUE(status.exited) << "the end waits for the notes and the beep";
  EXPECT_EQ(status.code, 0);

  const std::vector<PlayerRun> runs = Runs(run.SoundLog());
  ASSERT_EQ(runs.size(), 2u) << "the hymn cut off, then the waiting notes with the beep";
  ASSERT_NE(runs[0].offTick, -1);
  EXPECT_TRUE(Matches(runs[0].changes, hymn.Changes(), false)) << "the hymn up to the key";
  const int started = NotesStarted(runs[0], hymn);
  if (started != GetParam().aimedNote)
    std::printf("note: aimed at note %d, the key came in note %d\n", GetParam().aimedNote, started);

  // The note that sounded when the key came is dropped; the rest of what was queued follows.
  const std::vector<Note> all = HymnNotes(QueuedAfter(started));
  ExpectedRun rest(runs[1].changes.front().tick);
  rest.Notes(std::vector<Note>(all.begin() + started, all.end())).Tones({e2e::kBeep});
  EXPECT_TRUE(Matches(runs[1].changes, rest.Changes(), true)) << "after the cut in note " << started;
  EXPECT_EQ(runs[1].offTick, rest.EndTick()) << "one beep, and the speaker off after it";
}

INSTANTIATE_TEST_SUITE_P(Keys, HymnCutOff, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase>& p) { return p.param.name; });

// R at the main menu ends the program once the sound queued before it has been heard: the hymn's
// notes left waiting by the notice and the beep that brings them out. Where the speaker is
// silence (chosen, or the audio device that does not open) nobody hears them, and the end does
// not keep the menu on the screen for them. The notice is ended by its first note, so some 6 s of
// the hymn are left waiting.
struct EndingSpeaker {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;  // none: the run's sound log
  bool heard;
};
void PrintTo(const EndingSpeaker& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs
const EndingSpeaker kEndingSpeakers[] = {
    {"Log", {}, true},
    {"None", {{"VKAR_SOUND", "none"}}, false},
    // An ALSA configuration that defines no device at all: "default" does not open.
    {"AutoWithoutADevice", {{"VKAR_SOUND", "auto"}, {"ALSA_CONFIG_PATH", "no-devices.conf"}}, false},
};

class EndAfterTheHymn : public testing::TestWithParam<EndingSpeaker> {};

TEST_P(EndAfterTheHymn, WaitsForTheWaitingNotesOnlyWhereTheyAreHeard) {
  e2e::VkarRun run;
  run.WriteFile("no-devices.conf", "");
  e2e::SessionOptions options;
  for (const auto& [name, value] : GetParam().environment)
    options.setEnv.emplace_back(name, name == "ALSA_CONFIG_PATH" ? run.PathOf(value) : value);
  e2e::PtySession& vkar = StartAtNotice(run, "", std::move(options));
  vkar.SendKeys("xx");
  ASSERT_TRUE(vkar.WaitForText(13, 25, kMainTitle, kLong));
  const auto keyed = std::chrono::steady_clock::now();
  vkar.SendKeys("r");
  const e2e::ExitStatus status = vkar.WaitExit(kLong);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);

  if (!GetParam().heard) {
    // The notes left would sound for seconds more; the end comes without them.
    EXPECT_LT(ended - keyed, std::chrono::seconds(2)) << "the end waited for notes nobody hears";
    return;
  }
  const std::vector<PlayerRun> runs = Runs(run.SoundLog());
  ASSERT_EQ(runs.size(), 2u) << "the hymn cut off, then the waiting notes with the beep";
  ExpectedRun hymn(runs[0].changes.front().tick);
  hymn.Notes(HymnNotes(41));
  const int started = NotesStarted(runs[0], hymn);
  const std::vector<Note> all = HymnNotes(QueuedAfter(started));
  ExpectedRun rest(runs[1].changes.front().tick);
  rest.Notes(std::vector<Note>(all.begin() + started, all.end())).Tones({e2e::kBeep});
  // What the silent speakers above did not wait for: seconds of sound (582.6 FastTicks a second).
  EXPECT_GT(rest.EndTick() - runs[1].changes.front().tick, 4 * 583) << "the key came in note " << started;
  EXPECT_TRUE(Matches(runs[1].changes, rest.Changes(), true)) << "every waiting note, then the beep";
  EXPECT_EQ(runs[1].offTick, rest.EndTick()) << "the end came after the last of them";
}

INSTANTIATE_TEST_SUITE_P(Speakers, EndAfterTheHymn, testing::ValuesIn(kEndingSpeakers),
                         [](const testing::TestParamInfo<EndingSpeaker>& p) { return p.param.name; });

// Any key ends the wait, an extended one too, and only that key is discarded: the u typed with
// it opens the Upload submenu after the restart, and no beep (which would also bring the waiting
// hymn notes out) is ever heard.
struct EndingKey {
  const char* name;
  std::string bytes;
};
void PrintTo(const EndingKey& c, std::ostream* os) { *os << c.name; }  // the case by its name in test logs
const EndingKey kEndingKeys[] = {
    {"Letter", "x"},        {"F1", std::string(e2e::keys::F1)}, {"Up", std::string(e2e::keys::Up)},
    {"Enter", "\r"},        {"Space", " "},                     {"AltX", e2e::keys::Alt('x')},
    {"F12", std::string(e2e::keys::F12)}, {"Delete", std::string(e2e::keys::Del)},
};

class NoticeKeys : public testing::TestWithParam<EndingKey> {};

TEST_P(NoticeKeys, EndTheNoticeAndAreDiscardedAlone) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtNotice(run);
  vkar.SendKeys(GetParam().bytes + "u");
  ASSERT_TRUE(vkar.WaitForText(5, 1, "Choice -->")) << vkar.RowText(1);
  EXPECT_EQ(vkar.Text(1, 1, 9), "M]egalink");
  vkar.SendKeys("q\r");
  ASSERT_TRUE(vkar.WaitForText(13, 25, kMainTitle));
  vkar.SendKeys("r");
  const e2e::ExitStatus status = vkar.WaitExit();
  ASSERT_TRUE(status.exited);
  const std::vector<PlayerRun> runs = Runs(run.SoundLog());
  ASSERT_EQ(runs.size(), 1u) << "nothing sounds after the hymn was cut off";
  EXPECT_NE(runs[0].offTick, -1);
  EXPECT_EQ(run.ReadFile("DSZ.args"), "port\n2\nrz\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, NoticeKeys, testing::ValuesIn(kEndingKeys),
                         [](const testing::TestParamInfo<EndingKey>& p) { return p.param.name; });

// The restart reads vkar.cnf again: a changed port is in the next command line, and a port the
// drivers cannot take ends the program with its message right under the notice, which stays on
// the screen until something is written over it.
TEST(RestartEndToEnd, ReadsTheChangedConfigurationFileEachTime) {
  e2e::VkarRun run;
  e2e::PtySession& vkar = StartAtNotice(run);
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 2 rz\r\n");

  run.WriteFile("vkar.cnf", "3,NO\r\n");
  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(13, 25, kMainTitle));
  TransferToNotice(vkar, kLong);
  EXPECT_EQ(run.ReadFile("rec.bat"), "DSZ port 3 rz\r\n");
  EXPECT_EQ(run.ReadFile("DSZ.args"), "port\n2\nrz\nport\n3\nrz\n");

  run.WriteFile("vkar.cnf", "5\r\nNO\r\n");
  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(2, 1, "COM PORTS 1-4 ARE SUPPORTED, BUT PORT  5  IS NOT."));
  e2e::ExpectExitZero(vkar);
  EXPECT_EQ(vkar.RowText(1).substr(0, kNotice.size()), kNotice);
}

// With any other sound option the notes left waiting sound at once after the restart, ahead of
// the opening tones, while the start-up's pause runs. (Xmodem: no submenu, so no click tones
// before the hymn.)
TEST(RestartEndToEnd, TheWaitingHymnNotesSoundBeforeTheOpeningTones) {
  e2e::VkarRun run;
  run.WriteFile("vkar.cnf", "2\r\nYES\r\n");
  run.AddRecordingProgram("wxterm");
  e2e::PtySession& vkar = StartAtMainScreen(run);
  vkar.SendKeys("w");
  ASSERT_TRUE(vkar.WaitForText(1, 1, kNotice));
  ASSERT_TRUE(run.WaitForSound([](const std::vector<SpeakerChange>& log) { return HymnStarted(log, 1); }));
  const long start = Runs(run.SoundLogSoFar())[1].changes[0].tick;
  ExpectedRun hymn(start);
  hymn.Notes(HymnNotes(41));
  ASSERT_TRUE(WaitForTick(run, 1, hymn.NoteStarts()[13]));

  vkar.SendKeys("x");
  ASSERT_TRUE(vkar.WaitForText(13, 25, kMainTitle, kLong));
  vkar.SendKeys("r");
  ASSERT_TRUE(vkar.WaitExit(kLong).exited);

  const std::vector<PlayerRun> runs = Runs(run.SoundLog());
  ASSERT_EQ(runs.size(), 3u) << "the opening tones, the hymn, the rest of it with the tones";
  ExpectedRun opening(runs[0].changes.front().tick);
  opening.Tones(e2e::kOpeningTones);
  EXPECT_TRUE(Matches(runs[0].changes, opening.Changes(), true));
  EXPECT_TRUE(Matches(runs[1].changes, hymn.Changes(), false));
  const int started = NotesStarted(runs[1], hymn);
  const std::vector<Note> all = HymnNotes(QueuedAfter(started));
  ExpectedRun rest(runs[2].changes.front().tick);
  rest.Notes(std::vector<Note>(all.begin() + started, all.end())).Tones(e2e::kOpeningTones);
  EXPECT_TRUE(Matches(runs[2].changes, rest.Changes(), true)) << "after the cut in note " << started;
  EXPECT_EQ(runs[2].offTick, rest.EndTick());
}

}  // namespace
