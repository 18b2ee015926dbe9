#pragma once
// The words of a transfer's outcome that the drivers share: why one that did not end well ended,
// the exit status it ends with, "1 file" or "2 files".

#include <string>

#include "drivers/answer_time.h"
#include "drivers/line/transfer_run.h"

namespace drivers {

// What the reason of a failed transfer is worked out from.
struct Ending {
  const line::LrzszOutcome& run;
  std::string program;        // lrzsz's program as named (sz, lsx, ...)
  std::string device;         // the line
  int limitSeconds = kDefaultAnswerSeconds;
};

// Why the transfer ended: the stop signal's words when one stopped it ("stopped by Ctrl-C"),
// else lrzsz that could not be started, the line gone, lrzsz ended by a signal from elsewhere,
// the remote side silent from the start or part-way, a file short though lrzsz was content, or
// lrzsz's status and its last words.
std::string Why(const Ending& ending);
// The same in a few words, for the transfer log: "stopped by Ctrl-C", "line gone", "no answer",
// "no answer for 60 s", "name refused", "ended short", "sz status 3".
std::string ShortWhy(const Ending& ending);

// The exit status of a transfer that did not end well: 128 + the stop signal when one stopped
// it, else 1.
int FailedStatus();

// "1 file", "2 files".
std::string CountOf(long long files);

}  // namespace drivers
