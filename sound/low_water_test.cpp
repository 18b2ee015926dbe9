// The low-water event's flags.

#include "sound/low_water.h"

#include <gtest/gtest.h>

namespace vkar {
namespace {

void Handler() {}

TEST(LowWater, ArmingSetsTheThresholdOneBelowAndLeavesTheFlags) {
  LowWaterEvent event;
  event.Arm(5, &Handler);
  EXPECT_EQ(event.Threshold, 4);
  EXPECT_EQ(event.Handler, &Handler);
  EXPECT_FALSE(event.Enabled || event.Held || event.Pending || event.Summary);
  // Armed but off: an occurrence is lost.
  EXPECT_FALSE(event.Test(4));
  EXPECT_FALSE(event.Pending);
}

TEST(LowWater, OccursOnlyAtTheThreshold) {
  LowWaterEvent event;
  event.Arm(5, &Handler);
  event.Enable();
  EXPECT_FALSE(event.Test(5));
  EXPECT_FALSE(event.Test(3));
  EXPECT_FALSE(event.Summary);
  EXPECT_TRUE(event.Test(4));
  EXPECT_TRUE(event.Pending);
  EXPECT_TRUE(event.Summary);
}

TEST(LowWater, ServiceHoldsItAndEnablesItAgainAfterwards) {
  LowWaterEvent event;
  event.Arm(5, &Handler);
  event.Enable();
  event.Test(4);
  EXPECT_EQ(event.BeginService(), &Handler);
  EXPECT_TRUE(event.Held);
  EXPECT_FALSE(event.Enabled || event.Pending || event.Summary);
  // Nothing to serve while it is held.
  EXPECT_EQ(event.BeginService(), nullptr);
  // Enabling while held does nothing.
  event.Enable();
  EXPECT_FALSE(event.Enabled);
  // An occurrence while held stays pending, and is served after the handler has returned.
  EXPECT_TRUE(event.Test(4));
  EXPECT_FALSE(event.Summary);
  event.EndService();
  EXPECT_TRUE(event.Enabled && event.Pending && event.Summary);
  EXPECT_FALSE(event.Held);
  EXPECT_EQ(event.BeginService(), &Handler);
}

TEST(LowWater, NoHandlerNothingToServe) {
  LowWaterEvent event;
  event.Arm(5, nullptr);
  event.Enable();
  event.Test(4);
  EXPECT_TRUE(event.Summary);
  EXPECT_EQ(event.BeginService(), nullptr);
  EXPECT_TRUE(event.Pending);
}

TEST(LowWater, DisableForgetsEverything) {
  LowWaterEvent event;
  event.Arm(5, &Handler);
  event.Enable();
  event.Test(4);
  event.BeginService();
  event.Disable();
  EXPECT_FALSE(event.Enabled || event.Held || event.Pending || event.Summary);
  EXPECT_EQ(event.Handler, nullptr);
  // Switched off during its own handler: not enabled again when the handler returns.
  event.EndService();
  EXPECT_FALSE(event.Enabled);
}

TEST(LowWater, ThresholdWrapsInSixteenBits) {
  LowWaterEvent event;
  event.Arm(-32768, &Handler);
  EXPECT_EQ(event.Threshold, 32767);
  event.Arm(0, &Handler);
  EXPECT_EQ(event.Threshold, -1);
}

}  // namespace
}  // namespace vkar
