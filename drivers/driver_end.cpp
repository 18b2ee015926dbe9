/*
 * Puts a driver's messages on descriptor 2 and turns failures and stop signals into a thrown
 * DriverEnd that carries the exit status.
 */
#include "drivers/driver_end.h"

#include "drivers/line/transfer_run.h"
#include "platform/common/exit_status.h"
#include "platform/common/write_all.h"

namespace drivers {

void Write(std::string_view text) { platform::WriteAll(2, text.data(), text.size()); }

void Say(std::string_view me, std::string_view text) {
  std::string line;
  // The 3 is for the colon, the blank and the line feed.
  line.reserve(me.size() + text.size() + 3);
  line.append(me).append(": ").append(text).append("\n");
  Write(line);
}

void Fail(std::string_view me, std::string_view text, int status) {
  Say(me, text);
  throw DriverEnd{status};
}

void EndIfStopped() {
  if (const int sig = line::StopSignal(); sig != 0) throw DriverEnd{platform::ExitStatusOfSignal(sig)};
}

}  // namespace drivers
