#include "drivers/outcome_words.h"

#include <sys/stat.h>

namespace drivers {

std::string Why(const Ending& ending) {
  const line::RunOutcome& run = ending.run;
  const std::string& stopped = run.stopped;
  if (stopped == "INT") return "stopped by Ctrl-C";
  if (stopped == "QUIT") return "stopped by Ctrl-\\";
  if (stopped == "HUP") return "stopped: the terminal hung up";
  if (!stopped.empty()) return "stopped by SIG" + stopped;
  struct stat info {};
  if (stat(ending.device.c_str(), &info) != 0) return "the line " + ending.device + " disappeared";
  const std::string limit = std::to_string(ending.limitSeconds);
  if (run.verdict == line::Verdict::kUnanswered) return "the remote side did not answer within " + limit + " s";
  if (run.verdict == line::Verdict::kStalled) return "the remote side stopped answering for " + limit + " s";
  if (run.status == 0) return "a file ended short of its size (was the disk full?)";
  const std::string ended = ending.program + " ended with status " + std::to_string(run.status) + " after " +
                            std::to_string(run.seconds) + " s";
  if (run.report.bytes == 0 && run.report.lastFile.bytes == 0) return "the remote side did not answer (" + ended + ")";
  if (!run.report.said.empty()) return ended + ", saying: " + run.report.said;
  return ended;
}

int FailedStatus() {
  const int sig = line::StopSignal();
  return sig != 0 ? 128 + sig : 1;
}

std::string CountOf(long long files) { return files == 1 ? "1 file" : std::to_string(files) + " files"; }

}  // namespace drivers
