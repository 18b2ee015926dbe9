// The two reads of vkar.cnf, over its bytes (Ctrl-Z is the end of the file wherever it stands):
//   first item   blanks skipped; then up to 255 bytes, ended by a blank, a comma, a line end or
//                the end of the file: the port number.
//   separator    after a comma: nothing more; after a blank: blanks and tabs, then one comma or
//                one line end if one follows; after a line end: the whole line end (CR LF*, or
//                LF then one CR or LF, then LF*).
//   second item  blanks skipped; then "quoted" (to the next quote: commas, blanks and line ends
//                included) or plain (to a comma or a line end), at most 255 bytes: the sound
//                option.
// kInputPastEnd when the file ends before an item, or inside the second one before its end; a
// disk failure's error wins over everything.

#include "parsers/configuration_reader.h"

#include <utility>

#include "errors/error_numbers.h"

namespace vkar {
namespace {

constexpr std::size_t kItemRoom = 255;

constexpr int kBlank = ' ';
constexpr int kTab = '\t';
constexpr int kComma = ',';
constexpr int kQuote = '"';
constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kCtrlZ = 26;

// The file as the reads see it: a Ctrl-Z is the end wherever it stands, and is never taken, so
// every later look sees the end again. A disk failure is remembered and ends the read.
class Reader {
 public:
  explicit Reader(ByteSource& source) : source_(source) {}

  // The next byte 0..255, or kEndOfFile at the end and after a disk failure.
  int Peek() {
    if (failure_ != 0) return kEndOfFile;
    const int byte = source_.Peek();
    if (byte == kCtrlZ) return kEndOfFile;
    if (byte < kEndOfFile) {
      failure_ = -byte;
      return kEndOfFile;
    }
    return byte;
  }

  // Pre: Peek() has just given a byte, not the end.
  void Take() {
    const int byte = source_.Next();
    if (byte < kEndOfFile) failure_ = -byte;
  }

  bool TakeIf(int byte) {
    if (Peek() != byte) return false;
    Take();
    return true;
  }

  // The result of a read that ends here: the disk's error wins over everything else.
  ItemResult Result(int errorNumber, std::string text) const {
    if (failure_ != 0) return {failure_, {}};
    if (errorNumber != 0) return {errorNumber, {}};
    return {0, std::move(text)};
  }

 private:
  ByteSource& source_;
  int failure_ = 0;
};

// Pre: the line end's first byte, a carriage return or a line feed, is next. A line end is a
// carriage return and any line feeds after it; or a line feed, then one carriage return or one
// line feed, then any line feeds. A line feed's one further line feed is one of "any", so: the
// first byte, after a line feed one carriage return if there is one, then every line feed.
void TakeLineEnd(Reader& reader) {
  if (!reader.TakeIf(kCarriageReturn)) {
    reader.Take();  // the line feed
    reader.TakeIf(kCarriageReturn);
  }
  while (reader.TakeIf(kLineFeed)) {
  }
}

bool IsLineEnd(int byte) { return byte == kCarriageReturn || byte == kLineFeed; }

bool EndsFirstItem(int byte) {
  return byte == kBlank || byte == kComma || IsLineEnd(byte) || byte == kEndOfFile;
}

// Pre: `ender`, the byte after the first item (or the end), is next.
void TakeSeparator(Reader& reader, int ender) {
  if (ender == kComma) {
    reader.Take();
  } else if (ender == kBlank) {
    // Blanks and tabs, then one comma or one line end if one follows; anything else begins the
    // second item.
    while (reader.Peek() == kBlank || reader.Peek() == kTab) reader.Take();
    if (!reader.TakeIf(kComma) && IsLineEnd(reader.Peek())) TakeLineEnd(reader);
  } else if (IsLineEnd(ender)) {
    TakeLineEnd(reader);
  }
}

void SkipBlanks(Reader& reader) {
  while (reader.TakeIf(kBlank)) {
  }
}

}  // namespace

ItemResult ReadFirstItem(ByteSource& source) {
  Reader reader(source);
  SkipBlanks(reader);  // tabs and line ends are not skipped: they begin the item or end it
  if (reader.Peek() == kEndOfFile) return reader.Result(kInputPastEnd, {});

  std::string text;
  text.reserve(kItemRoom);
  while (text.size() < kItemRoom && !EndsFirstItem(reader.Peek())) {
    text.push_back(static_cast<char>(reader.Peek()));
    reader.Take();
  }
  // An item cut at 255 characters is followed by the rest of it, which no separator rule takes:
  // it is what the second read begins with.
  TakeSeparator(reader, reader.Peek());
  return reader.Result(0, std::move(text));
}

ItemResult ReadSecondItem(ByteSource& source) {
  Reader reader(source);
  SkipBlanks(reader);
  if (reader.Peek() == kEndOfFile) return reader.Result(kInputPastEnd, {});

  std::string text;
  text.reserve(kItemRoom);
  if (reader.TakeIf(kQuote)) {
    // Commas, blanks and line ends inside the quotes belong to the text.
    while (text.size() < kItemRoom && reader.Peek() != kQuote) {
      if (reader.Peek() == kEndOfFile) return reader.Result(kInputPastEnd, {});
      text.push_back(static_cast<char>(reader.Peek()));
      reader.Take();
    }
    return reader.Result(0, std::move(text));
  }

  // A double quote after the first character is an ordinary character.
  while (text.size() < kItemRoom && reader.Peek() != kComma && !IsLineEnd(reader.Peek())) {
    if (reader.Peek() == kEndOfFile) return reader.Result(kInputPastEnd, {});
    text.push_back(static_cast<char>(reader.Peek()));
    reader.Take();
  }
  // At 255 characters the item is complete, whatever follows it.
  return reader.Result(0, std::move(text));
}

int StringByteSource::Peek() {
  return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_]) : kEndOfFile;
}

int StringByteSource::Next() {
  return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_++]) : kEndOfFile;
}

}  // namespace vkar
