#pragma once
// A bounded first-in first-out ring of N items in fixed storage: what the queues between a
// producer and a consumer hold (notes waiting to sound, keys waiting to be read, speaker changes
// waiting to be rendered). No locking: whoever shares one guards it.

#include <array>
#include <cstddef>

namespace platform {

template <typename T, std::size_t N>
class Ring {
  static_assert(N > 0, "a ring holds at least one item");

 public:
  static constexpr std::size_t kCapacity = N;

  // false when full: nothing is stored.
  bool Push(const T& item) {
    if (Full()) return false;
    items_[(first_ + size_) % N] = item;
    ++size_;
    return true;
  }
  // false when empty: item is left as it was.
  bool Pop(T& item) {
    if (Empty()) return false;
    item = items_[first_];
    first_ = (first_ + 1) % N;
    --size_;
    return true;
  }
  // The oldest item; only when not empty.
  const T& Front() const { return items_[first_]; }

  std::size_t Size() const { return size_; }
  std::size_t Room() const { return N - size_; }
  bool Empty() const { return size_ == 0; }
  bool Full() const { return size_ == N; }

 private:
  std::array<T, N> items_{};
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

}  // namespace platform
