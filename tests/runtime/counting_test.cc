#include "runtime/counting.h"

#include <gtest/gtest.h>

#include <limits>

#include "runtime/run_error.h"

namespace kelpix::runtime {
namespace {

TEST(RoundToInteger, NearestWithHalvesToEven) {
  struct Case {
    float value;
    int rounded;
  };
  const Case cases[] = {
      {0.0f, 0},           {0.5f, 0},         {1.5f, 2},         {2.5f, 2},
      {3.5f, 4},           {-2.5f, -2},       {-0.5f, 0},        {-1.5f, -2},
      {0.49999997f, 0},    {0.50000006f, 1},  {2.4f, 2},         {2.6f, 3},
      {-2.6f, -3},         {32767.0f, 32767}, {32766.5f, 32766}, {-32768.0f, -32768},
      {-32768.5f, -32768}, {1000.0f, 1000},   {7.0f, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_integer(c.value), c.rounded) << c.value;
}

TEST(RoundToInteger, OverflowOutsideTheIntegerRange) {
  for (float value :
       {32768.0f, 32767.5f, -32769.0f, -32768.51f, 1e10f, -1e30f,
        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    try {
      round_to_integer(value);
      ADD_FAILURE() << value << " gave no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, kOverflow) << value;
    }
  }
}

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
