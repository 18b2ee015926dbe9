#pragma once
// A key as the program sees it: what the keyboard decoder makes of the terminal's bytes, what
// the key ring holds, and what the console's key reads hand on.

#include <cstdint>

namespace platform {

// One key as the PC keyboard delivers it: a character code and a scan code. An extended key
// (arrows, function keys, Alt combinations) has character code 0.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

}  // namespace platform
