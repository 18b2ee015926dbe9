#pragma once
// The terminal's modes: the program's raw mode, the modes as found, and the one routine that
// gives the terminal back on every way out (the normal end, a stop, a fatal signal).

#include <cstddef>
#include <string_view>

namespace platform {

// Keeps the modes of the terminal on inFd as found, and outFd for the bytes of the restore.
// False when inFd is no terminal.
bool SaveTerminalModes(int inFd, int outFd);

// Keys come one by one as typed, without echo, without raising signals, without flow control.
// Output processing stays as found.
bool EnterRawMode();
// In the raw mode CR and line feed arrive swapped (Enter as a line feed), as the mode found
// turns Enter into a line feed; the key read swaps them back.
bool LineEndsSwapped();
// The modes as found (for a child program, and the end). Safe in a signal handler.
bool LeaveRawMode();

// The bytes that give the screen back: colours, autowrap, palette, the cursor shown where the
// console's cursor stands. The main flow prepares them again whenever they change, so that a
// signal handler only has to write them.
// Room for the terminal's own 16 colours given back one by one.
constexpr std::size_t kMaxRestoreBytes = 512;
void PrepareRestoreBytes(std::string_view bytes);

// The terminal is the program's now: the next RestoreTerminal gives it back.
void ArmRestore();
// Writes the prepared bytes and puts back the modes as found, once after each ArmRestore (a
// second call does nothing). Made only of write() and tcsetattr(): a signal handler may call it.
void RestoreTerminal();

}  // namespace platform
