#include "parsers/configuration_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "errors/error_numbers.h"

namespace vkar {
namespace {

// The two reads of the start-up, one after the other over the same bytes.
struct Items {
  ItemResult first;
  ItemResult second;  // not read when the first read failed
};

Items ReadBoth(ByteSource& source) {
  Items items;
  items.first = ReadFirstItem(source);
  if (items.first.errorNumber == 0) items.second = ReadSecondItem(source);
  return items;
}

Items ReadBoth(const std::string& bytes) {
  StringByteSource source(bytes);
  return ReadBoth(source);
}

struct Case {
  std::string bytes;
  int firstError;
  std::string first;
  int secondError;
  std::string second;
};

void ExpectItems(const Case& c) {
  const Items items = ReadBoth(c.bytes);
  SCOPED_TRACE(::testing::PrintToString(c.bytes));
  EXPECT_EQ(items.first.errorNumber, c.firstError);
  EXPECT_EQ(items.first.text, c.first);
  if (c.firstError != 0) return;
  EXPECT_EQ(items.second.errorNumber, c.secondError);
  EXPECT_EQ(items.second.text, c.second);
}

TEST(ConfigurationReaderTest, TheUsualFilesAndTheirVariants) {
  const Case cases[] = {
      {"2\r\nNO\r\n", 0, "2", 0, "NO"},
      {"2,NO\r\n", 0, "2", 0, "NO"},
      {"2 NO\r\n", 0, "2", 0, "NO"},
      {"2\r\n\"NO\"\r\n", 0, "2", 0, "NO"},
      {"2\r\n\"NO\"", 0, "2", 0, "NO"},  // the closing quote ends it; nothing after is needed
      {"2\r\nno\r\n", 0, "2", 0, "no"},
      {"2\r\nNO \r\n", 0, "2", 0, "NO "},  // the blank belongs to the option
      {"2\r\n\r\nNO\r\n", 0, "2", 0, ""},  // the empty line is the option
      {"abc\r\nNO\r\n", 0, "abc", 0, "NO"},
      {"   2\r\n   NO\r\n", 0, "2", 0, "NO"},
      {"\r\nNO\r\n", 0, "", 0, "NO"},  // an empty first line is an empty first item
      {"2.5\r\nYES\r\n", 0, "2.5", 0, "YES"},
      {"&H3\r\nYES\r\n", 0, "&H3", 0, "YES"},
  };
  for (const Case& c : cases) ExpectItems(c);
}

TEST(ConfigurationReaderTest, TheFileEndingTooEarlyIsInputPastEnd) {
  const Case cases[] = {
      {"", kInputPastEnd, "", 0, ""},
      {"    ", kInputPastEnd, "", 0, ""},
      {"2", 0, "2", kInputPastEnd, ""},
      {"2\r\n", 0, "2", kInputPastEnd, ""},
      {"2\r\n   ", 0, "2", kInputPastEnd, ""},
      {"2\r\nNO", 0, "2", kInputPastEnd, ""},  // no line end after the option
      {"2 NO", 0, "2", kInputPastEnd, ""},
      {"2,NO", 0, "2", kInputPastEnd, ""},
      {"2\r\n\"NO", 0, "2", kInputPastEnd, ""},  // no closing quote
      {"2\r\n\"NO\r\n", 0, "2", kInputPastEnd, ""},
  };
  for (const Case& c : cases) ExpectItems(c);
}

// Ctrl-Z is the end of the file wherever it stands, even with bytes behind it.
TEST(ConfigurationReaderTest, CtrlZEndsTheFile) {
  const Case cases[] = {
      {"\x1A" "2\r\nNO\r\n", kInputPastEnd, "", 0, ""},
      {"  \x1A" "2\r\nNO\r\n", kInputPastEnd, "", 0, ""},
      {"2\x1A\r\nNO\r\n", 0, "2", kInputPastEnd, ""},
      {"2\r\n\x1A" "NO\r\n", 0, "2", kInputPastEnd, ""},
      {"2\r\n\n\x1A" "NO\r\n", 0, "2", kInputPastEnd, ""},
      {"2\r\nNO\x1A", 0, "2", kInputPastEnd, ""},
      {"2\r\nNO\x1A\r\n", 0, "2", kInputPastEnd, ""},
      {"2\r\n\"NO\x1A\"\r\n", 0, "2", kInputPastEnd, ""},
      {"2\r\n\"NO\"\x1A", 0, "2", 0, "NO"},
      {"2\r\nNO\r\n\x1A", 0, "2", 0, "NO"},
  };
  for (const Case& c : cases) ExpectItems(c);
}

TEST(ConfigurationReaderTest, SeparatorsAfterTheFirstItem) {
  const Case cases[] = {
      {"2,,NO\r\n", 0, "2", 0, ""},       // the second comma ends an empty option
      {"2,\r\nNO\r\n", 0, "2", 0, ""},    // the comma alone separates; the line end ends the option
      {"2, NO\r\n", 0, "2", 0, "NO"},     // blanks before the option are skipped
      {"2 ,NO\r\n", 0, "2", 0, "NO"},
      {"2 \t ,NO\r\n", 0, "2", 0, "NO"},  // after a blank, tabs are skipped too
      {"2  \t\r\nNO\r\n", 0, "2", 0, "NO"},
      {"2 \tNO\r\n", 0, "2", 0, "NO"},
      {"2 , ,NO\r\n", 0, "2", 0, ""},     // one comma only
      {"2 \r\n,NO\r\n", 0, "2", 0, ""},   // one line end only
      {"2\t,NO\r\n", 0, "2\t", 0, "NO"},  // a tab does not end the first item
      {"\t2\r\nNO\r\n", 0, "\t2", 0, "NO"},  // nor is it skipped before it
      {"2\r\n\tNO\r\n", 0, "2", 0, "\tNO"},  // nor before the second
      {"2\r\n,NO\r\n", 0, "2", 0, ""},
  };
  for (const Case& c : cases) ExpectItems(c);
}

TEST(ConfigurationReaderTest, EveryFormOfLineEnd) {
  const Case cases[] = {
      {"2\rNO\r", 0, "2", 0, "NO"},
      {"2\r\n\n\nNO\r", 0, "2", 0, "NO"},  // CR and any number of LFs
      {"2\r\rNO\r", 0, "2", 0, ""},        // a second CR begins the next line
      {"2\nNO\n", 0, "2", 0, "NO"},        // LF alone
      {"2\n\rNO\r", 0, "2", 0, "NO"},      // LF and one CR
      {"2\n\r\n\nNO\r", 0, "2", 0, "NO"},  // LF, one CR, then LFs
      {"2\n\r\rNO\r", 0, "2", 0, ""},      // not two CRs
      {"2\n\nNO\n", 0, "2", 0, "NO"},      // LF and one LF: no empty line between
      {"2\n\n\n\nNO\n", 0, "2", 0, "NO"},
      {"2\n\n\rNO\r", 0, "2", 0, ""},      // after LF LF a CR is not taken
      {"2\r\n\r\nNO\r\n", 0, "2", 0, ""},
      {"2 \nNO\n", 0, "2", 0, "NO"},       // after a blank
      {"2 \n\rNO\n", 0, "2", 0, "NO"},
  };
  for (const Case& c : cases) ExpectItems(c);
}

TEST(ConfigurationReaderTest, QuotedAndPlainOptions) {
  const Case cases[] = {
      {"2\r\n\"A,B C\r\nD\"\r\n", 0, "2", 0, "A,B C\r\nD"},  // all inside the quotes
      {"2\r\n  \"NO\"\r\n", 0, "2", 0, "NO"},
      {"2\r\n\"\"\r\n", 0, "2", 0, ""},
      {"2\r\nN\"O\"\r\n", 0, "2", 0, "N\"O\""},  // a quote after the first character is ordinary
      {"2\r\nA B,C\r\n", 0, "2", 0, "A B"},
      {"2\r\nYES\rNO\r", 0, "2", 0, "YES"},
      {"2\r\n\"NO\" junk", 0, "2", 0, "NO"},
  };
  for (const Case& c : cases) ExpectItems(c);
}

// 255 characters at most. The rest of a long first item is where the second read begins; a long
// second item is complete at 255 characters, whatever follows, even the end of the file.
TEST(ConfigurationReaderTest, ItemsTakeAtMostTwoHundredFiftyFiveCharacters) {
  const std::string n255(255, '1');
  const std::string a255(255, 'A');
  const Case cases[] = {
      {std::string(300, '1') + "\r\nNO\r\n", 0, n255, 0, std::string(45, '1')},
      {n255 + ",NO\r\n", 0, n255, 0, "NO"},  // exactly 255: the comma still separates
      {n255 + " NO\r\n", 0, n255, 0, "NO"},
      {n255 + "\r\nNO\r\n", 0, n255, 0, "NO"},
      {n255, 0, n255, kInputPastEnd, ""},
      {n255 + "2 ,NO\r\n", 0, n255, 0, "2 "},  // the rest begins the option; no separator
      {"2\r\n" + std::string(300, 'A') + "\r\n", 0, "2", 0, a255},
      {"2\r\n\"" + std::string(300, 'A') + "\"\r\n", 0, "2", 0, a255},
      {"2\r\n" + a255, 0, "2", 0, a255},
      {"2\r\n\"" + a255, 0, "2", 0, a255},
      {"2\r\n" + std::string(254, 'A'), 0, "2", kInputPastEnd, ""},
      {"2\r\n\"" + std::string(254, 'A'), 0, "2", kInputPastEnd, ""},
  };
  for (const Case& c : cases) ExpectItems(c);
}

// A source that fails the way a disk does from a given byte on: peeking or taking that byte, or
// any after it, gives -(error number).
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string bytes, std::size_t failFrom)
      : bytes_(std::move(bytes)), failFrom_(failFrom) {}
  int Peek() override { return At(next_); }
  int Next() override {
    const int byte = At(next_);
    if (byte >= 0) ++next_;
    return byte;
  }
  std::size_t touched() const { return touched_; }

 private:
  int At(std::size_t index) {
    if (index + 1 > touched_) touched_ = index + 1;
    if (index >= failFrom_) return -kDeviceFailure;
    return index < bytes_.size() ? static_cast<unsigned char>(bytes_[index]) : kEndOfFile;
  }
  std::string bytes_;
  std::size_t failFrom_;
  std::size_t next_ = 0;
  std::size_t touched_ = 0;  // one past the furthest byte looked at
};

TEST(ConfigurationReaderTest, ADiskFailureIsTheReadsErrorNumber) {
  const std::string file = "2\r\nNO\r\nmore";
  struct Failure {
    std::size_t from;
    int firstError;
    int secondError;
  } const failures[] = {
      {0, kDeviceFailure, 0},  // at the first byte
      {1, kDeviceFailure, 0},  // where the item's end is looked for
      {2, kDeviceFailure, 0},  // within the line end
      {3, kDeviceFailure, 0},  // where the line end looks for more line feeds
      {4, 0, kDeviceFailure},
      {5, 0, kDeviceFailure},  // at the line end that ends the option
      {6, 0, 0},   // past it: never read
  };
  for (const Failure& f : failures) {
    FailingSource source(file, f.from);
    const Items items = ReadBoth(source);
    SCOPED_TRACE(f.from);
    EXPECT_EQ(items.first.errorNumber, f.firstError);
    if (f.firstError != 0) continue;
    EXPECT_EQ(items.second.errorNumber, f.secondError);
    if (f.secondError == 0) {
      EXPECT_EQ(items.second.text, "NO");
    }
  }
}

TEST(ConfigurationReaderTest, NothingAfterTheOptionIsLookedAt) {
  const struct {
    const char* bytes;
    std::size_t touched;
  } cases[] = {
      {"2\r\nNO\r\nmore", 6},           // up to the CR that ends the option
      {"2\r\n\"NO\"\r\nmore", 7},       // up to the closing quote
      {"2,NO,more", 5},
  };
  for (const auto& c : cases) {
    FailingSource source(c.bytes, 1000);
    ReadBoth(source);
    EXPECT_EQ(source.touched(), c.touched) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace vkar
