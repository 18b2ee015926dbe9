#pragma once
// Writing a whole buffer to a descriptor.

#include <cstddef>

namespace platform {

// write() until everything is out, again after an interruption. Returns 0 when all is out,
// else the errno of the write that failed (ENOSPC for one that took nothing, as a full disk
// does). Safe in a signal handler.
int WriteAllOrErrno(int fd, const char* data, std::size_t size);

// The same for a writer that only needs to know whether everything went out.
inline bool WriteAll(int fd, const char* data, std::size_t size) { return WriteAllOrErrno(fd, data, size) == 0; }

}  // namespace platform
