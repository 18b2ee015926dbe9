#pragma once
// Keys decoded from the terminal and not yet taken: the part of the keyboard buffer the program
// has already read from the tty. A small fixed ring, like the PC's own buffer; when it is full
// the rest stays in the tty's input queue until there is room.

#include <array>
#include <cstddef>

#include "platform/terminal/key.h"

namespace platform {

class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 32;

  // False when the ring is full (the key is not stored).
  bool Push(Key key) {
    if (size_ == kCapacity) return false;
    keys_[(head_ + size_) % kCapacity] = key;
    ++size_;
    return true;
  }
  bool Pop(Key& key) {
    if (size_ == 0) return false;
    key = keys_[head_];
    head_ = (head_ + 1) % kCapacity;
    --size_;
    return true;
  }
  std::size_t Size() const { return size_; }
  std::size_t Room() const { return kCapacity - size_; }
  bool Empty() const { return size_ == 0; }

 private:
  std::array<Key, kCapacity> keys_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace platform
