#include "runtime/counted_number_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "runtime/counting.h"
#include "runtime/number_text.h"
#include "runtime/text.h"

namespace kelpix::runtime {
namespace {

std::string general_text(float value) {
  char buffer[16];
  return std::string(trim_start(trim_end(number_text_into(value, buffer))));
}

// Every value a counter takes, from 0 through the exponent form at 10000000
// to 16777216 and past it, where counting stops and the value stays: each
// text as the general number text makes it, which for these values is a
// blank and the text. The loop stays plain (one comparison of bytes per
// value, one check at the end) so that it is quick in every build; the first
// value that differs is the one reported.
TEST(CountedNumberText, CountingMatchesTheNumberTextOnEveryValue) {
  CountedNumberText counted;
  constexpr float kWhereCountingStops = 16777216.0f;
  float value = 0.0f;
  float first_different = -1.0f;
  char buffer[16];
  for (int step = 0; step <= 16777216 + 3; ++step) {
    const std::string_view text = counted.text_of(value);
    const std::string_view general = number_text_into(value, buffer);
    if ((general.size() != text.size() + 1 || general[0] != ' ' ||
         std::memcmp(general.data() + 1, text.data(), text.size()) != 0) &&
        first_different < 0.0f) {
      first_different = value;
    }
    value = count_up(value);
  }
  EXPECT_EQ(value, kWhereCountingStops);
  EXPECT_EQ(first_different, -1.0f) << "general text there: " << general_text(first_different);
}

// Values that do not follow the last by 1, each after the one before it in
// the table, and counting on from them.
TEST(CountedNumberText, JumpsGiveTheGeneralText) {
  const float values[] = {
      5.0f,
      5.0f,
      6.0f,
      1000.0f,
      1001.0f,
      -1.0f,
      0.0f,
      1.0f,
      -0.0f,
      1.0f,
      0.5f,
      1.5f,
      2.5f,
      2.0f,
      3.0f,
      99.0f,
      100.0f,
      98.0f,
      99.0f,
      9999998.0f,
      9999999.0f,
      10000000.0f,
      10000001.0f,
      16777215.0f,
      16777216.0f,
      16777216.0f,
      123.0f,
      124.0f,
      -5.0f,
      -4.0f,
      -3.0f,
      1e-8f,
      1e8f,
      1e8f + 8.0f,
      9999999.5f,
      10000000.5f,
      99999984.0f,
      99999992.0f,
      1e8f,
      99999992.0f,
      12345675.0f,
      12345674.0f,
      12345675.0f,
      12345684.0f,
      12345685.0f,
      42.0f,
      std::numeric_limits<float>::quiet_NaN(),
      43.0f,
      std::numeric_limits<float>::infinity(),
      44.0f,
      45.0f,
  };
  CountedNumberText counted;
  for (float value : values) {
    EXPECT_EQ(std::string(counted.text_of(value)), general_text(value)) << "value " << value;
  }
}

// From any whole number below 10000000 the count goes on in place across
// the next power of ten, and the same value asked twice is the same text.
TEST(CountedNumberText, CountsOnAfterAJumpAndRepeats) {
  const float starts[] = {0.0f, 8.0f, 95.0f, 998.0f, 99990.0f, 999995.0f, 9999990.0f};
  for (float start : starts) {
    CountedNumberText counted;
    for (float value = start; value < start + 15.0f; value = count_up(value)) {
      EXPECT_EQ(std::string(counted.text_of(value)), general_text(value)) << "value " << value;
      EXPECT_EQ(std::string(counted.text_of(value)), general_text(value)) << "value " << value;
    }
  }
}

}  // namespace
}  // namespace kelpix::runtime
