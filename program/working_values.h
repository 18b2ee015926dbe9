#pragma once
// The working values of the program. Every one is 0 or the empty text at program start and again
// after ResetAll; nothing else survives a restart but the screen, the keyboard buffer and the
// notes still waiting in the note queue.

#include <cstdint>
#include <string>

namespace vkar {

struct WorkingValues {
  float comPort = 0;        // ComPort
  float baudRate = 0;       // BaudRate
  std::string soundOption;  // SoundOption
  std::string sendList;     // SendList
  std::string choice;       // Choice
  std::string hymnPiece;    // HymnPiece
  std::int16_t pieceCount = 0;  // PieceCount
};

WorkingValues& Values();

// SoundOption "NO" (exactly: same length, upper case) silences the opening and click tones.
bool SoundIsOff();

}  // namespace vkar
