#pragma once
// Finding lrzsz's programs on PATH, under their Debian names (sz, rz, sx, rx) or their other
// usual ones (lsz, lrz, lsx, lrx), as a shell would find them, before anything is taken.

#include <optional>
#include <string>
#include <string_view>

namespace drivers {

struct Program {
  std::string name;  // as the outcome names it: sz or lsz, ...
  std::string path;  // what is started
};

// Where the program name is on the search path: each directory of path in turn (an empty entry
// is the current directory), the first executable regular file of that name. Nothing when there
// is none.
std::optional<std::string> FoundOnPath(std::string_view name, std::string_view path);

// The program lrzsz has for name (sz, rz, sx or rx) on PATH (or, with PATH unset, the system's
// standard path). None ends the driver saying how to install lrzsz.
Program LrzszProgram(std::string_view me, const std::string& name);

}  // namespace drivers
