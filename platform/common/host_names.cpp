#include "platform/common/host_names.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform/common/ascii.h"
#include "platform/common/ending_signals.h"

namespace platform {

std::string HostDefaultPath() {
  char path[256];
  const std::size_t size = confstr(_CS_PATH, path, sizeof path);
  if (size == 0 || size > sizeof path) return "/usr/bin:/bin";
  return path;
}

std::string SignalAbbreviation(int signal) {
  for (const EndingSignal& ending : kEndingSignals)
    if (ending.number == signal) return ending.name;
  if (const char* abbreviation = sigabbrev_np(signal); abbreviation != nullptr) return abbreviation;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "RTMIN+" + std::to_string(signal - SIGRTMIN);
  return std::to_string(signal);
}

std::string SignalName(int signal) {
  const std::string name = SignalAbbreviation(signal);
  return IsAsciiDigit(name[0]) ? name : "SIG" + name;
}

}  // namespace platform
