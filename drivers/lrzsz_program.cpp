/*
 * Turns a name such as sz into a path that can be started, by testing the entries of a
 * colon-separated search path from left to right. LrzszProgram tries the plain name over the whole
 * path before the name with l in front, and ends the driver when both fail.
 */
#include "drivers/lrzsz_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "drivers/driver_end.h"
#include "platform/common/host_names.h"

namespace drivers {
namespace {

std::string SearchPath() {
  if (const char* path = std::getenv("PATH")) return path;
  return platform::HostDefaultPath();
}

}  // namespace

std::optional<std::string> FoundOnPath(std::string_view name, std::string_view path) {
  for (std::size_t start = 0;;) {
    const std::size_t colon = path.find(':', start);
    const std::string_view directory = path.substr(start, colon == std::string_view::npos ? colon : colon - start);
    std::string candidate = directory.empty() ? std::string(name) : std::string(directory) + "/" + std::string(name);
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      // A program in the current directory is started as ./NAME, never looked up again.
      if (directory.empty()) candidate = "./" + candidate;
      return candidate;
    }
    // Tested only after the entry was tried, so the last one counts too: with "/a:/b" start goes
    // from 0 to 3, and an empty path still gets one round.
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

Program LrzszProgram(std::string_view me, const std::string& name) {
  const std::string path = SearchPath();
  for (const std::string& each : {name, "l" + name})
    if (std::optional<std::string> found = FoundOnPath(each, path)) return {each, *found};
  Fail(me, "lrzsz is not installed (no " + name + " or l" + name + " on PATH); install it as root with: apt-get install lrzsz");
}

}  // namespace drivers
