#pragma once
// How a driver speaks and ends. Every message goes to standard error (the terminal V-KAR shares
// with the driver) as one line beginning with the driver's name. A driver that cannot go on says
// why and throws DriverEnd: what it had taken (the port's locks, the line, its private
// directory) is given back as the stack unwinds, and main ends with the status.

#include <string>
#include <string_view>

namespace drivers {

struct DriverEnd {
  int status;
};

// Writes text to standard error as it stands.
void Write(std::string_view text);
// "ME: text" and a line feed.
void Say(std::string_view me, std::string_view text);
// Says "ME: text" and ends the driver with status.
[[noreturn]] void Fail(std::string_view me, std::string_view text, int status = 1);
// Ends the driver when a stop signal has come: with status 128 + the signal, without a word
// (the signal said it). For the steps before and between the transfer's.
void EndIfStopped();

}  // namespace drivers
