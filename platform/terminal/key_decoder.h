#pragma once
// The keyboard decoder: turns the bytes an xterm-like terminal sends for keys into the PC's keys
// (character code, scan code). Pure: no I/O, and the time is passed in, so that a lone Esc can be
// told from the start of a sequence by how long nothing followed it. What a terminal sends that
// is no key (mouse reports, focus events, control strings, answers to queries) is dropped,
// whatever a program before this one switched on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/terminal/key.h"
#include "platform/terminal/key_queue.h"

namespace platform {

constexpr std::int64_t kDefaultEscDelayNs = 25'000'000;

// The terminal's own 16 colours as it told them, in answer to OSC 4 queries: each as it came,
// "rgb:" and three components of 1 to 4 hex digits, so that it can be given back unchanged.
struct PaletteAnswers {
  static constexpr std::size_t kColours = 16;
  static constexpr std::size_t kMaxText = 18;  // rgb:RRRR/GGGG/BBBB
  struct Colour {
    std::array<char, kMaxText> text{};
    std::size_t size = 0;  // 0: not answered
  };
  std::array<Colour, kColours> colours{};

  bool Answered(std::size_t index) const { return colours[index].size > 0; }
  std::string_view Text(std::size_t index) const { return {colours[index].text.data(), colours[index].size}; }
};

// What the start of the pending input turned out to be.
struct DecodeStep {
  enum class Kind {
    NeedMore,      // a sequence has begun and may go on
    Key,           // key, made of the first `used` bytes
    Swallowed,     // the first `used` bytes mean nothing to the program
    CursorReport,  // the terminal's answer to the cursor-position query (row, col)
    PaletteReport, // the terminal's answer to a palette query: colour `index` is the text
                   // of `colourSize` bytes from `colourStart`
  };
  Kind kind = Kind::NeedMore;
  std::size_t used = 0;
  Key key{};
  int row = 0;
  int col = 0;
  std::size_t index = 0;
  std::size_t colourStart = 0;
  std::size_t colourSize = 0;
};

// Pre: bytes is not empty. With complete set (no more bytes will come in time) the answer is
// never NeedMore: a sequence cut short is decided on what is there.
DecodeStep DecodeStart(std::span<const std::uint8_t> bytes, bool complete);

class KeyDecoder {
 public:
  // The most keys one pushed byte or one Expire can complete; the caller keeps that much room.
  static constexpr std::size_t kMaxKeysPerStep = 4;

  explicit KeyDecoder(std::int64_t escDelayNs = kDefaultEscDelayNs) : escDelayNs_(escDelayNs) {}

  // One byte that arrived at nowNs; the keys it completes go into keys.
  void Push(std::uint8_t byte, std::int64_t nowNs, KeyQueue& keys);
  // Decides a partial sequence when nothing has followed it for the Esc timeout.
  void Expire(std::int64_t nowNs, KeyQueue& keys);
  // When the partial sequence will be decided; -1 when nothing is pending.
  std::int64_t DeadlineNs() const;
  bool Pending() const { return count_ > 0 || skipping_ != Skipping::None; }
  // The last cursor-position report seen, handed out once.
  bool TakeCursorReport(int& row, int& col);
  // The palette answers seen since the last call, the latest of each colour; handed out once.
  PaletteAnswers TakePaletteAnswers();

 private:
  void Decode(bool complete, KeyQueue& keys);

  // The longest sequence kept whole; a longer one is dropped up to its final byte, a longer
  // control string up to its end, either of them up to a pause of the Esc timeout.
  static constexpr std::size_t kMaxPending = 32;
  enum class Skipping { None, Sequence, String };
  std::uint8_t pending_[kMaxPending] = {};
  std::size_t count_ = 0;
  std::int64_t lastByteNs_ = 0;
  std::int64_t escDelayNs_;
  Skipping skipping_ = Skipping::None;
  PaletteAnswers palette_;
  bool haveReport_ = false;
  int reportRow_ = 0;
  int reportCol_ = 0;
};

}  // namespace platform
