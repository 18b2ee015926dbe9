// The music reader on its own: texts in, entries and state out.

#include "sound/music.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/pitch_table.h"

namespace vkar {
namespace {

class RecordingSink final : public NoteSink {
 public:
  void Queue(const NoteEntry& entry) override { entries.push_back(entry); }
  std::vector<NoteEntry> entries;
};

struct Note {
  std::uint16_t divisor;
  std::uint32_t sound;
  std::uint16_t gap;
  bool operator==(const Note&) const = default;
};

void PrintTo(const Note& note, std::ostream* out) {
  *out << "{" << note.divisor << ", " << note.sound << ", " << note.gap << "}";
}

std::vector<Note> Notes(const std::vector<NoteEntry>& entries) {
  std::vector<Note> notes;
  for (const NoteEntry& e : entries) {
    notes.push_back(Note{e.divisor, e.soundTimeFastTicks, e.gapTimeFastTicks});
  }
  return notes;
}

struct Read {
  bool ok;
  std::vector<Note> notes;
  MusicState state;
};

Read ReadText(const std::string& text, MusicState state = MusicState{}) {
  RecordingSink sink;
  const bool ok = ReadMusic(text, state, sink);
  return Read{ok, Notes(sink.entries), state};
}

TEST(MusicState, DefaultsAreForegroundOctave4Length4Tempo120Normal) {
  const MusicState state;
  EXPECT_FALSE(state.background);
  EXPECT_EQ(state.octave, 4);
  EXPECT_EQ(state.defaultLength, 4);
  EXPECT_EQ(state.tempo, 120);
  // WholeTime follows the default tempo by the rule every T item applies.
  EXPECT_EQ(state.wholeTimeFastTicks, 139'825u / static_cast<std::uint32_t>(state.tempo));
  EXPECT_EQ(state.style, Articulation::Normal);
}

// The hymn's lengths at tempo 160 (WholeTime 873) with normal articulation.
TEST(MusicLengths, HymnLengthsAtTempo160) {
  struct Case {
    const char* text;
    std::uint32_t total;
    std::uint32_t sound;
    std::uint16_t gap;
  };
  const Case cases[] = {
      {"D", 218, 191, 27},   {"D8", 109, 96, 13},   {"D.", 327, 287, 40},  {"D2", 436, 382, 54},
      {"D2.", 654, 573, 81}, {"P2", 436, 382, 54},  {"D..", 381, 334, 47}, {"D . .", 381, 334, 47},
  };
  for (const Case& c : cases) {
    const Read read = ReadText(std::string("T160 O3 ") + c.text);
    ASSERT_TRUE(read.ok) << c.text;
    ASSERT_EQ(read.notes.size(), 1u) << c.text;
    EXPECT_EQ(read.notes[0].sound + read.notes[0].gap, c.total) << c.text;
    EXPECT_EQ(read.notes[0].sound, c.sound) << c.text;
    EXPECT_EQ(read.notes[0].gap, c.gap) << c.text;
  }
}

TEST(MusicLengths, ArticulationSplitsTheLength) {
  // A quarter at tempo 120 is 1165 div 4 = 291 FastTicks.
  // C of octave 4 is 18078 >> 4 = 1129.
  EXPECT_EQ(ReadText("MN C").notes, (std::vector<Note>{{1129, 291 - 36, 36}}));
  EXPECT_EQ(ReadText("ML C").notes, (std::vector<Note>{{1129, 291, 0}}));
  EXPECT_EQ(ReadText("MS C").notes, (std::vector<Note>{{1129, 291 - 145, 145}}));
  // The articulation stays for the notes after it, and MN returns to normal.
  EXPECT_EQ(ReadText("MS C ML D MN E").notes,
            (std::vector<Note>{{1129, 146, 145}, {1004, 291, 0}, {903, 255, 36}}));
}

TEST(MusicLengths, DotsHalveWithTheRemainderDroppedEachTime) {
  // L64 at tempo 255: WholeTime 548, d = 8; dots add 4, 2, 1, 0.
  const Read read = ReadText("T255 L64 ML C. C.. C... C.... C.....");
  ASSERT_TRUE(read.ok);
  std::vector<std::uint32_t> lengths;
  for (const Note& n : read.notes) lengths.push_back(n.sound);
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{12, 14, 15, 15, 15}));
}

TEST(MusicLengths, LengthNumberOverridesTheDefaultForOneNote) {
  const Read read = ReadText("ML L8 C C2 C");
  EXPECT_EQ(read.notes, (std::vector<Note>{{1129, 145, 0}, {1129, 582, 0}, {1129, 145, 0}}));
}

TEST(MusicTempo, WholeTimeIsIntegerDivisionOfTheTempo) {
  const struct {
    const char* text;
    int tempo;
    std::uint32_t whole;
  } cases[] = {{"T32", 32, 4369}, {"T160", 160, 873}, {"T255", 255, 548}, {"T120", 120, 1165}};
  for (const auto& c : cases) {
    const Read read = ReadText(c.text);
    ASSERT_TRUE(read.ok) << c.text;
    EXPECT_EQ(read.state.tempo, c.tempo) << c.text;
    EXPECT_EQ(read.state.wholeTimeFastTicks, c.whole) << c.text;
  }
}

TEST(MusicPitch, LettersSignsAndOctaves) {
  const struct {
    const char* text;
    std::uint16_t divisor;
  } cases[] = {
      {"O0 C", 18078},       {"O0 C#", 17016},     {"O0 D-", 17016},     {"O0 c+", 17016},
      {"O0 B", 9642},        {"O0 B-", 10220},     {"O0 A", 10847},      {"O2 A", 2711},
      {"O3 C", 2259},        {"O3 C#", 2127},      {"O3 D", 2008},       {"O2 D", 4017},
      {"O2 E", 3615},        {"O2 F", 3389},       {"O2 F#", 3190},      {"O2 G", 3013},
      {"O2 G#", 2854},       {"O2 B", 2410},       {"O6 C", 282},        {"O6 B", 150},
      {"O4 F #", 12761 >> 4}, {"O4 G\t-", 12761 >> 4}, {"o1e", 14463 >> 1}, {"O0 A-", 11418},
  };
  for (const auto& c : cases) {
    const Read read = ReadText(std::string("ML ") + c.text);
    ASSERT_TRUE(read.ok) << c.text;
    ASSERT_EQ(read.notes.size(), 1u) << c.text;
    EXPECT_EQ(read.notes[0].divisor, c.divisor) << c.text;
  }
}

TEST(MusicPitch, TableIsShiftedRightByTheOctave) {
  for (int octave = 0; octave <= 6; ++octave) {
    const std::string text = "ML O" + std::to_string(octave) + " C C# D D# E F F# G G# A A# B";
    const Read read = ReadText(text);
    ASSERT_EQ(read.notes.size(), 12u);
    for (int s = 0; s < 12; ++s) {
      EXPECT_EQ(read.notes[static_cast<std::size_t>(s)].divisor,
                kPitchDivisors[static_cast<std::size_t>(s)] >> octave)
          << text << " semitone " << s;
    }
  }
}

TEST(MusicNumbers, NoteNumbersKeepTheOctaveAndTheDefaultLength) {
  // N1 is C of octave 0, N13 C of octave 1, N84 B of octave 6; N0 is silence. The length is
  // always DefaultLength, and the octave of the letters is untouched.
  const Read read = ReadText("ML O2 L8 N1 N13 N84 N0 N37. C");
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.notes, (std::vector<Note>{{18078, 145, 0},
                                           {9039, 145, 0},
                                           {150, 145, 0},
                                           {36, 145, 0},
                                           {2259, 217, 0},
                                           {4519, 145, 0}}));
  EXPECT_EQ(read.state.octave, 2);
}

TEST(MusicNumbers, PauseWithoutNumberHasTheDefaultLength) {
  const Read read = ReadText("L8 P P4 P.");
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.notes, (std::vector<Note>{{36, 127, 18}, {36, 255, 36}, {36, 190, 27}}));
}

TEST(MusicOctave, StepsStopAtTheEnds) {
  EXPECT_EQ(ReadText("O6 > > >").state.octave, 6);
  EXPECT_EQ(ReadText("O0 < <").state.octave, 0);
  EXPECT_EQ(ReadText("O3 > <<").state.octave, 2);
  EXPECT_EQ(ReadText("ML O6 > C").notes, (std::vector<Note>{{282, 291, 0}}));
}

TEST(MusicModes, BackgroundAndForeground) {
  EXPECT_TRUE(ReadText("MB").state.background);
  EXPECT_FALSE(ReadText("MB MF").state.background);
  EXPECT_TRUE(ReadText("mb").state.background);
}

// Blanks, separators and case, and the digits of a number ending at the first non-digit.
TEST(MusicReading, BlanksSeparatorsAndTheHymnPrefix) {
  const Read read = ReadText("MB L4 T160 O3D    DD<A8B8>C# D8C#8<BA.>D C#<BAB8A8 G8F#8ED.");
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.state.octave, 2);
  EXPECT_EQ(read.state.defaultLength, 4);
  EXPECT_EQ(read.state.tempo, 160);
  EXPECT_TRUE(read.state.background);
  const std::vector<Note> expected{
      {2008, 191, 27}, {2008, 191, 27}, {2008, 191, 27}, {2711, 96, 13}, {2410, 96, 13},
      {2127, 191, 27}, {2008, 96, 13},  {2127, 96, 13},  {2410, 191, 27}, {2711, 287, 40},
      {2008, 191, 27}, {2127, 191, 27}, {2410, 191, 27}, {2711, 191, 27}, {2410, 96, 13},
      {2711, 96, 13},  {3013, 96, 13},  {3190, 96, 13},  {3615, 191, 27}, {4017, 287, 40},
  };
  EXPECT_EQ(read.notes, expected);
  std::uint32_t total = 0;
  for (const Note& n : read.notes) total += n.sound + n.gap;
  EXPECT_EQ(total, 3706u);
}

TEST(MusicReading, SeparatorsAndWhitespaceArePassedOver) {
  const Read a = ReadText("ML C,D;E\tF\nG");
  const Read b = ReadText("ml cdefg");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.notes.size(), 5u);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_TRUE(ReadText("").ok);
  EXPECT_TRUE(ReadText(" ,; \t\n").ok);
}

TEST(MusicReading, TooLargeANumberIsNoNumber) {
  // After a note the run of digits is read and counts as no length: the default length.
  const Read note = ReadText("ML C65536");
  ASSERT_TRUE(note.ok);
  EXPECT_EQ(note.notes, (std::vector<Note>{{1129, 291, 0}}));
  // Where a number is required, no number is an error.
  EXPECT_FALSE(ReadText("L65536").ok);
  EXPECT_FALSE(ReadText("T99999999999999999999").ok);
  // 65,535 itself is a number (out of range for a length).
  EXPECT_FALSE(ReadText("C65535").ok);
  EXPECT_TRUE(ReadText("ML C0064").ok);
}

struct BadCase {
  const char* text;
  std::size_t notesBefore;
};

// Each bad item stops the reading; the notes before it were handed on and the state changes
// before it stay.
TEST(MusicErrors, BadItemsStopTheReading) {
  const BadCase cases[] = {
      {"C L0", 1},    {"C L65", 1},  {"C T31", 1},  {"C T256", 1}, {"C O7", 1},    {"C N85", 1},
      {"C C0", 1},    {"C C65", 1},  {"C E#", 1},   {"C B#", 1},   {"C F-", 1},    {"C C-", 1},
      {"C E+", 1},    {"C M", 1},    {"C M B", 1},  {"C MX", 1},   {"C L", 1},     {"C O", 1},
      {"C T", 1},     {"C N", 1},    {"C X", 1},    {"C =3", 1},   {"C H", 1},     {"D C -", 1},
      {"CD E# F", 2}, {"C P0", 1},   {"C P65", 1},  {"C N-1", 1},  {"C T+100", 1}, {"C MFB X", 2},
  };
  for (const BadCase& c : cases) {
    const Read read = ReadText(std::string("ML O3 ") + c.text);
    EXPECT_FALSE(read.ok) << c.text;
    EXPECT_EQ(read.notes.size(), c.notesBefore) << c.text;
  }
}

TEST(MusicErrors, StateChangesBeforeTheBadItemStay) {
  const Read read = ReadText("MB T200 O5 L16 MS C X O2 T100");
  EXPECT_FALSE(read.ok);
  EXPECT_TRUE(read.state.background);
  EXPECT_EQ(read.state.tempo, 200);
  EXPECT_EQ(read.state.wholeTimeFastTicks, 139'825u / 200u);
  EXPECT_EQ(read.state.octave, 5);
  EXPECT_EQ(read.state.defaultLength, 16);
  EXPECT_EQ(read.state.style, Articulation::Staccato);
  EXPECT_EQ(read.notes.size(), 1u);
}

TEST(MusicErrors, ABadSettingLeavesTheSettingAsItWas) {
  const Read read = ReadText("O5 O7");
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.state.octave, 5);
}

}  // namespace
}  // namespace vkar
