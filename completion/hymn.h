#pragma once
// "A Mighty Fortress", stored as four pieces of music text, taken one after another.

#include <string_view>

namespace vkar {

// The music set-up before the first piece: background mode, quarter notes, tempo 160, octave 3.
constexpr std::string_view kHymnPrefix = "MB L4 T160 O3";

// The piece at PiecePosition, which then moves on by one.
std::string_view TakeNextPiece();
// PiecePosition back to the first piece.
void RewindHymn();

// The low-water handler: queues the next piece, the first again after the fourth.
void RefillHymn();

}  // namespace vkar
