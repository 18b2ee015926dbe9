#pragma once
// The working values of the program. Every one is 0 or the empty text at program start and again
// after ResetAll; nothing else survives a restart but the screen, the keyboard buffer and the
// notes still waiting in the note queue.

#include <cstdint>
#include <string>

namespace vkar {

struct WorkingValues {
  float comPort = 0;            // the serial port: vkar.cnf's first item, or the trap's answer
  float baudRate = 0;           // the connection speed typed for Megalink
  std::string soundOption;      // vkar.cnf's second item
  std::string sendList;         // the files to send, as typed
  std::string choice;           // the key or typed answer a screen read last
  std::string hymnPiece;        // the piece of the hymn queued last
  std::int16_t pieceCount = 0;  // the pieces queued in this round of the hymn, 1 to 4
};

WorkingValues& Values();

// SoundOption "NO" (exactly: same length, upper case) silences the opening and click tones.
bool SoundIsOff();

}  // namespace vkar
