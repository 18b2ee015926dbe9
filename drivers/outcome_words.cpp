/*
 * Finds one cause for a transfer that did not end well and words it twice, in full for the closing
 * line and briefly for the log. Both wordings start from CauseOf, whose order of tests decides
 * which of several true reasons is told. The exit status takes another way: FailedStatus asks for
 * the stop signal itself and reads no Ending.
 */
#include "drivers/outcome_words.h"

#include <sys/stat.h>

#include "drivers/arrivals/received_files.h"
#include "drivers/shown/shown_text.h"
#include "platform/common/exit_status.h"

namespace drivers {

namespace {

// What ended a transfer that did not end well, the closing line's and the log's words alike
// worked out from it.
enum class Cause {
  kSignal, kNotStarted, kRefused, kLineGone, kForeignSignal, kUnanswered, kStalled, kShort, kSilent, kStatus
};

// The first test that holds wins: a run with stopped "TERM" and verdict kStalled gives kSignal,
// and a vanished line is told before the stall it can cause. It is meant for failed transfers
// only, since status 0 with no other cause found counts as kShort.
Cause CauseOf(const Ending& ending) {
  const line::LrzszOutcome& run = ending.run;
  if (!run.stopped.empty()) return Cause::kSignal;
  if (!run.notStarted.empty()) return Cause::kNotStarted;
  if (!run.report.refused.empty()) return Cause::kRefused;
  struct stat info {};
  // Looks for the device when the words are made, not when the run ended, so each call asks again.
  if (stat(ending.device.c_str(), &info) != 0) return Cause::kLineGone;
  if (!run.endedBy.empty()) return Cause::kForeignSignal;
  if (run.verdict == line::Verdict::kUnanswered) return Cause::kUnanswered;
  if (run.verdict == line::Verdict::kStalled) return Cause::kStalled;
  if (run.status == 0) return Cause::kShort;
  // Nothing moved at all: status 128 with both counts 0 gives kSilent, while status 1 with 9 bytes
  // goes on to kStatus.
  if (run.report.bytes == 0 && run.report.lastFile.bytes == 0) return Cause::kSilent;
  return Cause::kStatus;
}

std::string StopWords(const std::string& stopped) {
  if (stopped == "INT") return "stopped by Ctrl-C";
  if (stopped == "QUIT") return "stopped by Ctrl-\\";
  if (stopped == "HUP") return "stopped: the terminal hung up";
  return "stopped by SIG" + stopped;
}

}  // namespace

std::string Why(const Ending& ending) {
  const line::LrzszOutcome& run = ending.run;
  const std::string limit = std::to_string(ending.limitSeconds);
  const std::string ended = ending.program + " ended with status " + std::to_string(run.status) + " after " +
                            std::to_string(run.seconds) + " s";
  switch (CauseOf(ending)) {
    case Cause::kSignal:
      return StopWords(run.stopped);
    case Cause::kNotStarted:
      return ending.program + " could not be started: " + run.notStarted;
    case Cause::kRefused:
      return ending.program + " refused " + line::ShownText(run.report.refused) + " because " +
             line::RefusedNameReason(run.report.refused) +
             " (lrzsz's \"Security Violation\"); the session ended there: that file and any the remote side was to "
             "send after it did not come";
    case Cause::kLineGone:
      return "the line " + line::ShownText(ending.device) + " disappeared";
    case Cause::kForeignSignal:
      return ending.program + " was ended by " + run.endedBy + ", a signal this driver did not send, after " +
             std::to_string(run.seconds) + " s";
    case Cause::kUnanswered:
      return "the remote side did not answer within " + limit + " s";
    case Cause::kStalled:
      return "the remote side stopped answering for " + limit + " s";
    case Cause::kShort:
      return "a file ended short of its size (was the disk full?)";
    case Cause::kSilent:
      return "the remote side did not answer (" + ended + ")";
    case Cause::kStatus:
      break;
  }
  // Only kStatus gets here; for kSilent lrzsz's last words are dropped.
  if (!run.report.said.empty()) return ended + ", saying: " + line::ShownText(run.report.said);
  return ended;
}

std::string ShortWhy(const Ending& ending) {
  const line::LrzszOutcome& run = ending.run;
  const std::string limit = std::to_string(ending.limitSeconds);
  switch (CauseOf(ending)) {
    case Cause::kSignal:
      return StopWords(run.stopped);
    case Cause::kNotStarted:
      return ending.program + " not started";
    case Cause::kRefused:
      return "name refused";
    case Cause::kLineGone:
      return "line gone";
    case Cause::kForeignSignal:
      return ending.program + " ended by " + run.endedBy;
    // The log does not tell these two apart; Why does, by the limit or by lrzsz's status.
    case Cause::kUnanswered:
    case Cause::kSilent:
      return "no answer";
    case Cause::kStalled:
      return "no answer for " + limit + " s";
    case Cause::kShort:
      return "ended short";
    case Cause::kStatus:
      break;
  }
  return ending.program + " status " + std::to_string(run.status);
}

int FailedStatus() {
  // 0 stands for no stop; lrzsz's own status is not passed on, so its 3 also becomes 1.
  const int sig = line::StopSignal();
  return sig != 0 ? platform::ExitStatusOfSignal(sig) : 1;
}

std::string CountOf(long long files) { return files == 1 ? "1 file" : std::to_string(files) + " files"; }

}  // namespace drivers
