#include "transfer/failed_run.h"

#include <cstdint>

#include "console/console.h"
#include "console/pc_colours.h"
#include "platform/terminal/terminal.h"
#include "program/screens.h"

namespace vkar {
std::string FailedRunText(const platform::RunOutcome& outcome) {
  const std::string how = outcome.signal != 0 ? "was stopped by signal " + platform::SignalName(outcome.signal)
                                              : "ended with status " + std::to_string(outcome.exitStatus);
  return "The transfer program " + how + " -- press any key";
}

void FailedRunNotice(const platform::RunOutcome& outcome) {
  // The screen shows what the program wrote, which the model does not hold: the cells are the
  // terminal's until the completion notice clears them, and the line goes below that output.
  platform::TextScreen& screen = Screen();
  screen.LeaveToTerminal();
  platform::CurrentTerminal().FindLineBelowChild(screen);
  // The colour in force is the system's, not this line's: the completion notice that follows
  // starts from it as it would have.
  const std::uint8_t colour = TextAttribute();
  SetColour(kWhite);
  WriteText(FailedRunText(outcome));
  TextAttribute() = colour;
  WaitForKey();
}

}  // namespace vkar
