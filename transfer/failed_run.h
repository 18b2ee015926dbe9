#pragma once
// What the user sees when the transfer program did not end well: its own output stays on the
// screen, one line below it says how it ended, and a key goes on to the completion notice.

#include <string>

#include "platform/host/command_processor.h"

namespace vkar {

// "The transfer program ended with status N -- press any key", or "... was stopped by signal
// NAME -- press any key".
std::string FailedRunText(const platform::RunOutcome& outcome);

// Writes that line below what the program wrote and waits for a key, passing a check point
// before each look; the key is taken.
void FailedRunNotice(const platform::RunOutcome& outcome);

}  // namespace vkar
