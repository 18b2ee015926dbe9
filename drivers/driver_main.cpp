// The drivers' program: DSZ, wxterm and MLINK are names of it (links in the drivers' directory),
// and it runs the driver of the name it was started by.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/driver_end.h"
#include "drivers/drivers.h"
#include "drivers/line/transfer_run.h"

int main(int argc, char** argv) {
  const std::string_view started = argc > 0 ? argv[0] : "";
  const std::size_t slash = started.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? started : started.substr(slash + 1);
  const drivers::DriverRow* driver = drivers::DriverNamed(name);
  if (driver == nullptr) {
    std::fprintf(stderr, "%.*s: start this program as %s (a link of one of those names)\n",
                 static_cast<int>(name.size()), name.data(), drivers::DriverNamesSaid().c_str());
    return 2;
  }
  // From here on every ending signal asks for a stop, which gives back whatever was taken.
  if (!line::CatchStopSignals()) {
    drivers::Say(name, std::string("cannot start: no pipe for the signals that stop it: ") + std::strerror(errno));
    return 1;
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  int status = 0;
  if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
    std::fputs(driver->usage().c_str(), stdout);
  } else {
    try {
      status = driver->run(words);
    } catch (const drivers::DriverEnd& end) {
      status = end.status;
    }
  }
  // What went to standard output (--help) is written out here; where it could not be, the
  // driver did not do what it was asked.
  if (std::fflush(stdout) != 0 && status == 0) {
    drivers::Say(name, std::string("cannot write to standard output: ") + std::strerror(errno));
    status = 1;
  }
  return status;
}
