/*
 * Pins how bytes become text that can be read on a terminal, how that text is cut to a width, and
 * how its columns are counted. Two tables drive ShownText and ShownWithin through parameterized
 * suites, a loop over random bytes reads the shown form back and cuts it at several widths, and
 * the last tests compare ShownColumns with known widths. The expected widths of wide characters
 * need a UTF-8 locale that the C library can load: without one ColumnsOf answers 1 and those cases
 * fail.
 */
#include "drivers/shown/shown_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>

#include "platform/testing/terminal_bytes.h"

namespace line {
namespace {

// The label in what becomes part of the test's name through the lambda below the table, so it must
// be unique in the table and hold no spaces or punctuation.
struct ShownCase {
  const char* what;
  std::string bytes;
  std::string shown;
};
// GoogleTest finds this by the argument's type and prints the label, where it would otherwise dump
// the object's bytes.
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.what; }

class ShownTextTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTest, ShowsEveryByteThatWouldActAsAnEscape) {
  EXPECT_EQ(ShownText(GetParam().bytes), GetParam().shown);
}

// Literals such as "a\x9b" "2J" are split because a hex escape takes in all the hex digits after
// it. The NUL case passes its length, 9, or the string would end before the NUL. A sequence that
// fails to decode is escaped one byte at a time: in "\xe0\x80\xaf" the second byte is below 0xA0,
// so 0xE0 is escaped alone, then 0x80 and 0xAF as lone continuations.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownTextTest,
    ::testing::Values(
        ShownCase{"PlainAscii", "a.txt ~!@#$%^&*()_+{}|:\"<>?`-=[];',./", "a.txt ~!@#$%^&*()_+{}|:\"<>?`-=[];',./"},
        ShownCase{"Empty", "", ""},
        ShownCase{"TitleAndClear", "x\033]2;PWNED\007\033[2J.txt", "x\\033]2;PWNED\\007\\033[2J.txt"},
        ShownCase{"ClipboardWrite", "\033]52;c;cm0gLXJmIH4K\007", "\\033]52;c;cm0gLXJmIH4K\\007"},
        ShownCase{"TabLineBreaksNul", std::string("a\tb\nc\rd\0e", 9), "a\\011b\\012c\\015d\\000e"},
        ShownCase{"Del", "a\x7f", "a\\177"},
        ShownCase{"C1Byte", "a\x9b" "2J", "a\\2332J"},
        ShownCase{"C1AsUtf8", "a\xc2\x9b" "2J\xc2\x85", "a\\302\\2332J\\302\\205"},
        ShownCase{"Backslash", "a\\033b\\", "a\\\\033b\\\\"},
        ShownCase{"Utf8Stays", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5 \xf0\x9f\x98\x80 \xc2\xa0",
                  "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5 \xf0\x9f\x98\x80 \xc2\xa0"},
        ShownCase{"InvalidBytes", "a\xff\xfe" "b", "a\\377\\376b"},
        ShownCase{"LoneContinuation", "\x80x\xbf", "\\200x\\277"},
        ShownCase{"CutShort", "a\xe2\x82", "a\\342\\202"},
        ShownCase{"CutShortBeforeAscii", "\xe2\x82z", "\\342\\202z"},
        ShownCase{"Overlong", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf", "\\300\\257\\340\\200\\257\\360\\200\\200\\257"},
        ShownCase{"Surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
        ShownCase{"BeyondUnicode", "\xf4\x90\x80\x80\xf5\x80", "\\364\\220\\200\\200\\365\\200"},
        ShownCase{"LastCharacter", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        ShownCase{"BidiOverride", "txt.\xe2\x80\xaegpj", "txt.\\342\\200\\256gpj"},
        ShownCase{"LineSeparator", "a\xe2\x80\xa8" "b", "a\\342\\200\\250b"}),
    [](const ::testing::TestParamInfo<ShownCase>& param) { return std::string(param.param.what); });

// Reads a shown form back: "\\" a backslash, "\NNN" the byte.
std::string ReadBack(const std::string& shown) {
  // Needs a well-formed shown form: a backslash must be followed by another backslash or by three
  // octal digits, as the digits are read without a check of the length.
  std::string bytes;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at] != '\\') {
      bytes += shown[at];
    } else if (shown[at + 1] == '\\') {
      bytes += '\\';
      ++at;
    } else {
      // For "\233" this gives 2*64 + 3*8 + 3 = 155, the byte 0x9B. The step of 3 passes the digits
      // and the loop's own step the backslash.
      bytes += static_cast<char>((shown[at + 1] - '0') * 64 + (shown[at + 2] - '0') * 8 + (shown[at + 3] - '0'));
      at += 3;
    }
  }
  return bytes;
}

// Random bytes, weighted towards the ones that matter (controls, UTF-8 leads and continuations).
TEST(ShownText, AnyBytesAreShownSafelyAndReadBackWhole) {
  // The fixed seed draws the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20270102);
  const std::string interesting = "\x1b\x07\x9b\x80\xbf\xc2\xe2\xf0\xf4\xff\\\t\r\n\x7f" "a";
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 39, so empty input is drawn too.
    std::string bytes(random() % 40, '\0');
    for (char& c : bytes) {
      c = random() % 2 ? interesting[random() % interesting.size()] : static_cast<char>(random() % 256);
    }
    const std::string shown = ShownText(bytes);
    ASSERT_FALSE(platform::CouldAct(shown)) << shown;
    ASSERT_EQ(ReadBack(shown), bytes) << shown;
    // 0 and 3 leave room for nothing beside the dots; 4 is the first width that can keep a
    // one-column piece before them.
    for (std::size_t columns : {0u, 3u, 4u, 10u, 30u}) {
      const std::string within = ShownWithin(bytes, columns);
      ASSERT_FALSE(platform::CouldAct(within)) << within;
      // The dots are written even where they do not fit, so a cut text takes 3 columns at a width
      // of 0.
      ASSERT_LE(ShownColumns(within), std::max<std::size_t>(columns, 3)) << within;
      // Cut only between whole pieces: what is kept is the start of the whole shown form.
      const std::string kept = within.size() >= 3 && within != shown ? within.substr(0, within.size() - 3) : within;
      // The dots were taken off only where the text was cut, so kept must match the beginning of
      // shown exactly.
      ASSERT_EQ(shown.compare(0, kept.size(), kept), 0) << within;
    }
  }
}

struct WithinCase {
  const char* what;
  std::string bytes;
  std::size_t columns;
  std::string shown;
};
void PrintTo(const WithinCase& c, std::ostream* os) { *os << c.what; }

class ShownWithinTest : public ::testing::TestWithParam<WithinCase> {};

TEST_P(ShownWithinTest, CutsBetweenWholeEscapesAndCharacters) {
  const WithinCase& c = GetParam();
  EXPECT_EQ(ShownWithin(c.bytes, c.columns), c.shown);
}

// A piece is kept while the columns used, its own and the three dots fit. With "ab\033cdefgh" at 9
// that is 2 + 4 + 3 = 9, so the escape stays; at 8 it goes. Three wide characters take 6 columns,
// over 5, so one is kept: 2 + 3 = 5. Empty input totals 0 and fits even a width of 0, so it gets
// no dots.
INSTANTIATE_TEST_SUITE_P(
    Cuts, ShownWithinTest,
    ::testing::Values(WithinCase{"Fits", "abcdef", 6, "abcdef"},
                      WithinCase{"CutAscii", "abcdefg", 6, "abc..."},
                      // "\033" takes four columns: the cut leaves it whole or out.
                      WithinCase{"EscapeFitsWhole", "ab\033cdefgh", 9, "ab\\033..."},
                      WithinCase{"EscapeLeftOut", "ab\033cdefgh", 8, "ab..."},
                      WithinCase{"BackslashPairWhole", "a\\bcdef", 6, "a\\\\..."},
                      WithinCase{"BackslashPairLeftOut", "a\\bcdef", 5, "a..."},
                      WithinCase{"Utf8CountsAColumn", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 5,
                                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
                      WithinCase{"Utf8CutWhole", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 5,
                                 "\xc3\xa9\xc3\xa9..."},
                      WithinCase{"WideTakesTwo", "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5", 5, "\xe6\x97\xa5..."},
                      WithinCase{"NoRoom", "abcdef", 3, "..."},
                      WithinCase{"NoRoomAtAll", "abcdef", 0, "..."},
                      WithinCase{"EmptyFitsAnywhere", "", 0, ""}),
    [](const ::testing::TestParamInfo<WithinCase>& param) { return std::string(param.param.what); });

TEST(ShownColumns, CountsWhatTheTerminalShows) {
  struct Case {
    const char* what;
    std::string shown;
    std::size_t columns;
  };
  const std::string rocket = "\xf0\x9f\x9a\x80";  // U+1F680, beyond the old emoji block
  const std::string coffee = "\xe2\x98\x95";      // U+2615, wide since Unicode 9
  std::string rockets;
  std::string coffees;
  for (int i = 0; i < 30; ++i) rockets += rocket;
  for (int i = 0; i < 40; ++i) coffees += coffee;
  // The inputs are already shown forms, so "a\\\\b" holds two backslashes, counted one column
  // each: 4 in all. The heart with its variation selector is 1 + 0. A negative answer from
  // wcwidth, for a character it does not know, counts as 1.
  const Case cases[] = {
      {"ascii", "abc", 3},
      {"an escape", "a\\033b", 6},
      {"a backslash", "a\\\\b", 4},
      {"accented", "\xc3\xa9t\xc3\xa9", 3},
      {"CJK and an emoji", "\xe6\x97\xa5\xf0\x9f\x98\x80", 4},
      {"a combining acute", "e\xcc\x81", 1},
      {"a zero-width joiner", "a\xe2\x80\x8d" "b", 2},
      {"a variation selector", "\xe2\x9d\xa4\xef\xb8\x8f", 1},
      {"full-width A", "\xef\xbc\xa1", 2},
      {"hangul", "\xea\xb0\x80", 2},
      {"a rocket", rocket, 2},
      {"a hot beverage", coffee, 2},
      {"30 rockets", rockets, 60},
      {"40 hot beverages", coffees, 80},
      {"a private-use character", "\xee\x80\x80", 1},
      {"unassigned", "\xf0\xaf\xbf\xbf", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownColumns(c.shown), c.columns) << c.what;
}

// A user's locale that is not UTF-8 changes nothing: the columns are a UTF-8 terminal's.
TEST(ShownColumns, AreTheSameInTheCLocale) {
  const std::string wide = "\xf0\x9f\x9a\x80\xe2\x98\x95";
  const std::size_t before = ShownColumns(wide);
  EXPECT_EQ(before, 4u);
  // A null locale only asks for the current one. The name is copied next, since a later setlocale
  // may overwrite the string returned.
  const char* was = std::setlocale(LC_ALL, nullptr);
  const std::string saved = was != nullptr ? was : "C";
  std::setlocale(LC_ALL, "C");
  // ColumnsOf sets its own locale for the thread around wcwidth, so the global one set above does
  // not reach the count.
  EXPECT_EQ(ShownColumns(wide), before);
  EXPECT_EQ(ShownWithin("\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80\xf0\x9f\x9a\x80", 5), "\xf0\x9f\x9a\x80...");
  // The locale belongs to the whole process, so it is put back for the tests that follow. The
  // checks above are EXPECT, which go on after a failure, so this line is still reached.
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace line
