#pragma once
// What the host calls two things every program of V-KAR's names the same way: its default
// search path for programs, and a signal.

#include <string>

namespace platform {

// The system's default PATH (confstr's _CS_PATH), "/usr/bin:/bin" where it gives none.
std::string HostDefaultPath();

// A signal's name without SIG: "TERM", "IO", "RTMIN+2"; the number for one the C library does
// not know. An ending signal goes by its name in platform/common/ending_signals.h.
std::string SignalAbbreviation(int signal);

// The name a signal goes by in the shell's words ("SIGTERM", "SIGKILL", "SIGRTMIN+2"): its
// abbreviation after SIG, or the bare number for one without a name.
std::string SignalName(int signal);

}  // namespace platform
