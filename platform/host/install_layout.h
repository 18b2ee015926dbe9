#pragma once
// Where the program finds what is installed with it, the drivers and its manual: relative
// to the directory the program stands in, so that an installed tree still finds them when it is
// moved as a whole. The places are the install rules' own (the build hands their directories to
// this file). The program as built in its source tree (build/vkar) finds the build tree's drivers/
// (the driver program built there under its three names) and the checkout's vkar.1 instead.

#include <string>

namespace platform {

// Where the drivers are for the program at exePath: the installed drivers' directory
// beside the program's when that is a directory (an installed program, wherever it was moved),
// else <exe dir>/drivers when that is one (the program built in a build tree), else
// nowhere (empty). A directory whose name holds a colon cannot stand in PATH: nowhere too.
std::string DriverDirectoryFor(const std::string& exePath);
// The same for this program.
std::string DriverDirectory();

// Where the manual is for the program at exePath: the installed manual page beside the program
// when it is a file, else <exe dir>/../vkar.1 when that is one (the checkout's), else nowhere
// (empty).
std::string ManualPathFor(const std::string& exePath);
// The same for this program.
std::string ManualPath();

}  // namespace platform
