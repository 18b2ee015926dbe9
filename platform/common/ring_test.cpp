#include "platform/common/ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

// Drains the ring, oldest first.
template <typename T, std::size_t N>
std::vector<T> Drain(Ring<T, N>& ring) {
  std::vector<T> out;
  T item{};
  while (ring.Pop(item)) out.push_back(item);
  return out;
}

TEST(Ring, EmptyPopsNothingAndLeavesTheItemAlone) {
  Ring<int, 3> ring;
  EXPECT_TRUE(ring.Empty());
  EXPECT_FALSE(ring.Full());
  EXPECT_EQ(ring.Size(), 0u);
  EXPECT_EQ(ring.Room(), 3u);
  int item = 42;
  EXPECT_FALSE(ring.Pop(item));
  EXPECT_EQ(item, 42);
}

TEST(Ring, FullRefusesAndKeepsWhatItHeld) {
  Ring<int, 3> ring;
  EXPECT_TRUE(ring.Push(1));
  EXPECT_TRUE(ring.Push(2));
  EXPECT_TRUE(ring.Push(3));
  EXPECT_TRUE(ring.Full());
  EXPECT_EQ(ring.Room(), 0u);
  EXPECT_FALSE(ring.Push(4));
  EXPECT_EQ(ring.Size(), 3u);
  EXPECT_EQ(Drain(ring), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(ring.Empty());
}

// Pushing and popping in turn carries the oldest item round the end of the storage many times;
// the order and the counts hold across every wrap.
TEST(Ring, KeepsOrderAcrossWrapAround) {
  Ring<int, 4> ring;
  int next = 0;
  int expected = 0;
  for (int round = 0; round < 10; ++round) {
    while (ring.Size() < 3) ASSERT_TRUE(ring.Push(next++));
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(ring.Front(), expected);
      int item = -1;
      ASSERT_TRUE(ring.Pop(item));
      EXPECT_EQ(item, expected++);
    }
    EXPECT_EQ(ring.Size(), 1u);
    EXPECT_EQ(ring.Room(), 3u);
  }
  // Filled to the brim after wrapping: all four come back in order.
  while (!ring.Full()) ASSERT_TRUE(ring.Push(next++));
  EXPECT_FALSE(ring.Push(next));
  const std::vector<int> rest = Drain(ring);
  ASSERT_EQ(rest.size(), 4u);
  for (int item : rest) EXPECT_EQ(item, expected++);
}

}  // namespace
}  // namespace platform
