// The low-water event's flags.

#include "sound/low_water.h"

#include <gtest/gtest.h>

namespace vkar {
namespace {

void Handler() {}

TEST(LowWater, ArmingSetsTheThresholdOneBelowAndLeavesTheFlags) {
  LowWaterEvent event;
  event.Arm(5, &Handler);
  EXPECT_EQ(event.threshold, 4);
  EXPECT_EQ(event.handler, &Handler);
  EXPECT_FALSE(event.enabled || event.held || event.pending || event.summary);
  // Armed but off: an occurrence is lost.
  EXPECT_FALSE(event.Test(4));
  EXPECT_FALSE(event.pending);
}

TEST(LowWater, OccursOnlyAtTheThreshold) {
  LowWaterEvent event;
  event.Arm(5, &Handler);
  event.Enable();
  EXPECT_FALSE(event.Test(5));
  EXPECT_FALSE(event.Test(3));
  EXPECT_FALSE(event.summary);
  EXPECT_TRUE(event.Test(4));
  EXPECT_TRUE(event.pending);
  EXPECT_TRUE(event.summary);
}

TEST(LowWater, ServiceHoldsItAndEnablesItAgainAfterwards) {
  LowWaterEvent event;
  event.Arm(5, &Handler);
  event.Enable();
  event.Test(4);
  EXPECT_EQ(event.BeginService(), &Handler);
  EXPECT_TRUE(event.held);
  EXPECT_FALSE(event.enabled || event.pending || event.summary);
  // Nothing to serve while it is held.
  EXPECT_EQ(event.BeginService(), nullptr);
  // Enabling while held does nothing.
  event.Enable();
  EXPECT_FALSE(event.enabled);
  // An occurrence while held stays pending, and is served after the handler has returned.
  EXPECT_TRUE(event.Test(4));
  EXPECT_FALSE(event.summary);
  event.EndService();
  EXPECT_TRUE(event.enabled && event.pending && event.summary);
  EXPECT_FALSE(event.held);
  EXPECT_EQ(event.BeginService(), &Handler);
}

TEST(LowWater, NoHandlerNothingToServe) {
  LowWaterEvent event;
  event.Arm(5, nullptr);
  event.Enable();
  event.Test(4);
  EXPECT_TRUE(event.summary);
  EXPECT_EQ(event.BeginService(), nullptr);
  EXPECT_TRUE(event.pending);
}

TEST(LowWater, DisableForgetsEverything) {
  LowWaterEvent event;
  event.Arm(5, &Handler);
  event.Enable();
  event.Test(4);
  event.BeginService();
  event.Disable();
  EXPECT_FALSE(event.enabled || event.held || event.pending || event.summary);
  EXPECT_EQ(event.handler, nullptr);
  // Switched off during its own handler: not enabled again when the handler returns.
  event.EndService();
  EXPECT_FALSE(event.enabled);
}

TEST(LowWater, ThresholdWrapsInSixteenBits) {
  LowWaterEvent event;
  event.Arm(-32768, &Handler);
  EXPECT_EQ(event.threshold, 32767);
  event.Arm(0, &Handler);
  EXPECT_EQ(event.threshold, -1);
}

}  // namespace
}  // namespace vkar
