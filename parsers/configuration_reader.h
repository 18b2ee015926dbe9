#pragma once
// The format of vkar.cnf: the port number, a separator, the sound option. Two reads over the
// file's bytes, the first leaving the source just before the second item.

#include <cstddef>
#include <string>
#include <string_view>

namespace vkar {

// Bytes of the file, one at a time. Next() gives 0..255, or kEndOfFile at the end, or a negative
// -(error number) when the disk fails (the caller raises it). Peek() gives the same without
// moving on. The byte 26 (Ctrl-Z) is passed through as it stands; the reads below take it as the
// end of the file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int Peek() = 0;
  virtual int Next() = 0;
};

constexpr int kEndOfFile = -1;

// An item's text, or the error number that ended the read (then the text is empty).
struct ItemResult {
  int errorNumber = 0;
  std::string text;
};

// Blanks before the item skipped, the item up to a blank, comma, carriage return, line feed or
// the end (at most 255 characters; the rest of a longer item stays for the next read), then the
// separator after it. kInputPastEnd when the file ends before the item's first character.
ItemResult ReadFirstItem(ByteSource& source);

// Blanks skipped, then a quoted item (to the next double quote) or a plain one (to a comma,
// carriage return or line feed), at most 255 characters. Nothing after the item is read.
// kInputPastEnd when the file ends before the item, or within it before its end.
ItemResult ReadSecondItem(ByteSource& source);

// The bytes of a text, for tests and fuzzing.
class StringByteSource final : public ByteSource {
 public:
  explicit StringByteSource(std::string_view bytes) : bytes_(bytes) {}
  int Peek() override;
  int Next() override;

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

}  // namespace vkar
