#include "transfer/failed_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "errors/error_numbers.h"

namespace vkar {
namespace {

TEST(FailedRunTextTest, SaysHowTheProgramEnded) {
  struct Case {
    platform::RunOutcome outcome;
    const char* text;
  };
  const Case cases[] = {
      {{0, 1, 0}, "The transfer program ended with status 1 -- press any key"},
      {{0, 127, 0}, "The transfer program ended with status 127 -- press any key"},
      {{0, 255, 0}, "The transfer program ended with status 255 -- press any key"},
      {{0, 0, SIGTERM}, "The transfer program was stopped by signal SIGTERM -- press any key"},
      {{0, 0, SIGHUP}, "The transfer program was stopped by signal SIGHUP -- press any key"},
      {{0, 0, SIGSEGV}, "The transfer program was stopped by signal SIGSEGV -- press any key"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.outcome.Failed()) << c.text;
    EXPECT_EQ(FailedRunText(c.outcome), c.text);
  }
  EXPECT_FALSE((platform::RunOutcome{0, 0, 0}).Failed());
  EXPECT_FALSE((platform::RunOutcome{kFileNotFound, 0, 0}).Failed()) << "not started is an error, not a failed run";
}

}  // namespace
}  // namespace vkar
