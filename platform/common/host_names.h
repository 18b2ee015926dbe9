#pragma once
// What the host calls two things every program of V-KAR's names the same way: its default
// search path for programs, and a signal.

#include <string>

namespace platform {

// The system's default PATH (confstr's _CS_PATH), "/usr/bin:/bin" where it gives none.
std::string HostDefaultPath();

// A signal's name without SIG: "TERM", "RTMIN+2"; the number for one the C library does not know.
std::string SignalAbbreviation(int signal);

}  // namespace platform
