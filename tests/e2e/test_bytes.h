#pragma once
// Files the transfer tests send: bytes of every value in an order no compression or escaping
// rule expects.

#include <cstddef>
#include <random>
#include <string>

namespace e2e {

inline std::string BinaryBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

}  // namespace e2e
