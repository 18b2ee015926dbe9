#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

constexpr std::int64_t kMs = 1'000'000;

std::string Show(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& k : keys) text += "(" + std::to_string(k.code) + "," + std::to_string(k.scan) + ")";
  return text;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 0x1B) text += "ESC";
    else if (c < 0x20 || c >= 0x7F) text += "<" + std::to_string(c) + ">";
    else text += static_cast<char>(c);
  }
  return text;
}

// The keyboard as the terminal sees it: bytes pushed at given times, keys taken out.
class Keyboard {
 public:
  explicit Keyboard(std::int64_t escDelayNs = kDefaultEscDelayNs) : decoder_(escDelayNs) {}

  void Type(const std::string& bytes, std::int64_t atNs) {
    for (unsigned char c : bytes) decoder_.Push(c, atNs, queue_);
  }
  void At(std::int64_t nowNs) { decoder_.Expire(nowNs, queue_); }
  std::vector<Key> Keys() {
    std::vector<Key> keys;
    Key key;
    while (queue_.Pop(key)) keys.push_back(key);
    return keys;
  }
  KeyDecoder& decoder() { return decoder_; }

 private:
  KeyDecoder decoder_;
  KeyQueue queue_;
};

// Typed all at once, then left alone long enough for any partial input to be decided.
std::vector<Key> Decode(const std::string& bytes) {
  Keyboard keyboard;
  keyboard.Type(bytes, 0);
  keyboard.At(1000 * kMs);
  return keyboard.Keys();
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

const std::string E = "\x1b";

const std::vector<Case>& KeyTable() {
  static const std::vector<Case> table = {
      {"Up CSI", E + "[A", {{0, 72}}},
      {"Down CSI", E + "[B", {{0, 80}}},
      {"Right CSI", E + "[C", {{0, 77}}},
      {"Left CSI", E + "[D", {{0, 75}}},
      {"Up SS3", E + "OA", {{0, 72}}},
      {"Down SS3", E + "OB", {{0, 80}}},
      {"Right SS3", E + "OC", {{0, 77}}},
      {"Left SS3", E + "OD", {{0, 75}}},
      {"Home CSI H", E + "[H", {{0, 71}}},
      {"End CSI F", E + "[F", {{0, 79}}},
      {"Home SS3", E + "OH", {{0, 71}}},
      {"End SS3", E + "OF", {{0, 79}}},
      {"Home 1~", E + "[1~", {{0, 71}}},
      {"End 4~", E + "[4~", {{0, 79}}},
      {"Home 7~ (rxvt)", E + "[7~", {{0, 71}}},
      {"End 8~ (rxvt)", E + "[8~", {{0, 79}}},
      {"Ins", E + "[2~", {{0, 82}}},
      {"Del", E + "[3~", {{0, 83}}},
      {"PgUp", E + "[5~", {{0, 73}}},
      {"PgDn", E + "[6~", {{0, 81}}},
      {"F1 SS3", E + "OP", {{0, 59}}},
      {"F2 SS3", E + "OQ", {{0, 60}}},
      {"F3 SS3", E + "OR", {{0, 61}}},
      {"F4 SS3", E + "OS", {{0, 62}}},
      {"F1 CSI P", E + "[P", {{0, 59}}},
      {"F2 CSI Q", E + "[Q", {{0, 60}}},
      {"F3 CSI R", E + "[R", {{0, 61}}},
      {"F4 CSI S", E + "[S", {{0, 62}}},
      {"F1 11~", E + "[11~", {{0, 59}}},
      {"F2 12~", E + "[12~", {{0, 60}}},
      {"F3 13~", E + "[13~", {{0, 61}}},
      {"F4 14~", E + "[14~", {{0, 62}}},
      {"F5", E + "[15~", {{0, 63}}},
      {"F6", E + "[17~", {{0, 64}}},
      {"F7", E + "[18~", {{0, 65}}},
      {"F8", E + "[19~", {{0, 66}}},
      {"F9", E + "[20~", {{0, 67}}},
      {"F10", E + "[21~", {{0, 68}}},
      {"F11", E + "[23~", {{0, 133}}},
      {"F12", E + "[24~", {{0, 134}}},
      {"F1 Linux console", E + "[[A", {{0, 59}}},
      {"F5 Linux console", E + "[[E", {{0, 63}}},
      {"Ctrl-Up", E + "[1;5A", {{0, 141}}},
      {"Ctrl-Right", E + "[1;5C", {{0, 116}}},
      {"Shift-Left is Left", E + "[1;2D", {{0, 75}}},
      {"Alt-Home", E + "[1;3H", {{0, 151}}},
      {"Ctrl-Del", E + "[3;5~", {{0, 147}}},
      {"Shift-F1", E + "[1;2P", {{0, 84}}},
      {"Ctrl-F4", E + "[1;5S", {{0, 97}}},
      {"Alt-F5", E + "[15;3~", {{0, 108}}},
      {"Ctrl-Shift-F12 counts as Ctrl", E + "[24;6~", {{0, 138}}},
      {"Ctrl-F1 old xterm SS3", E + "O5P", {{0, 94}}},
      {"Shift-Tab", E + "[Z", {{0, 15}}},
      {"keypad Enter", E + "OM", {{13, 28}}},
      {"Alt-a", E + "a", {{0, 30}}},
      {"Alt-q", E + "q", {{0, 16}}},
      {"Alt-m", E + "m", {{0, 50}}},
      {"Alt-z", E + "z", {{0, 44}}},
      {"Alt-Shift-W", E + "W", {{0, 17}}},
      {"Alt-O, nothing after", E + "O", {{0, 24}}},
      {"lone Esc", E, {{27, 1}}},
      {"Esc Esc", E + E, {{27, 1}, {27, 1}}},
      {"Esc then a digit", E + "1", {{27, 1}, {'1', 0}}},
      {"Backspace as DEL", "\x7f", {{8, 14}}},
      {"Backspace as BS", "\x08", {{8, 14}}},
      {"Enter as CR", "\r", {{13, 28}}},
      {"LF is Ctrl-Enter, not Enter", "\n", {{10, 28}}},
      {"Tab", "\t", {{9, 15}}},
      {"Ctrl-@", std::string(1, '\0'), {{0, 3}}},
      {"Ctrl-C is a key", "\x03", {{3, 0}}},
      {"letters", "aZ ", {{'a', 0}, {'Z', 0}, {' ', 0}}},
      {"UTF-8 e acute", "\xc3\xa9", {{130, 0}}},
      {"UTF-8 box line", "\xe2\x94\x82", {{179, 0}}},
      {"UTF-8 pound", "\xc2\xa3", {{156, 0}}},
      {"UTF-8 no-break space", "\xc2\xa0", {{255, 0}}},
      {"UTF-8 euro: no PC character", "\xe2\x82\xac", {}},
      {"UTF-8 CJK: no PC character", "\xe4\xb8\xad" "a", {{'a', 0}}},
      {"UTF-8 emoji: no PC character", "\xf0\x9f\x98\x80" "b", {{'b', 0}}},
      {"8-bit code alone", "\xe9", {{0xE9, 0}}},
      {"8-bit code then a letter", "\xc3" "A", {{0xC3, 0}, {'A', 0}}},
      {"continuation byte alone", "\x80", {{0x80, 0}}},
      {"byte 255", "\xff", {{0xFF, 0}}},
      {"overlong form is not UTF-8", "\xe0\x80\x80", {{0xE0, 0}, {0x80, 0}, {0x80, 0}}},
      {"bracketed paste marker swallowed", E + "[200~" "x", {{'x', 0}}},
      {"device attributes reply swallowed", E + "[?1;2c" "x", {{'x', 0}}},
      {"focus event swallowed", E + "[I" "x", {{'x', 0}}},
      {"unknown tilde swallowed", E + "[99~" "x", {{'x', 0}}},
      {"too many parameters swallowed", E + "[1;2;3;4;5;6A" "x", {{'x', 0}}},
      {"intermediate byte swallowed", E + "[2 q" "x", {{'x', 0}}},
      {"unknown SS3 swallowed", E + "Ox" "y", {{'y', 0}}},
      {"unknown Linux console key swallowed", E + "[[Z" "y", {{'y', 0}}},
      {"cursor report is no key", E + "[12;40R" "x", {{'x', 0}}},
      {"sequence broken off by Esc", E + "[1;" + E + "[A", {{0, 72}}},
      {"keys one after another", E + "[A" + E + "OB" "q" + E + "[3~", {{0, 72}, {0, 80}, {'q', 0}, {0, 83}}},
      // What a terminal sends when a program before this one left mouse or focus reporting on,
      // and its answers to queries: never keys, whatever they hold.
      {"X10 mouse report", E + "[M !!" "x", {{'x', 0}}},
      {"X10 mouse report of a far cell", E + "[M#\xe9\xc3" "x", {{'x', 0}}},
      {"X10 mouse report with letters", E + "[M`ab" "x", {{'x', 0}}},
      {"X10 mouse reports back to back", E + "[M !!" + E + "[M#!!" "x", {{'x', 0}}},
      {"X10 mouse report cut short", E + "[M !", {}},
      {"SGR mouse press and release", E + "[<0;12;5M" + E + "[<0;12;5m" "x", {{'x', 0}}},
      {"SGR mouse wheel far out", E + "[<65;1234;567M" "x", {{'x', 0}}},
      {"urxvt mouse report", E + "[32;12;5M" "x", {{'x', 0}}},
      {"focus in and out", E + "[I" + E + "[O" "x", {{'x', 0}}},
      {"OSC ended by BEL", E + "]11;rgb:0000/0000/0000\x07" "x", {{'x', 0}}},
      {"OSC ended by ST", E + "]4;1;rgb:aaaa/0000/0000" + E + "\\" "x", {{'x', 0}}},
      {"OSC with UTF-8 text", E + "]2;caf\xc3\xa9\x07" "x", {{'x', 0}}},
      {"OSC cancelled by CAN", E + "]0;ab\x18" "x", {{'x', 0}}},
      {"OSC ended by the next sequence", E + "]0;title" + E + "[A", {{0, 72}}},
      {"OSC cut short", E + "]0;half", {}},
      {"DCS answer", E + "P1$r0m" + E + "\\" "x", {{'x', 0}}},
      {"APC string", E + "_Gi=1;OK" + E + "\\" "x", {{'x', 0}}},
      {"PM string", E + "^private" + E + "\\" "x", {{'x', 0}}},
      {"SOS string holding letters", E + "Xrq" + E + "\\" "x", {{'x', 0}}},
      {"SOS string ended by BEL", E + "Xr\x07" "x", {{'x', 0}}},
      {"SOS too long to keep, ended by ST", E + "X" + std::string(60, 'r') + E + "\\" "x", {{'x', 0}}},
      {"OSC too long to keep, ended by BEL", E + "]52;c;" + std::string(200, 'Q') + "\x07" "x", {{'x', 0}}},
      {"DCS too long to keep, ended by ST", E + "P1+r" + std::string(60, '6') + E + "\\" "x", {{'x', 0}}},
      {"OSC too long to keep, ended by the next sequence", E + "]2;" + std::string(60, 't') + E + "[B", {{0, 80}}},
      {"ST alone", E + "\\" "x", {{'x', 0}}},
      {"Alt-Shift-P, nothing after", E + "P", {{0, 25}}},
      {"Alt-Shift-X, nothing after", E + "X", {{0, 45}}},
      {"Esc then ], nothing after", E + "]", {{27, 1}, {']', 0}}},
      {"Esc then _, nothing after", E + "_", {{27, 1}, {'_', 0}}},
  };
  return table;
}

TEST(KeyDecoderTest, EveryKeyOfTheTable) {
  for (const Case& c : KeyTable())
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.name << ": " << Printable(c.bytes);
}

TEST(KeyDecoderTest, ReadsSplitAnywhereGiveTheSameKeys) {
  // The tty hands over what has arrived; a sequence may be cut at any byte.
  for (const Case& c : KeyTable()) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      Keyboard keyboard;
      keyboard.Type(c.bytes.substr(0, cut), 0);
      keyboard.At(10 * kMs);
      keyboard.Type(c.bytes.substr(cut), 20 * kMs);
      keyboard.At(1000 * kMs);
      EXPECT_EQ(Show(keyboard.Keys()), Show(c.keys)) << c.name << " cut at " << cut;
    }
  }
}

TEST(KeyDecoderTest, LoneEscIsDecidedByTheTimeout) {
  Keyboard keyboard;
  keyboard.Type(E, 100 * kMs);
  EXPECT_EQ(keyboard.decoder().DeadlineNs(), 125 * kMs);
  keyboard.At(124 * kMs);
  EXPECT_TRUE(keyboard.Keys().empty()) << "24 ms: nothing yet";
  keyboard.At(125 * kMs);
  EXPECT_EQ(Show(keyboard.Keys()), Show({{27, 1}})) << "25 ms: Esc";
  EXPECT_EQ(keyboard.decoder().DeadlineNs(), -1);
  EXPECT_FALSE(keyboard.decoder().Pending());
}

TEST(KeyDecoderTest, TheTimeoutCountsFromTheLastByte) {
  Keyboard keyboard(50 * kMs);
  keyboard.Type(E, 0);
  keyboard.Type("[1;", 40 * kMs);
  keyboard.At(80 * kMs);
  EXPECT_TRUE(keyboard.Keys().empty());
  keyboard.Type("5A", 85 * kMs);
  EXPECT_EQ(Show(keyboard.Keys()), Show({{0, 141}}));
}

TEST(KeyDecoderTest, EscFollowedTooLateByBracketIsEscThenTypedKeys) {
  Keyboard keyboard;
  keyboard.Type(E, 0);
  keyboard.At(30 * kMs);
  keyboard.Type("[A", 40 * kMs);
  EXPECT_EQ(Show(keyboard.Keys()), Show({{27, 1}, {'[', 0}, {'A', 0}}));
}

TEST(KeyDecoderTest, SequenceCutShortByTheTimeoutIsSwallowedWhole) {
  Keyboard keyboard;
  keyboard.Type(E + "[15;", 0);
  keyboard.At(25 * kMs);
  EXPECT_TRUE(keyboard.Keys().empty());
  EXPECT_FALSE(keyboard.decoder().Pending());
}

TEST(KeyDecoderTest, OverlongSequenceIsSwallowedUpToItsFinalByte) {
  Keyboard keyboard;
  keyboard.Type(E + "[" + std::string(100, '1') + ";" + std::string(50, '2') + "~x", 0);
  EXPECT_EQ(Show(keyboard.Keys()), Show({{'x', 0}}));
}

TEST(KeyDecoderTest, APauseEndsAStringThatNeverEndsAndTheKeysAfterItCount) {
  struct PauseCase {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"short OSC", E + "]0;never ended"},
      {"OSC too long to keep", E + "]2;" + std::string(100, 't')},
      {"sequence too long to keep", E + "[" + std::string(100, '1')},
  };
  for (const PauseCase& c : cases) {
    Keyboard keyboard;
    keyboard.Type(c.bytes, 0);
    EXPECT_TRUE(keyboard.decoder().Pending()) << c.name;
    EXPECT_EQ(keyboard.decoder().DeadlineNs(), 25 * kMs) << c.name;
    keyboard.At(24 * kMs);
    keyboard.Type("a", 24 * kMs);
    EXPECT_TRUE(keyboard.Keys().empty()) << c.name << ": still part of it";
    keyboard.At(49 * kMs);
    EXPECT_FALSE(keyboard.decoder().Pending()) << c.name;
    keyboard.Type("xy", 60 * kMs);
    EXPECT_EQ(Show(keyboard.Keys()), Show({{'x', 0}, {'y', 0}})) << c.name;
  }
}

TEST(KeyDecoderTest, CursorReportIsHandedOutOnceAndNeverAsAKey) {
  Keyboard keyboard;
  keyboard.Type("a" + E + "[7;33R" "b", 0);
  EXPECT_EQ(Show(keyboard.Keys()), Show({{'a', 0}, {'b', 0}}));
  int row = 0;
  int col = 0;
  ASSERT_TRUE(keyboard.decoder().TakeCursorReport(row, col));
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 33);
  EXPECT_FALSE(keyboard.decoder().TakeCursorReport(row, col));
}

struct PaletteCase {
  const char* name;
  std::string bytes;
  int index;           // -1: no colour answered
  const char* colour;  // as answered
};

TEST(KeyDecoderTest, PaletteAnswersAreKeptAsTheyCameAndAreNoKeys) {
  const PaletteCase cases[] = {
      {"four digits, ST", E + "]4;1;rgb:aaaa/0000/0000" + E + "\\", 1, "rgb:aaaa/0000/0000"},
      {"two digits, BEL", E + "]4;15;rgb:ff/ff/ff\x07", 15, "rgb:ff/ff/ff"},
      {"one to four digits, upper case", E + "]4;7;rgb:A/bC/12Ef\x07", 7, "rgb:A/bC/12Ef"},
      {"colour 0", E + "]4;0;rgb:0/0/0" + E + "\\", 0, "rgb:0/0/0"},
      {"colour 16 is not one of ours", E + "]4;16;rgb:ff/ff/ff\x07", -1, ""},
      {"five digits", E + "]4;2;rgb:fffff/0/0\x07", -1, ""},
      {"a component missing", E + "]4;2;rgb:ff/00\x07", -1, ""},
      {"an empty component", E + "]4;2;rgb:ff//00\x07", -1, ""},
      {"not hex", E + "]4;2;rgb:fg/00/00\x07", -1, ""},
      {"another colour form", E + "]4;2;rgbi:1/0/0\x07", -1, ""},
      {"no colour number", E + "]4;;rgb:ff/00/00\x07", -1, ""},
      {"more after the colour", E + "]4;2;rgb:ff/00/00;3;rgb:00/00/00\x07", -1, ""},
      {"the default foreground, not the palette", E + "]10;rgb:ff/ff/ff\x07", -1, ""},
      {"cancelled by CAN", E + "]4;2;rgb:ff/00/00\x18", -1, ""},
      {"broken off by the next sequence", E + "]4;2;rgb:ff/00/00" + E + "[I", -1, ""},
      {"a DCS of the same shape", E + "P4;2;rgb:ff/00/00" + E + "\\", -1, ""},
  };
  for (const PaletteCase& c : cases) {
    Keyboard keyboard;
    keyboard.Type("a" + c.bytes + "b", 0);
    keyboard.At(1000 * kMs);
    EXPECT_EQ(Show(keyboard.Keys()), Show({{'a', 0}, {'b', 0}})) << c.name;
    const PaletteAnswers answers = keyboard.decoder().TakePaletteAnswers();
    for (std::size_t i = 0; i < PaletteAnswers::kColours; ++i) {
      const bool expected = static_cast<int>(i) == c.index;
      EXPECT_EQ(answers.Answered(i), expected) << c.name << ", colour " << i;
      if (expected) {
        EXPECT_EQ(answers.Text(i), c.colour) << c.name;
      }
    }
  }
}

TEST(KeyDecoderTest, PaletteAnswersAreHandedOutOnceAndTheLatestOfAColourCounts) {
  Keyboard keyboard;
  keyboard.Type(E + "]4;3;rgb:11/22/33\x07" + E + "]4;5;rgb:44/55/66\x07" + E + "]4;3;rgb:77/88/99\x07", 0);
  PaletteAnswers answers = keyboard.decoder().TakePaletteAnswers();
  EXPECT_EQ(answers.Text(3), "rgb:77/88/99");
  EXPECT_EQ(answers.Text(5), "rgb:44/55/66");
  EXPECT_FALSE(answers.Answered(4));
  answers = keyboard.decoder().TakePaletteAnswers();
  for (std::size_t i = 0; i < PaletteAnswers::kColours; ++i) EXPECT_FALSE(answers.Answered(i)) << i;
}

TEST(KeyDecoderTest, WithNoDelayALoneEscIsAKeyAtOnce) {
  Keyboard keyboard(0);
  keyboard.Type(E, 5 * kMs);
  keyboard.At(5 * kMs);
  EXPECT_EQ(Show(keyboard.Keys()), Show({{27, 1}}));
}

TEST(KeyDecoderTest, NoByteIsLostWhenTheRingHasTheRoomTheDecoderAsksFor) {
  // The terminal pushes a byte only while the ring has kMaxKeysPerStep free; the worst case, a
  // broken four-byte lead followed by a key, must fit in that.
  KeyDecoder decoder;
  KeyQueue queue;
  for (std::size_t i = 0; i < KeyQueue::kCapacity - KeyDecoder::kMaxKeysPerStep; ++i) queue.Push(Key{'.', 0});
  for (unsigned char c : std::string("\xf0\x9f\x98" "a")) decoder.Push(c, 0, queue);
  EXPECT_EQ(queue.Size(), KeyQueue::kCapacity);
}

TEST(KeyQueueTest, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
  KeyQueue queue;
  Key key;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < KeyQueue::kCapacity; ++i)
      ASSERT_TRUE(queue.Push(Key{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(round)}));
    EXPECT_FALSE(queue.Push(Key{99, 99}));
    EXPECT_EQ(queue.Room(), 0u);
    for (std::size_t i = 0; i < KeyQueue::kCapacity - 5; ++i) {
      ASSERT_TRUE(queue.Pop(key));
      EXPECT_EQ(key, (Key{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(round)}));
    }
    while (queue.Pop(key)) {
    }
  }
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.Pop(key));
}

}  // namespace
}  // namespace platform
