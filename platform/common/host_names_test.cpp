#include "platform/common/host_names.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace platform {
namespace {

// Each signal by both of its names: an ending signal by its own (SIGIO, which the C library calls
// POLL, included), any other by the C library's, a real-time one counted from RTMIN, one without a
// name by its number.
TEST(SignalNames, AreTheShellsNames) {
  const struct {
    int signal;
    std::string abbreviation;
    std::string name;
  } cases[] = {
      {SIGTERM, "TERM", "SIGTERM"},          {SIGINT, "INT", "SIGINT"},
      {SIGIO, "IO", "SIGIO"},                {SIGVTALRM, "VTALRM", "SIGVTALRM"},
      {SIGKILL, "KILL", "SIGKILL"},          {SIGSEGV, "SEGV", "SIGSEGV"},
      {SIGRTMIN, "RTMIN+0", "SIGRTMIN+0"},   {SIGRTMIN + 2, "RTMIN+2", "SIGRTMIN+2"},
      {SIGRTMAX, "RTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN), "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
      {200, "200", "200"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SignalAbbreviation(c.signal), c.abbreviation) << c.signal;
    EXPECT_EQ(SignalName(c.signal), c.name) << c.signal;
  }
}

}  // namespace
}  // namespace platform
