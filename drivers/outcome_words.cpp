#include "drivers/outcome_words.h"

#include <sys/stat.h>

#include "drivers/line/received_files.h"
#include "drivers/line/shown_text.h"

namespace drivers {

std::string Why(const Ending& ending) {
  const line::RunOutcome& run = ending.run;
  const std::string& stopped = run.stopped;
  if (stopped == "INT") return "stopped by Ctrl-C";
  if (stopped == "QUIT") return "stopped by Ctrl-\\";
  if (stopped == "HUP") return "stopped: the terminal hung up";
  if (!stopped.empty()) return "stopped by SIG" + stopped;
  if (!run.notStarted.empty()) return ending.program + " could not be started: " + run.notStarted;
  if (!run.report.refused.empty())
    return ending.program + " refused " + line::ShownText(run.report.refused) + " because " +
           line::RefusedNameReason(run.report.refused) +
           " (lrzsz's \"Security Violation\"); the session ended there: that file and any the remote side was to "
           "send after it did not come";
  struct stat info {};
  if (stat(ending.device.c_str(), &info) != 0) return "the line " + line::ShownText(ending.device) + " disappeared";
  if (!run.endedBy.empty())
    return ending.program + " was ended by SIG" + run.endedBy + ", a signal this driver did not send, after " +
           std::to_string(run.seconds) + " s";
  const std::string limit = std::to_string(ending.limitSeconds);
  if (run.verdict == line::Verdict::kUnanswered) return "the remote side did not answer within " + limit + " s";
  if (run.verdict == line::Verdict::kStalled) return "the remote side stopped answering for " + limit + " s";
  if (run.status == 0) return "a file ended short of its size (was the disk full?)";
  const std::string ended = ending.program + " ended with status " + std::to_string(run.status) + " after " +
                            std::to_string(run.seconds) + " s";
  if (run.report.bytes == 0 && run.report.lastFile.bytes == 0) return "the remote side did not answer (" + ended + ")";
  if (!run.report.said.empty()) return ended + ", saying: " + line::ShownText(run.report.said);
  return ended;
}

int FailedStatus() {
  const int sig = line::StopSignal();
  return sig != 0 ? 128 + sig : 1;
}

std::string CountOf(long long files) { return files == 1 ? "1 file" : std::to_string(files) + " files"; }

}  // namespace drivers
