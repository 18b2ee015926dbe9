#pragma once
// The bytes an xterm sends for the keys the tests press.

#include <string>
#include <string_view>

namespace e2e::keys {

inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view PgUp = "\x1b[5~";
inline constexpr std::string_view PgDn = "\x1b[6~";
inline constexpr std::string_view Ins = "\x1b[2~";
inline constexpr std::string_view Del = "\x1b[3~";
inline constexpr std::string_view F1 = "\x1bOP";
inline constexpr std::string_view F2 = "\x1bOQ";
inline constexpr std::string_view F3 = "\x1bOR";
inline constexpr std::string_view F4 = "\x1bOS";
inline constexpr std::string_view F5 = "\x1b[15~";
inline constexpr std::string_view F6 = "\x1b[17~";
inline constexpr std::string_view F7 = "\x1b[18~";
inline constexpr std::string_view F8 = "\x1b[19~";
inline constexpr std::string_view F9 = "\x1b[20~";
inline constexpr std::string_view F10 = "\x1b[21~";
inline constexpr std::string_view F11 = "\x1b[23~";
inline constexpr std::string_view F12 = "\x1b[24~";
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Esc = "\x1b";
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Tab = "\t";

// Alt with a key, as xterm sends it with metaSendsEscape.
inline std::string Alt(char c) { return std::string("\x1b") + c; }

}  // namespace e2e::keys
