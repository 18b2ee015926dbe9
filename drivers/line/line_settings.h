#pragma once
// The serial line's settings for a transfer: raw 8-bit bytes both ways, no echo, no flow
// control by characters, no wait for a carrier, a read that returns at once with what is there;
// the speed stays as it was set. What was there before is kept and given back.

#include <termios.h>

#include <optional>

namespace line {

// The settings of the terminal line fd, or nothing when fd is no terminal line.
std::optional<termios> SettingsOf(int fd);

// settings as a transfer needs them (stty raw -echo -ixon -ixoff clocal min 0 time 0).
termios RawSettings(const termios& settings);

}  // namespace line
