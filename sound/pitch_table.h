#pragma once
// The divisor of each semitone in octave 0, C to B. It is not equal-tempered: its natural notes
// stand in the ratios 1, 9/8, 5/4, 4/3, 3/2, 5/3 and 15/8 to C = 66 Hz, and A of octave 2 sounds
// at 440.1 Hz. Octave k takes these values shifted right by k bits. The values themselves are
// what the music sounds; no formula gives them back exactly.

#include <array>
#include <cstdint>

namespace vkar {

constexpr std::array<std::uint16_t, 12> kPitchDivisors{
    18078,  // C        66.00 Hz
    17016,  // C sharp  70.12 Hz
    16070,  // D        74.25 Hz
    15225,  // D sharp  78.37 Hz
    14463,  // E        82.50 Hz
    13559,  // F        88.00 Hz
    12761,  // F sharp  93.50 Hz
    12052,  // G        99.00 Hz
    11418,  // G sharp 104.50 Hz
    10847,  // A       110.00 Hz
    10220,  // A sharp 116.75 Hz
    9642,   // B       123.75 Hz
};

constexpr std::uint16_t PitchDivisor(int semitone, int octave) {
  return static_cast<std::uint16_t>(kPitchDivisors[static_cast<std::size_t>(semitone)] >> octave);
}

}  // namespace vkar
