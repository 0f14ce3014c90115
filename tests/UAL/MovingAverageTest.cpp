#include <gtest/gtest.h>

#include "UAL/MovingAverage.h"

namespace {

uint32_t gNow = 0;
uint32_t FakeTick() { return gNow; }

class MovingAverageTest : public ::testing::Test {
 protected:
  // The clock is set before the average is made: its window starts at 1000.
  const uint32_t start = (gNow = 1000);
  CMovingAverage avg{100, 10000, &FakeTick};
};

TEST_F(MovingAverageTest, FullWindowAverage) {
  EXPECT_EQ(avg.GetAverage(8), 0u);  // no buckets yet
  for (uint32_t i = 0; i < 100; ++i) {
    gNow = 1000 + i * 100;
    EXPECT_EQ(avg.AddData(1250), 1);
  }
  EXPECT_EQ(avg.BucketCount(), 100u);
  EXPECT_EQ(avg.Total(), 125000u);
  EXPECT_EQ(avg.GetAverage(8), 96u);  // (8 * 100 / 100) * (125000 / 10000)

  // The window slides: one bucket later the oldest one is gone.
  gNow = 1000 + 100 * 100;
  avg.AddData(50);
  EXPECT_EQ(avg.BucketCount(), 100u);
  EXPECT_EQ(avg.Total(), 125000u - 1250u + 50u);
}

TEST_F(MovingAverageTest, GapOfTwoWindowsStartsAfresh) {
  avg.AddData(500);
  gNow += 5000;
  avg.AddData(500);
  gNow = 1000 + 20000;
  avg.AddData(7);
  EXPECT_EQ(avg.BucketCount(), 1u);
  EXPECT_EQ(avg.Total(), 7u);
  gNow += 50;  // the same bucket
  avg.AddData(3);
  EXPECT_EQ(avg.BucketCount(), 1u);
  EXPECT_EQ(avg.Total(), 10u);
}

TEST_F(MovingAverageTest, GapBetweenOneAndTwoWindowsKeepsAtMostNBuckets) {
  avg.AddData(500);
  gNow += 100;
  avg.AddData(500);
  ASSERT_EQ(avg.BucketCount(), 2u);
  gNow = 1000 + 15000;  // between W and 2W after the start, with only two buckets held
  avg.AddData(40);
  EXPECT_EQ(avg.BucketCount(), 100u);
  EXPECT_EQ(avg.Total(), 40u);  // both old buckets lay outside the window
  gNow += 30;
  avg.AddData(2);
  EXPECT_EQ(avg.BucketCount(), 100u);
  EXPECT_EQ(avg.Total(), 42u);
  gNow += 100;  // next bucket: the oldest (empty) one leaves
  avg.AddData(1);
  EXPECT_EQ(avg.BucketCount(), 100u);
  EXPECT_EQ(avg.Total(), 43u);
}

TEST_F(MovingAverageTest, ResetWithDelayIgnoresEarlierData) {
  avg.AddData(100);
  avg.Reset(500);
  EXPECT_EQ(avg.BucketCount(), 0u);
  gNow += 499;
  avg.AddData(100);  // before the new window start
  EXPECT_EQ(avg.Total(), 0u);
  gNow += 1;  // the start moment itself counts
  avg.AddData(100);
  avg.AddData(100);  // twice in the same millisecond: both kept
  EXPECT_EQ(avg.Total(), 200u);
  EXPECT_EQ(avg.BucketCount(), 1u);
}

TEST(MovingAverage, TickWrap) {
  gNow = 0xffffff00u;
  CMovingAverage avg(100, 10000, &FakeTick);
  avg.AddData(10);
  gNow = 0x100;  // 512 ms later, across the wrap
  avg.AddData(10);
  EXPECT_EQ(avg.Total(), 20u);
  EXPECT_EQ(avg.BucketCount(), 6u);
}

TEST(MovingAverage, DegenerateSizesDoNothing) {
  CMovingAverage none(0, 10000, &FakeTick);
  EXPECT_EQ(none.AddData(5), 1);
  EXPECT_EQ(none.GetAverage(8), 0u);
  CMovingAverage noWindow(10, 0, &FakeTick);
  EXPECT_EQ(noWindow.AddData(5), 1);
  EXPECT_EQ(noWindow.GetAverage(8), 0u);
}

}  // namespace
