#pragma once
// The files named to be sent, as the user typed them: a name holding *, ? or [ stands for the
// files it matches in the current directory; every other character of a name stands for itself
// (blanks, tabs, backslashes and all). Each is checked before the port is touched.

#include <string>
#include <vector>

namespace drivers {

// Whether name holds a wildcard (*, ? or [).
bool HasWildcard(const std::string& name);

// The files that exist among those pattern matches here, in the order a shell lists them.
std::vector<std::string> Matches(const std::string& pattern);

// Ends the driver unless file is there, a plain file, and readable: "NAME: no such file to
// send", "NAME: is not a plain file", "NAME: cannot be read (permission denied)".
void CheckSendable(const std::string& me, const std::string& file);

// The sizes of the files, added up.
long long SizeOf(const std::vector<std::string>& files);

}  // namespace drivers
