// Why a transfer that did not end well ended, as the closing line says it.

#include "drivers/outcome_words.h"

#include <gtest/gtest.h>

#include <string>

namespace drivers {
namespace {

struct WhyCase {
  const char* name;
  std::string stopped;
  line::Verdict verdict;
  int status;
  long long bytes;
  std::string said;
  std::string device;
  std::string why;
  std::string shortWhy;  // for the transfer log
};

TEST(Why, SaysTheStopTheLineTheSilenceOrLrzszsOwnWords) {
  const WhyCase cases[] = {
      {"CtrlC", "INT", line::Verdict::kEnded, 130, 10, "", "/dev/null", "stopped by Ctrl-C", "stopped by Ctrl-C"},
      {"CtrlBackslash", "QUIT", line::Verdict::kEnded, 131, 0, "", "/dev/null", "stopped by Ctrl-\\", "stopped by Ctrl-\\"},
      {"Term", "TERM", line::Verdict::kStalled, 143, 0, "", "/dev/null", "stopped by SIGTERM", "stopped by SIGTERM"},
      {"HangUp", "HUP", line::Verdict::kEnded, 129, 0, "", "/dev/null", "stopped: the terminal hung up", "stopped: the terminal hung up"},
      {"Alarm", "ALRM", line::Verdict::kEnded, 142, 0, "", "/dev/null", "stopped by SIGALRM", "stopped by SIGALRM"},
      {"RealTime", "RTMIN+2", line::Verdict::kEnded, 1, 0, "", "/dev/null", "stopped by SIGRTMIN+2", "stopped by SIGRTMIN+2"},
      {"LineGone", "", line::Verdict::kStalled, 1, 5, "", "/dev/no-such-line", "the line /dev/no-such-line disappeared", "line gone"},
      {"Silent", "", line::Verdict::kUnanswered, 143, 0, "", "/dev/null", "the remote side did not answer within 7 s", "no answer"},
      {"Stalled", "", line::Verdict::kStalled, 143, 9, "", "/dev/null", "the remote side stopped answering for 7 s", "no answer for 7 s"},
      {"ContentButShort", "", line::Verdict::kEnded, 0, 9, "", "/dev/null",
       "a file ended short of its size (was the disk full?)", "ended short"},
      {"NothingMoved", "", line::Verdict::kEnded, 128, 0, "ignored", "/dev/null",
       "the remote side did not answer (sz ended with status 128 after 3 s)", "no answer"},
      {"LrzszSaid", "", line::Verdict::kEnded, 1, 9, "Transfer incomplete", "/dev/null",
       "sz ended with status 1 after 3 s, saying: Transfer incomplete", "sz status 1"},
      {"LrzszSaidNothing", "", line::Verdict::kEnded, 1, 9, "", "/dev/null", "sz ended with status 1 after 3 s", "sz status 1"},
  };
  for (const WhyCase& c : cases) {
    line::LrzszOutcome run;
    run.stopped = c.stopped;
    run.verdict = c.verdict;
    run.status = c.status;
    run.seconds = 3;
    run.report.bytes = c.bytes;
    run.report.said = c.said;
    EXPECT_EQ(Why({run, "sz", c.device, 7}), c.why) << c.name;
    EXPECT_EQ(ShortWhy({run, "sz", c.device, 7}), c.shortWhy) << c.name;
  }
}

// lrzsz that never ran, or that a signal from elsewhere ended: said so, never blamed on the far end
// (both with nothing moved and status 127 or 128 + N, which would read as a silent far end).
TEST(Why, SaysLrzszNotStartedOrEndedFromElsewhere) {
  line::LrzszOutcome notStarted;
  notStarted.status = 127;
  notStarted.notStarted = "/tmp/sz: Exec format error";
  EXPECT_EQ(Why({notStarted, "sz", "/dev/null", 7}), "sz could not be started: /tmp/sz: Exec format error");
  line::LrzszOutcome killed;
  killed.status = 128 + 9;
  killed.seconds = 4;
  killed.endedBy = "SIGKILL";
  EXPECT_EQ(Why({killed, "rz", "/dev/null", 7}), "rz was ended by SIGKILL, a signal this driver did not send, after 4 s");
  // A stop asked for comes first: lrzsz that could not be started then was not asked to be.
  notStarted.stopped = "INT";
  EXPECT_EQ(Why({notStarted, "sz", "/dev/null", 7}), "stopped by Ctrl-C");
}

TEST(CountOf, SaysFileForOne) {
  EXPECT_EQ(CountOf(0), "0 files");
  EXPECT_EQ(CountOf(1), "1 file");
  EXPECT_EQ(CountOf(2), "2 files");
}

}  // namespace
}  // namespace drivers
