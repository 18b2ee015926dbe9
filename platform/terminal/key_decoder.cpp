#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>

#include "platform/common/ascii.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;

// The PC's scan codes of the extended keys, plain and with Shift, Ctrl or Alt held.
struct ExtendedKey {
  std::uint8_t plain, shift, ctrl, alt;
};
enum Named { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
             kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kShiftTab, kNone };
constexpr std::array<ExtendedKey, kNone> kExtended = {{
    {72, 72, 141, 152},   // Up
    {80, 80, 145, 160},   // Down
    {75, 75, 115, 155},   // Left
    {77, 77, 116, 157},   // Right
    {71, 71, 119, 151},   // Home
    {79, 79, 117, 159},   // End
    {73, 73, 132, 153},   // PgUp
    {81, 81, 118, 161},   // PgDn
    {82, 82, 146, 162},   // Ins
    {83, 83, 147, 163},   // Del
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},    // F2
    {61, 86, 96, 106},    // F3
    {62, 87, 97, 107},    // F4
    {63, 88, 98, 108},    // F5
    {64, 89, 99, 109},    // F6
    {65, 90, 100, 110},   // F7
    {66, 91, 101, 111},   // F8
    {67, 92, 102, 112},   // F9
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139}, // F11
    {134, 136, 138, 140}, // F12
    {15, 15, 15, 15},     // Shift-Tab
}};

// Scan codes of the letter keys a to z, for Alt with a letter.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// CSI n ~ : the key numbers of the VT220 editing and function keys (kNone: no key of ours).
constexpr std::array<Named, 25> kTildeKeys = {
    kNone, kHome, kIns,  kDel,  kEnd,  kPgUp, kPgDn, kHome, kEnd,  kNone,  //  0 to  9
    kNone, kF1,   kF2,   kF3,   kF4,   kF5,   kNone, kF6,   kF7,   kF8,    // 10 to 19
    kF9,   kF10,  kNone, kF11,  kF12};                                      // 20 to 24
Named TildeKey(long number) {
  if (number < 0 || number >= static_cast<long>(kTildeKeys.size())) return kNone;
  return kTildeKeys[static_cast<std::size_t>(number)];
}

// The final letter of CSI and SS3 key sequences.
struct LetterKeyEntry {
  std::uint8_t final;
  Named key;
};
constexpr LetterKeyEntry kLetterKeys[] = {
    {'A', kUp},  {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome},    {'F', kEnd},
    {'P', kF1},  {'Q', kF2},   {'R', kF3},    {'S', kF4},   {'Z', kShiftTab}};
Named LetterKey(std::uint8_t final) {
  const auto* found = std::ranges::find(kLetterKeys, final, &LetterKeyEntry::final);
  return found != std::end(kLetterKeys) ? found->key : kNone;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). The PC knows one modifier
// per key; Ctrl wins over Alt, Alt over Shift.
Key ExtendedWith(Named named, long modifier) {
  const ExtendedKey& k = kExtended[named];
  const long bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return Key{0, k.ctrl};
  if (bits & (2 | 8)) return Key{0, k.alt};
  if (bits & 1) return Key{0, k.shift};
  return Key{0, k.plain};
}

DecodeStep MakeKey(Key key, std::size_t used) {
  DecodeStep step;
  step.kind = DecodeStep::Kind::Key;
  step.key = key;
  step.used = used;
  return step;
}
DecodeStep Swallow(std::size_t used) {
  DecodeStep step;
  step.kind = DecodeStep::Kind::Swallowed;
  step.used = used;
  return step;
}
DecodeStep NeedMore() { return DecodeStep{}; }

// A byte that is a key by itself. The PC gives Backspace whether the terminal sends DEL or BS,
// and Ctrl-@ (NUL) as the extended key 0/3. Enter is the CR a terminal sends for it; a line feed
// (Ctrl-J) is the PC's Ctrl-Enter, code 10, which the line editor ignores.
Key PlainKey(std::uint8_t byte) {
  switch (byte) {
    case 0: return Key{0, 3};
    case 8: case 127: return Key{8, 14};
    case 9: return Key{9, 15};
    case 10: return Key{10, 28};
    case 13: return Key{13, 28};
    case kEsc: return Key{kEsc, 1};
    default: return Key{byte, 0};
  }
}

bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The second byte of ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC _ (APC) and ESC ^ (PM): a
// control string follows, up to its terminator. Terminals send them as answers (colours,
// capabilities), never for a key.
bool OpensString(std::uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '_' || b == '^'; }

// What ends a control string: BEL or ST (ESC \); CAN and SUB cancel it. An ESC that does not
// begin ST begins the next sequence, and ends the string all the same.
enum class StringEnd { None, Here, BeforeEsc };
StringEnd EndOfString(std::uint8_t b) {
  if (b == kBel || b == kCan || b == kSub) return StringEnd::Here;
  if (b == kEsc) return StringEnd::BeforeEsc;
  return StringEnd::None;
}

// Reads 1 to 4 hex digits at `at`; false when there are none or more.
bool SkipHexComponent(std::span<const std::uint8_t> text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && IsAsciiHexDigit(static_cast<char>(text[at]))) ++at;
  return at > start && at - start <= 4;
}

// The body of an OSC string (between "ESC ]" and its terminator) that answers a palette query,
// "4;" the colour number (0 to 15) ";rgb:" and three hex components split by "/", becomes a
// palette report; anything else is dropped as before.
DecodeStep PaletteReportOr(DecodeStep dropped, std::span<const std::uint8_t> body, std::size_t bodyStart) {
  constexpr std::string_view kRgb = "rgb:";
  if (body.size() < 2 || body[0] != '4' || body[1] != ';') return dropped;
  std::size_t at = 2;
  std::size_t index = 0;
  const std::size_t digitsStart = at;
  while (at < body.size() && IsAsciiDigit(static_cast<char>(body[at])) && at - digitsStart < 2)
    index = index * 10 + (body[at++] - '0');
  if (at == digitsStart || index >= PaletteAnswers::kColours || at == body.size() || body[at] != ';')
    return dropped;
  ++at;
  const std::size_t colourStart = at;
  if (body.size() - at < kRgb.size() || !std::equal(kRgb.begin(), kRgb.end(), body.begin() + static_cast<std::ptrdiff_t>(at)))
    return dropped;
  at += kRgb.size();
  for (int component = 0; component < 3; ++component) {
    if (component > 0) {
      if (at == body.size() || body[at] != '/') return dropped;
      ++at;
    }
    if (!SkipHexComponent(body, at)) return dropped;
  }
  if (at != body.size()) return dropped;
  DecodeStep step = dropped;
  step.kind = DecodeStep::Kind::PaletteReport;
  step.index = index;
  step.colourStart = bodyStart + colourStart;
  step.colourSize = at - colourStart;
  return step;
}

// Pre: "ESC" and a byte that opens a control string have been read, and at least one byte more.
// The whole string is dropped, whatever it holds; an OSC that answers a palette query and ends
// properly (BEL or ST) is reported as well.
DecodeStep DecodeString(std::span<const std::uint8_t> b, bool complete) {
  const bool osc = b[1] == ']';
  for (std::size_t i = 2; i < b.size(); ++i) {
    const StringEnd end = EndOfString(b[i]);
    if (end == StringEnd::Here) {
      if (osc && b[i] == kBel) return PaletteReportOr(Swallow(i + 1), b.subspan(2, i - 2), 2);
      return Swallow(i + 1);
    }
    if (end == StringEnd::BeforeEsc) {
      if (i + 1 == b.size()) return complete ? Swallow(i) : NeedMore();
      if (b[i + 1] != '\\') return Swallow(i);
      if (osc) return PaletteReportOr(Swallow(i + 2), b.subspan(2, i - 2), 2);
      return Swallow(i + 2);
    }
  }
  // Cut short by the timeout: what came of it is dropped.
  return complete ? Swallow(b.size()) : NeedMore();
}

// Pre: "ESC [" has been read.
DecodeStep DecodeCsi(std::span<const std::uint8_t> b, bool complete) {
  // An X10 mouse report, ESC [ M and three bytes (button, column, row), switched on by whatever
  // ran before: the three bytes are no keys. (The SGR and urxvt reports, ESC [ < ... M or m and
  // ESC [ n ; n ; n M, are sequences with no key of ours and go as such.)
  constexpr std::size_t kMouseLength = 6;
  if (b[2] == 'M') {
    if (b.size() < kMouseLength) return complete ? Swallow(b.size()) : NeedMore();
    return Swallow(kMouseLength);
  }
  // The Linux console's F1 to F5: ESC [ [ A to E.
  if (b.size() >= 3 && b[2] == '[') {
    if (b.size() == 3) return complete ? Swallow(3) : NeedMore();
    if (b[3] >= 'A' && b[3] <= 'E') return MakeKey(ExtendedWith(Named(kF1 + (b[3] - 'A')), 0), 4);
    return IsFinal(b[3]) ? Swallow(4) : Swallow(3);
  }
  constexpr int kMaxParams = 4;
  long params[kMaxParams] = {};
  int count = 0;        // parameters seen so far (the one being read included)
  bool strange = false; // private markers, sub-parameters, intermediates: no key of ours
  std::size_t i = 2;
  for (; i < b.size(); ++i) {
    const std::uint8_t c = b[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (count <= kMaxParams && params[count - 1] < 100000) params[count - 1] = params[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      if (count == 0) count = 1;
      ++count;
    } else if (c >= 0x3A && c <= 0x3F) {
      strange = true;
    } else if (c >= 0x20 && c <= 0x2F) {
      strange = true;
    } else {
      break;
    }
  }
  if (i == b.size()) return complete ? Swallow(i) : NeedMore();
  const std::uint8_t final = b[i];
  // A byte that cannot be part of a sequence breaks it off; it is read again on its own.
  if (!IsFinal(final)) return Swallow(i);
  const std::size_t used = i + 1;
  if (strange || count > kMaxParams) return Swallow(used);
  if (final == 'R' && count == 2) {
    // CSI row ; col R: the answer to the cursor-position query, never a key (xterm would send
    // Shift-F3 in the same shape; the answer wins).
    DecodeStep step;
    step.kind = DecodeStep::Kind::CursorReport;
    step.used = used;
    step.row = static_cast<int>(params[0]);
    step.col = static_cast<int>(params[1]);
    return step;
  }
  if (final == '~') {
    const Named named = count >= 1 ? TildeKey(params[0]) : kNone;
    if (named == kNone || count > 2) return Swallow(used);
    return MakeKey(ExtendedWith(named, count == 2 ? params[1] : 0), used);
  }
  const Named named = LetterKey(final);
  if (named == kNone || count > 2) return Swallow(used);
  return MakeKey(ExtendedWith(named, count == 2 ? params[1] : 0), used);
}

// Pre: "ESC O" has been read.
DecodeStep DecodeSs3(std::span<const std::uint8_t> b, bool complete) {
  // Alt-O is ESC O too; nothing following in time tells them apart.
  const Key altO{0, kLetterScan['o' - 'a']};
  if (b.size() == 2) return complete ? MakeKey(altO, 2) : NeedMore();
  std::size_t i = 2;
  long modifier = 0;
  if (b[i] >= '1' && b[i] <= '9') {  // old xterms: ESC O 5 P for Ctrl-F1
    modifier = b[i] - '0';
    ++i;
    if (i == b.size()) return complete ? Swallow(i) : NeedMore();
  }
  const std::uint8_t final = b[i];
  if (!IsFinal(final)) return i == 2 ? MakeKey(altO, 2) : Swallow(i);
  if (final == 'M') return MakeKey(Key{13, 28}, i + 1);  // keypad Enter
  const Named named = LetterKey(final);
  if (named == kNone || named == kShiftTab) return Swallow(i + 1);
  return MakeKey(ExtendedWith(named, modifier), i + 1);
}

// Pre: b[0] is a UTF-8 lead byte (0xC2 to 0xF4).
DecodeStep DecodeUtf8(std::span<const std::uint8_t> b, bool complete) {
  const std::uint8_t lead = b[0];
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t value = lead & (lead < 0xE0 ? 0x1F : lead < 0xF0 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == b.size()) return complete ? MakeKey(PlainKey(lead), 1) : NeedMore();
    const std::uint8_t c = b[i];
    // The second byte's range also rules out overlong forms, surrogates and values past U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Not UTF-8 after all (a terminal sending 8-bit codes): the lead byte is a key by itself.
    if (c < low || c > high) return MakeKey(PlainKey(lead), 1);
    value = (value << 6) | (c & 0x3F);
  }
  std::uint8_t code = 0;
  if (Cp437FromUnicode(value, code)) return MakeKey(Key{code, 0}, length);
  return Swallow(length);  // a character the PC cannot show is not a key
}

}  // namespace

DecodeStep DecodeStart(std::span<const std::uint8_t> b, bool complete) {
  const std::uint8_t first = b[0];
  if (first == kEsc) {
    if (b.size() == 1) return complete ? MakeKey(PlainKey(kEsc), 1) : NeedMore();
    const std::uint8_t second = b[1];
    if (second == '[') {
      if (b.size() == 2) return complete ? Swallow(2) : NeedMore();
      return DecodeCsi(b, complete);
    }
    if (second == 'O') return DecodeSs3(b, complete);
    if (OpensString(second)) {
      if (b.size() > 2) return DecodeString(b, complete);
      if (!complete) return NeedMore();
      // Nothing after it in time: keys after all (Alt-Shift-P, Alt-Shift-X, or Esc and then a
      // character), read as below.
    }
    // A string terminator without its string (the string was dropped as too long) is no key.
    if (second == '\\') return Swallow(2);
    if (IsAsciiLetter(static_cast<char>(second))) {
      const int index = AsciiLower(static_cast<char>(second)) - 'a';
      return MakeKey(Key{0, kLetterScan[static_cast<std::size_t>(index)]}, 2);
    }
    // Esc typed just before another key: two keys.
    return MakeKey(PlainKey(kEsc), 1);
  }
  if (first >= 0xC2 && first <= 0xF4) return DecodeUtf8(b, complete);
  return MakeKey(PlainKey(first), 1);
}

void KeyDecoder::Push(std::uint8_t byte, std::int64_t nowNs, KeyQueue& keys) {
  lastByteNs_ = nowNs;
  if (skipping_ == Skipping::Sequence) {
    // The rest of a sequence too long to keep: dropped up to its final byte. A control byte
    // cannot be part of it, so it ends the dropping and counts on its own.
    if (IsFinal(byte)) {
      skipping_ = Skipping::None;
      return;
    }
    if (byte >= 0x20 && byte < 0x7F) return;
    skipping_ = Skipping::None;
  }
  if (skipping_ == Skipping::String) {
    // The rest of a control string too long to keep: dropped up to its end.
    const StringEnd end = EndOfString(byte);
    if (end == StringEnd::None) return;
    skipping_ = Skipping::None;
    if (end == StringEnd::Here) return;
    // An ESC: ST, or the next sequence; read as the start of one.
  }
  if (count_ == kMaxPending) {
    const bool inString = pending_[0] == kEsc && OpensString(pending_[1]);
    count_ = 0;
    skipping_ = inString ? Skipping::String : Skipping::Sequence;
    Push(byte, nowNs, keys);
    return;
  }
  pending_[count_++] = byte;
  Decode(false, keys);
}

void KeyDecoder::Expire(std::int64_t nowNs, KeyQueue& keys) {
  if (!Pending() || nowNs < lastByteNs_ + escDelayNs_) return;
  // A pause ends what was being dropped: the next byte is read afresh.
  skipping_ = Skipping::None;
  if (count_ > 0) Decode(true, keys);
}

std::int64_t KeyDecoder::DeadlineNs() const { return Pending() ? lastByteNs_ + escDelayNs_ : -1; }

PaletteAnswers KeyDecoder::TakePaletteAnswers() {
  const PaletteAnswers answers = palette_;
  palette_ = PaletteAnswers{};
  return answers;
}

bool KeyDecoder::TakeCursorReport(int& row, int& col) {
  if (!haveReport_) return false;
  haveReport_ = false;
  row = reportRow_;
  col = reportCol_;
  return true;
}

void KeyDecoder::Decode(bool complete, KeyQueue& keys) {
  while (count_ > 0) {
    const DecodeStep step = DecodeStart(std::span<const std::uint8_t>(pending_, count_), complete);
    if (step.kind == DecodeStep::Kind::NeedMore) return;
    if (step.kind == DecodeStep::Kind::Key) keys.Push(step.key);
    if (step.kind == DecodeStep::Kind::CursorReport) {
      haveReport_ = true;
      reportRow_ = step.row;
      reportCol_ = step.col;
    }
    if (step.kind == DecodeStep::Kind::PaletteReport) {
      PaletteAnswers::Colour& colour = palette_.colours[step.index];
      colour.size = std::min(step.colourSize, colour.text.size());
      std::copy_n(pending_ + step.colourStart, colour.size, colour.text.begin());
    }
    count_ -= step.used;
    std::memmove(pending_, pending_ + step.used, count_);
  }
}

}  // namespace platform
