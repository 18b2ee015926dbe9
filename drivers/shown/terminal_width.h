#pragma once
// How much fits on a line of the terminal a driver writes to: the columns of a line that updates
// in place, and text broken between its words to a width.

#include <cstddef>
#include <string>

namespace line {

// The columns of a line on a terminal of 80, one less than its width: where no width is known.
inline constexpr std::size_t kDefaultLineColumns = 79;

// The columns a line written to fd may take without wrapping: one less than the width of the
// terminal fd is (asked every time: a window resized is taken at the next line), so that even a
// terminal that wraps on the last column keeps it one line; kDefaultLineColumns when fd is no
// terminal or tells no width.
std::size_t LineColumns(int fd);

// text (ASCII words, their spaces single, no line feeds) broken into lines of at most columns
// columns, between words, each but the last ended by a line feed; a word longer than columns
// stands on a line of its own.
std::string BrokenBetweenWords(const std::string& text, std::size_t columns);

}  // namespace line
