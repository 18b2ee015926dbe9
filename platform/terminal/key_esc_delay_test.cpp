// ESCDELAY as the user gives it.

#include "platform/terminal/key_esc_delay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/terminal/key_decoder.h"

namespace platform {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(EscDelay, WholeMillisecondsFromZeroToOneThousand) {
  struct Case {
    const char* text;
    std::int64_t ns;
  } cases[] = {
      {nullptr, kDefaultEscDelayNs}, {"", kDefaultEscDelayNs}, {"0", 0},        {"100", 100 * kMs},
      {"1000", 1000 * kMs},          {"0025", 25 * kMs},       {"00000", 0},        {"000001", 1 * kMs},
  };
  for (const Case& c : cases) {
    std::int64_t ns = kDefaultEscDelayNs;
    std::string whatIsWrong;
    EXPECT_TRUE(ReadEscDelay(c.text, ns, whatIsWrong)) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(ns, c.ns) << (c.text ? c.text : "(unset)");
  }
}

TEST(EscDelay, AnythingElseIsReportedAndChangesNothing) {
  for (const char* text : {"1001", "abc", "-5", "+5", "12ms", " 25", "25 ", "2.5", "99999999999", "00001001"}) {
    std::int64_t ns = 7;
    std::string whatIsWrong;
    EXPECT_FALSE(ReadEscDelay(text, ns, whatIsWrong)) << text;
    EXPECT_EQ(ns, 7) << text;
    EXPECT_EQ(whatIsWrong, std::string("ESCDELAY=") + text +
                               " is not a number of milliseconds from 0 to 1000 (default 25)");
  }
}

}  // namespace
}  // namespace platform
