#pragma once
// The ASCII letters and digits, the letters' case and the hex digits' values. DOS names, music strings, number text and
// keys fold only the letters A to Z and read only the digits 0 to 9 (and a to f, A to F), so that
// what the program accepts never depends on a locale.

namespace platform {

constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }

constexpr bool IsAsciiLetter(char c) { return IsAsciiUpper(c) || IsAsciiLower(c); }

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsAsciiHexDigit(char c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of a hex digit, 0 to 15 (0 to 9, a to f, A to F); -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The same for text written with small letters only (Zmodem's hex headers, the part records):
// A to F are no digit there, -1.
constexpr int SmallHexDigitValue(char c) { return IsAsciiUpper(c) ? -1 : HexDigitValue(c); }

// The capital of a small letter; every other character as it is.
constexpr char AsciiUpper(char c) { return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The small letter of a capital; every other character as it is.
constexpr char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace platform
