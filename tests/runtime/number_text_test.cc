/*
 * Checks the text made from a float: a blank or minus sign, at most seven significant digits, and
 * either plain or E notation. A table of fixed examples comes first. The later tests mostly
 * compare number_text with reference_number_text, which works from the exact decimal digits
 * printed by the C library. They feed both with random bit patterns, neighbours of rounding ties
 * and large whole numbers, and a mismatch stops the test and shows the value.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace kelpix::runtime {
namespace {

// The table covers both limits of plain notation. .0000001 needs seven places and stays plain,
// while 1.2E-07 would need eight. 10000005 has eight digits, so its final 5 rounds the seventh up
// and gives 1.000001E+07. The literal 9999999.5f is already 10000000 as a float, since floats of
// that size are whole numbers.
TEST(NumberText, Examples) {
  struct Case {
    float value;
    std::string text;
  };
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {1.0f, " 1"},
      {10.0f, " 10"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {10000005.0f, " 1.000001E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {0.5f, " .5"},
      {1.5f, " 1.5"},
      {-0.25f, "-.25"},
      {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"},
      {-7.0f, "-7"},
      {100.0f, " 100"},
      {1000000.0f, " 1000000"},
      {123.456f, " 123.456"},
      {0.1f, " .1"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {9999999.5f, " 1E+07"},
      {0.001f, " .001"},
      {1e-8f, " 1E-08"},
      {1e8f, " 1E+08"},
      {1e10f, " 1E+10"},
      {-123456789.0f, "-1.234568E+08"},
      {3.4028235e38f, " 3.402823E+38"},
      {1.17549435e-38f, " 1.175494E-38"},
      {1.4e-45f, " 1.401298E-45"},
      {12345.67f, " 12345.67"},
      {1234567.5f, " 1234568"},  // a half rounds away from zero
      {-1234567.5f, "-1234568"},
      {1234566.5f, " 1234567"},
      {0.00001f, " .00001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.value), c.text) << std::hexfloat << c.value;
  }
}

// The longest text has 13 characters, as in "-1.234567E-30", so 16 are enough. Each result is
// compared before the next call writes to the same buffer.
TEST(NumberText, IntoTheCallersBuffer) {
  char buffer[16];
  EXPECT_EQ(number_text_into(42.0f, buffer), " 42");
  EXPECT_EQ(number_text_into(-1.234567e-30f, buffer), "-1.234567E-30");
  EXPECT_EQ(number_text_into(16777216.0f, buffer), " 1.677722E+07");
}

// An independent way to the same text: the C library prints a double's exact
// binary value when asked for enough digits (a float needs at most 112).
std::string reference_number_text(float value) {
  // Minus zero has its sign bit set but equals 0.0f, so it takes the blank and gives " 0".
  std::string text = std::signbit(value) && value != 0.0f ? "-" : " ";
  if (value == 0.0f) return text + "0";
  char exact[256];
  std::snprintf(exact, sizeof exact, "%.130e", std::fabs(static_cast<double>(value)));
  // Leaves out the point at exact[1], which makes digits one run of 131 decimal digits.
  std::string digits = std::string(1, exact[0]) + std::string(exact + 2, 130);
  const int exponent_of_first = std::atoi(std::strchr(exact, 'e') + 1);
  // Seven digits, a half and more going up.
  std::string kept = digits.substr(0, 7);
  int power = exponent_of_first;  // of the first kept digit
  // Looking at the eighth digit alone is enough because the digits are exact: 5 or more there
  // means that the rest is at least a half.
  if (digits[7] >= '5') {
    int index = 6;
    while (index >= 0 && kept[index] == '9') kept[index--] = '0';
    // All seven digits were nines and the carry ran off the front: 9999999 followed by 6 becomes
    // 1000000 with the power one higher.
    if (index < 0) {
      kept = "1000000";
      ++power;
    } else {
      ++kept[index];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  const int n = static_cast<int>(kept.size());
  // The value is kept times ten to the power e. For 123.456, kept is 123456, n is 6 and power is
  // 2, so e is -3.
  const int e = power - n + 1;
  // Plain notation needs a last digit no further than seven places after the point and at most
  // seven digits before it. For 10000000, e + n is 7 + 1 = 8, so it takes the exponent.
  if (e >= -7 && e <= 7 && e + n <= 7) {
    if (e >= 0) return text + kept + std::string(e, '0');
    // For 12345.67, e is -2 and e + n is 5, which puts the point after five digits. For .001, e +
    // n is -2, so the line below puts two zeros before the 1.
    if (e + n >= 1) return text + kept.substr(0, e + n) + "." + kept.substr(e + n);
    return text + "." + std::string(-(e + n), '0') + kept;
  }
  text += kept.substr(0, 1);
  if (n > 1) text += "." + kept.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", power >= 0 ? '+' : '-', std::abs(power));
  return text + exponent;
}

TEST(NumberText, MatchesTheExactValueForRandomFloats) {
  std::mt19937 random(20261222);
  int compared = 0;
  while (compared < 200000) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    // Infinities and NaNs are passed over without being counted, so 200000 finite values are
    // compared. The fixed seed repeats the same ones in each run.
    if (!std::isfinite(value)) continue;
    ++compared;
    ASSERT_EQ(number_text(value), reference_number_text(value)) << std::hexfloat << value;
  }
}

TEST(NumberText, MatchesTheExactValueNearTiesAndPowersOfTen) {
  // Values within a few steps of every seven-digit half and of powers of ten,
  // where a rounding fault would show.
  for (int power = -45; power <= 38; ++power) {
    for (double lead : {1.0, 1.0000005, 9.9999995, 5.0, 1.2345675}) {
      float value = static_cast<float>(lead * std::pow(10.0, power));
      // Six steps down and then twelve comparisons on the way up cover the value itself, six
      // neighbours below it and five above.
      for (int step = 0; step < 6; ++step) value = std::nextafter(value, 0.0f);
      for (int step = 0; step < 12; ++step) {
        if (!std::isfinite(value)) break;
        ASSERT_EQ(number_text(value), reference_number_text(value)) << std::hexfloat << value;
        value = std::nextafter(value, std::numeric_limits<float>::infinity());
      }
    }
  }
}

TEST(NumberText, EveryWholeNumberIsItsDigitsBelowTenMillion) {
  // Takes each number up to a million and every seventh after that. All lie below 16777216, up to
  // which a float holds whole numbers exactly.
  for (std::uint32_t whole = 0; whole < 10'000'000; whole += (whole < 1'000'000 ? 1 : 7)) {
    const float value = static_cast<float>(whole);
    ASSERT_EQ(number_text(value), " " + std::to_string(whole));
  }
}

TEST(NumberText, WholeNumbersFromTenMillionMatchTheExactValue) {
  // These numbers have eight digits and must be rounded to seven. A step of 13 brings every last
  // digit in turn.
  for (std::uint32_t whole = 10'000'000; whole <= 16'777'216; whole += 13) {
    const float value = static_cast<float>(whole);
    ASSERT_EQ(number_text(value), reference_number_text(value)) << whole;
  }
  // Three of these lie at the edges of 64-bit integers: 2 to the power 64, the float just below
  // it, and 2 to the power 63.
  for (float value : {16777216.0f, 9.9999998e9f, 1.8446744e19f, 1.8446743e19f, 9.2233720e18f}) {
    EXPECT_EQ(number_text(value), reference_number_text(value)) << value;
  }
}

}  // namespace
}  // namespace kelpix::runtime
