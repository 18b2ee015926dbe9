// The key decoder over any bytes, cut into pieces at any places and with any pauses between
// them, as the terminal's reads hand them over: it never asks for more room in the key ring
// than it says, a pause of the Esc timeout always decides what is pending, and when no pause
// decided anything early the keys are the same as for all the bytes read at once.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;

void Check(bool holds) {
  if (!holds) std::abort();
}

// The decoder as the terminal drives it: the ring emptied whenever it has less room than the
// decoder asks for, the keys kept in order.
class Reader {
 public:
  explicit Reader(std::int64_t escDelayNs) : decoder_(escDelayNs) {}

  void Push(std::uint8_t byte, std::int64_t nowNs) {
    if (ring_.Room() < platform::KeyDecoder::kMaxKeysPerStep) Drain();
    const std::size_t before = ring_.Size();
    decoder_.Push(byte, nowNs, ring_);
    Check(ring_.Size() - before <= platform::KeyDecoder::kMaxKeysPerStep);
  }
  // Answers whether the time-out decided anything.
  bool Expire(std::int64_t nowNs) {
    if (ring_.Room() < platform::KeyDecoder::kMaxKeysPerStep) Drain();
    const std::int64_t deadline = decoder_.DeadlineNs();
    Check((deadline >= 0) == decoder_.Pending());
    const bool due = decoder_.Pending() && nowNs >= deadline;
    const std::size_t before = ring_.Size();
    decoder_.Expire(nowNs, ring_);
    Check(ring_.Size() - before <= platform::KeyDecoder::kMaxKeysPerStep);
    if (due) Check(!decoder_.Pending());
    if (!due) Check(ring_.Size() == before);
    return due;
  }
  std::vector<platform::Key> Keys() {
    Drain();
    return keys_;
  }
  const platform::KeyDecoder& decoder() const { return decoder_; }

 private:
  void Drain() {
    platform::Key key;
    while (ring_.Pop(key)) keys_.push_back(key);
    int row = 0;
    int col = 0;
    decoder_.TakeCursorReport(row, col);
  }

  platform::KeyDecoder decoder_;
  platform::KeyQueue ring_;
  std::vector<platform::Key> keys_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::int64_t escDelayNs = input.ConsumeIntegralInRange<std::int64_t>(0, 50) * kMs;
  Reader pieces(escDelayNs);
  std::vector<std::uint8_t> all;
  std::int64_t nowNs = 0;
  bool decidedEarly = false;
  while (input.remaining_bytes() > 0) {
    // A pause (up to twice the longest Esc timeout), then a piece of up to 64 bytes.
    nowNs += input.ConsumeIntegralInRange<std::int64_t>(0, 200) * kMs / 2;
    const std::vector<std::uint8_t> piece =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 64));
    // Woken at the deadline before the piece came, the terminal decides first.
    const std::int64_t deadline = pieces.decoder().DeadlineNs();
    if (deadline >= 0 && deadline <= nowNs) decidedEarly |= pieces.Expire(deadline);
    for (const std::uint8_t byte : piece) pieces.Push(byte, nowNs);
    decidedEarly |= pieces.Expire(nowNs);
    all.insert(all.end(), piece.begin(), piece.end());
  }
  pieces.Expire(nowNs + 100 * kMs);
  Check(!pieces.decoder().Pending());
  Check(pieces.decoder().DeadlineNs() == -1);

  if (!decidedEarly) {
    Reader atOnce(escDelayNs);
    for (const std::uint8_t byte : all) atOnce.Push(byte, 0);
    atOnce.Expire(100 * kMs);
    Check(pieces.Keys() == atOnce.Keys());
  }
  return 0;
}
