#pragma once
// For tests: single-precision values across the whole range, every exponent of both signs with
// mantissas spread over each binade by the given multipliers (so two tests can sample
// different mantissas).

#include <cstdint>
#include <cstring>
#include <vector>

namespace vkar {

inline std::vector<float> SpreadSingles(std::uint32_t stepFactor, std::uint32_t exponentFactor) {
  std::vector<float> values;
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    for (std::uint32_t step = 0; step < 64; ++step) {
      const std::uint32_t mantissa = (step * stepFactor + exponent * exponentFactor) & 0x7FFFFFu;
      for (const std::uint32_t sign : {0u, 0x80000000u}) {
        const std::uint32_t bits = sign | exponent << 23 | mantissa;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
      }
    }
  }
  return values;
}

}  // namespace vkar
