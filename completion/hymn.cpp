#include "completion/hymn.h"

#include <array>

#include "program/working_values.h"
#include "sound/sound.h"

namespace vkar {
namespace {

// The runs of blanks belong to the pieces as they were written; the music reader passes over them.
constexpr std::array<std::string_view, 4> kHymnPieces{
    "D    DD<A8B8>C# D8C#8<BA.>D C#<BAB8A8 G8F#8ED.",
    ">D   DD<A8B8>C# D8C#8<BA.>D C#<BAB8AF G8F#8ED.",
    "D    ABAG#      A2.D        AAB>C     D2.C#     DC#<BB",
    "A2.B BAB8A8G    F#2.>D      C#<BAB8A8 G8F#8ED2. P2>",
};
constexpr int kPieceCount = static_cast<int>(kHymnPieces.size());

int piecePosition = 1;  // PiecePosition: 1 to 4, or 5 once the fourth has been taken

}  // namespace

std::string_view TakeNextPiece() {
  const std::string_view piece = kHymnPieces[static_cast<std::size_t>(piecePosition - 1)];
  ++piecePosition;
  return piece;
}

void RewindHymn() { piecePosition = 1; }

void RefillHymn() {
  WorkingValues& v = Values();
  ++v.pieceCount;
  if (v.pieceCount > kPieceCount) {
    RewindHymn();
    v.pieceCount = 1;
  }
  v.hymnPiece = TakeNextPiece();
  PlayMusic(v.hymnPiece);
}

}  // namespace vkar
