#include "drivers/zmodem/zmodem_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "drivers/zmodem/zmodem_crc.h"

namespace line {
namespace {

using namespace std::string_literals;

constexpr char kZdle = 0x18;

// A byte as a Zmodem sender puts it in a binary header or a subpacket: ZDLE and the byte with
// bit 6 set for ZDLE itself and the flow control bytes, else the byte.
std::string Escaped(std::uint8_t byte) {
  switch (byte) {
    case 0x18: case 0x10: case 0x90: case 0x11: case 0x91: case 0x13: case 0x93:
      return std::string{kZdle, static_cast<char>(byte ^ 0x40)};
    default:
      return std::string(1, static_cast<char>(byte));
  }
}

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) out += Escaped(static_cast<std::uint8_t>(c));
  return out;
}

std::string LittleEndian(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

std::string BigEndian16(std::uint16_t value) {
  return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
}

const auto* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

enum class Form { kHex, kBinary16, kBinary32 };

// A header of `type` with four zero fields, in form.
std::string HeaderOf(Form form, std::uint8_t type) {
  const std::string fields = std::string(1, static_cast<char>(type)) + "\0\0\0\0"s;
  if (form == Form::kBinary32) return "*\x18" "C"s + Escaped(fields + LittleEndian(Crc32(Bytes(fields), 5)));
  if (form == Form::kBinary16) return "*\x18" "A"s + Escaped(fields + BigEndian16(Crc16(Bytes(fields), 5)));
  char hex[32];
  std::snprintf(hex, sizeof hex, "%02x00000000%04x", type, Crc16(Bytes(fields), 5));
  return "**\x18" "B"s + hex + "\r\x8a\x11";
}

// A subpacket of data ended by ZCRCW, with the CRC its header's form calls for.
std::string SubpacketOf(Form form, const std::string& data) {
  const std::string ended = data + "k";
  const std::string crc = form == Form::kBinary32 ? LittleEndian(Crc32(Bytes(ended), ended.size()))
                                                  : BigEndian16(Crc16(Bytes(ended), ended.size()));
  return Escaped(data) + kZdle + "k" + Escaped(crc);
}

const std::string kInfo = "big.bin\0" "600000 13602760400 100644 0 1 600000"s;  // 2020-01-01, octal

std::string Zfile(Form form, const std::string& info = kInfo) { return HeaderOf(form, 4) + SubpacketOf(form, info); }

struct FileCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> names;  // the offers found
};

const std::vector<FileCase>& FileCases() {
  static const std::vector<FileCase> cases = {
      {"binary, 32-bit CRC, as lrzsz sends it", Zfile(Form::kBinary32), {"big.bin"}},
      {"binary, 16-bit CRC", Zfile(Form::kBinary16), {"big.bin"}},
      {"hex header, 16-bit subpacket", Zfile(Form::kHex), {"big.bin"}},
      {"after other bytes and headers", "rz\r"s + HeaderOf(Form::kHex, 1) + "xyz" + Zfile(Form::kBinary32), {"big.bin"}},
      {"a name with bytes that are escaped", Zfile(Form::kBinary32, "a\x18\x11\x93z\0" "5"s), {"a\x18\x11\x93z"}},
      {"flow control between", [] {
         std::string bytes = Zfile(Form::kBinary32);
         bytes.insert(12, "\x11");
         bytes.insert(bytes.size() - 2, "\x13");
         return bytes;
       }(), {"big.bin"}},
      {"the subpacket's CRC wrong", [] {
         std::string bytes = Zfile(Form::kBinary32);
         bytes.back() = static_cast<char>(bytes.back() ^ 1);
         return bytes;
       }(), {}},
      {"the header's CRC wrong", [] {
         std::string bytes = Zfile(Form::kBinary16);
         bytes[8] = static_cast<char>(bytes[8] ^ 1);
         return bytes;
       }(), {}},
      {"the subpacket after another header (ZDATA)", HeaderOf(Form::kBinary32, 10) + SubpacketOf(Form::kBinary32, kInfo), {}},
      {"cut short", Zfile(Form::kBinary32).substr(0, 30), {}},
      {"a subpacket longer than a receiver reads", Zfile(Form::kBinary32, std::string(1100, 'n')), {}},
      {"no name", Zfile(Form::kBinary32, "\0" "5 0"s), {}},
      // A header inside a subpacket is data to the receiver reading it: the outer offer stands,
      // and the one whose subpacket follows the inner header is found too.
      // An offer cut short by another header: the one whose subpacket ends right is found.
      {"an offer broken off by another", HeaderOf(Form::kBinary32, 4) + Escaped("outer") + Zfile(Form::kBinary32, "inner\0" "1"s),
       {"inner"}},
      {"two offers", Zfile(Form::kBinary32) + Zfile(Form::kBinary16, "b\0" "1"s), {"big.bin", "b"}},
      {"nothing", ""s, {}},
  };
  return cases;
}

std::vector<std::string> NamesOf(const std::vector<ZfileOffer>& offers) {
  std::vector<std::string> names;
  for (const ZfileOffer& offer : offers) names.push_back(offer.name);
  return names;
}

TEST(ZfileFinder, FindsEachRightOfferInEveryForm) {
  for (const FileCase& c : FileCases()) {
    ZfileFinder finder;
    EXPECT_EQ(NamesOf(finder.Take(c.bytes)), c.names) << c.what;
  }
}

// Whatever the pieces, an offer is found with the piece that holds its last byte, and not before.
TEST(ZfileFinder, FindsTheOfferWithItsLastByte) {
  const std::string bytes = Zfile(Form::kBinary32);
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    ZfileFinder finder;
    EXPECT_TRUE(finder.Take(bytes.substr(0, cut)).empty()) << cut;
    EXPECT_EQ(NamesOf(finder.Take(bytes.substr(cut))), std::vector<std::string>{"big.bin"}) << cut;
  }
  ZfileFinder finder;
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) ASSERT_TRUE(finder.Take(bytes.substr(at, 1)).empty()) << at;
  EXPECT_EQ(finder.Take(bytes.substr(bytes.size() - 1)).size(), 1u);
}

// A subpacket whose bytes, as they stand on the line, hold a right ZFILE header: the receiver reads
// them as data (ZDLE 'C' is an escaped 0x03 to it), so the outer offer is the one it takes, and
// the one found.
TEST(ZfileFinder, AHeaderInsideASubpacketDoesNotHideIt) {
  const std::string inner = HeaderOf(Form::kBinary32, 4);  // "*", ZDLE, 'C', the escaped fields and CRC
  const std::string fields = "\x04\0\0\0\0"s + LittleEndian(Crc32(Bytes("\x04\0\0\0\0"s), 5));
  const std::string tail = "x\0" "9 0"s;
  // What the receiver decodes: "outer", '*', 0x03, the fields and CRC, then the tail.
  const std::string data = "outer*\x03" + fields + tail + "k";
  const std::string line = HeaderOf(Form::kBinary32, 4) + "outer" + inner + Escaped(tail) + kZdle + "k" +
                           Escaped(LittleEndian(Crc32(Bytes(data), data.size())));
  ZfileFinder finder;
  EXPECT_EQ(NamesOf(finder.Take(line)), std::vector<std::string>{"outer*\x03\x04"});
}

struct InfoCase {
  std::string data;
  bool named;
  std::string name;
  long long size;
  long long mtime;
};

TEST(ZfileInfo, ReadsNameSizeAndOctalTime) {
  const InfoCase cases[] = {
      {"big.bin\0" "600000 13602760400 100644 0 1 600000"s, true, "big.bin", 600000, 1577836800},
      {"big.bin\0" "600000"s, true, "big.bin", 600000, 0},
      {"big.bin\0" "600000 0"s, true, "big.bin", 600000, 0},
      {"big.bin"s, true, "big.bin", -1, 0},
      {"big.bin\0"s, true, "big.bin", -1, 0},
      {"sub/b.txt\0" "11 1"s, true, "sub/b.txt", 11, 1},
      {"big.bin\0" "x 1"s, true, "big.bin", -1, 0},
      {"\0" "5 1"s, false, "", 0, 0},
      {""s, false, "", 0, 0},
  };
  for (const InfoCase& c : cases) {
    const std::optional<ZfileOffer> offer = ParseZfileInfo(c.data);
    ASSERT_EQ(offer.has_value(), c.named) << c.data;
    if (!offer) continue;
    EXPECT_EQ(offer->name, c.name);
    EXPECT_EQ(offer->size, c.size) << c.data;
    EXPECT_EQ(offer->mtime, c.mtime) << c.data;
  }
}

// A late answer, in each header form, is taken out of what goes on, and only it; once another
// header has passed, nothing is; and however the bytes are cut, the same bytes go on.
TEST(LateAnswerFilter, TakesOutTheAnswerOnly) {
  const std::string data = SubpacketOf(Form::kBinary32, "data*\x18" "C");  // ZPAD ZDLE 'C' in it
  struct LateCase {
    std::string stream;
    std::string passed;
  };
  std::vector<LateCase> cases;
  for (const Form form : {Form::kHex, Form::kBinary16, Form::kBinary32}) {
    const std::string answer = HeaderOf(form, kZcrc);
    // A hex header's CR LF XON follow it: a receiver passes over them.
    const std::string after = form == Form::kHex ? "\r\x8a\x11" : "";
    cases.push_back({"noise" + answer + HeaderOf(Form::kBinary32, 10) + data,
                     "noise" + after + HeaderOf(Form::kBinary32, 10) + data});
    cases.push_back({HeaderOf(Form::kBinary32, 10) + data + answer, HeaderOf(Form::kBinary32, 10) + data + answer});
  }
  for (const LateCase& c : cases) {
    LateAnswerFilter whole;
    whole.Start();
    const std::string atOnce = whole.Pass(c.stream);
    EXPECT_EQ(atOnce + whole.Stop(), c.passed);
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
      LateAnswerFilter pieces;
      pieces.Start();
      std::string passed = pieces.Pass(std::string_view(c.stream).substr(0, cut));
      passed += pieces.Pass(std::string_view(c.stream).substr(cut));
      passed += pieces.Stop();
      EXPECT_EQ(passed, c.passed) << cut;
    }
  }
  LateAnswerFilter idle;
  EXPECT_EQ(idle.Pass(cases[0].stream), cases[0].stream) << "not watching, it passes all";
}

}  // namespace
}  // namespace line
