// The drivers' program: DSZ, wxterm and MLINK are names of it (links in the drivers' directory),
// and it runs the driver of the name it was started by.

#include <cstdio>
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
  const drivers::Driver driver = drivers::DriverNamed(name);
  if (driver == nullptr) {
    std::fprintf(stderr, "%.*s: start this program as DSZ, wxterm or MLINK (a link of one of those names)\n",
                 static_cast<int>(name.size()), name.data());
    return 2;
  }
  // From here on every ending signal asks for a stop, which gives back whatever was taken.
  line::CatchStopSignals();
  const std::vector<std::string> words(argv + 1, argv + argc);
  try {
    return driver(words);
  } catch (const drivers::DriverEnd& end) {
    return end.status;
  }
}
