#pragma once
// The escape sequences the program sends to the terminal: the frame writer and the terminal's
// take-over and give-back put them together.

#include <string_view>

namespace platform {

// The control sequence introducer: the numbered sequences (colours, moves, the scroll) start
// with it.
constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// Autowrap off: a character in the last column must not push the rest of the row onward.
constexpr std::string_view kNoAutowrap = "\x1b[?7l";
constexpr std::string_view kAutowrap = "\x1b[?7h";
// Every attribute back to the terminal's plain colours.
constexpr std::string_view kPlainColours = "\x1b[0m";
// The scroll region back to the whole display.
constexpr std::string_view kWholeScrollRegion = "\x1b[r";
constexpr std::string_view kClearScreen = "\x1b[2J";
// Asks where the cursor stands; the answer is CSI row ; col R.
constexpr std::string_view kCursorQuery = "\x1b[6n";

}  // namespace platform
