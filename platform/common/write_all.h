#pragma once
// Writing a whole buffer to a descriptor.

#include <cstddef>

namespace platform {

// write() until everything is out or the terminal refuses. Safe in a signal handler.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace platform
