/*
 * Checks that a deadline is start plus wait, that a negative wait yields the start, and that an
 * overflowing sum stops at the largest time point.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

TEST(Clock, DeadlineAfterSaturatesInsteadOfOverflowing) {
  const Clock::TimePoint from = Clock::TimePoint{} + 1h;
  EXPECT_EQ(Clock::deadlineAfter(from, 250ms), from + 250ms);
  EXPECT_EQ(Clock::deadlineAfter(from, -1ms), from);
  EXPECT_EQ(Clock::deadlineAfter(from, std::chrono::milliseconds::max()), Clock::TimePoint::max());
}

}  // namespace
}  // namespace tessaly
