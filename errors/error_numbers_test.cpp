#include "errors/error_numbers.h"

#include <gtest/gtest.h>

#include <set>

namespace vkar {
namespace {

// The numbers are what the error notice and the fatal report show, and what a user reports: the
// code and the tests speak of them by name only, so here each name is held to its number.
TEST(ErrorNumbersTest, EachNameIsTheNumberTheUserReadsAndNoTwoShareOne) {
  struct Case {
    int named;
    int shown;
  };
  const Case cases[] = {
      {kOutOfRange, 5},     {kOverflow, 6},      {kOutOfMemory, 7},     {kOtherRefusal, 51},
      {kFileNotFound, 53},  {kDeviceFailure, 57}, {kDiskFull, 61},      {kInputPastEnd, 62},
      {kTooManyFiles, 67},  {kWriteProtected, 70}, {kAccessDenied, 75}, {kPathNotFound, 76},
  };
  std::set<int> seen;
  for (const Case& c : cases) {
    EXPECT_EQ(c.named, c.shown);
    EXPECT_TRUE(seen.insert(c.named).second) << c.named << " has two names";
  }
}

}  // namespace
}  // namespace vkar
