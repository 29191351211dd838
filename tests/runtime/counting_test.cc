/*
 * Counts a float up by ones, from 0 and across 16777216, where it stays because a float cannot
 * hold 16777217.
 */
#include "runtime/counting.h"

#include <gtest/gtest.h>

namespace kelpix::runtime {
namespace {

TEST(CountUp, ExactUpTo16777216WhereItStops) {
  float counter = 0.0f;
  for (int step = 0; step < 1000; ++step) counter = count_up(counter);
  EXPECT_EQ(counter, 1000.0f);
  counter = 16777215.0f;
  counter = count_up(counter);
  EXPECT_EQ(counter, 16777216.0f);
  counter = count_up(counter);
  EXPECT_EQ(counter, 16777216.0f);
}

}  // namespace
}  // namespace kelpix::runtime
