#pragma once
// Where this program's own file is, from which it finds what was installed beside it (the driver
// drivers, the manual).

#include <string>

namespace platform {

// The running program's path (from /proc/self/exe), or empty when the host does not say.
std::string ProgramPath();

}  // namespace platform
