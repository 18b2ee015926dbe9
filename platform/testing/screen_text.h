#pragma once
// Reading the screen model back as text in unit tests: the characters of a run of cells.

#include <string>

#include "platform/terminal/text_screen.h"

namespace platform {

// The characters of `count` cells of `row` from column `fromCol` on, one byte each.
inline std::string CellText(const TextScreen& screen, int row, int fromCol, int count) {
  std::string text;
  for (int col = fromCol; col < fromCol + count; ++col)
    text.push_back(static_cast<char>(screen.at(row, col).ch));
  return text;
}

}  // namespace platform
