#include "runtime/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kelpix::runtime {
namespace {

constexpr int kSignificantDigits = 7;
constexpr std::uint32_t kSevenDigitLimit = 10'000'000;

// A value rounded to seven significant digits: digits times ten to the
// exponent, the digits a whole number without trailing zeros (0 for zero).
struct Rounded {
  std::uint32_t digits;
  int exponent;
};

Rounded without_trailing_zeros(Rounded rounded) {
  while (rounded.digits != 0 && rounded.digits % 10 == 0) {
    rounded.digits /= 10;
    ++rounded.exponent;
  }
  return rounded;
}

// `leading` holds the seven leading digits of a longer number and
// `first_dropped` the digit right after them. A half and more rounds up in
// magnitude, so that digit alone decides, whatever follows it.
Rounded round_up_on_half(std::uint32_t leading, int exponent, int first_dropped) {
  if (first_dropped >= 5) ++leading;
  if (leading == kSevenDigitLimit) {
    leading /= 10;
    ++exponent;
  }
  return without_trailing_zeros({leading, exponent});
}

// A whole number of eight digits or more.
Rounded round_whole_number(std::uint64_t value) {
  // Below 100000000 (the counters stop at 16777216) one digit goes.
  if (value < 10 * std::uint64_t{kSevenDigitLimit}) {
    const auto narrow = static_cast<std::uint32_t>(value);
    return round_up_on_half(narrow / 10, 1, static_cast<int>(narrow % 10));
  }
  std::uint64_t divisor = 100;
  int exponent = 2;
  while (value / divisor >= kSevenDigitLimit) {
    divisor *= 10;
    ++exponent;
  }
  const std::uint64_t rest = value % divisor;
  const int first_dropped = static_cast<int>(rest / (divisor / 10));
  return round_up_on_half(static_cast<std::uint32_t>(value / divisor), exponent, first_dropped);
}

// A whole number of up to 384 bits, enough for every float's exact decimal
// expansion: m * 5^149 with m below 2^24, or m * 2^104.
class BigNumber {
 public:
  explicit BigNumber(std::uint32_t value) { limbs_[0] = value; }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t index = 0; index < used_; ++index) {
      const std::uint64_t product = std::uint64_t{limbs_[index]} * factor + carry;
      limbs_[index] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[used_++] = static_cast<std::uint32_t>(carry);
  }

  // Divides by `divisor` and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t index = used_; index-- > 0;) {
      const std::uint64_t part = (remainder << 32) | limbs_[index];
      limbs_[index] = static_cast<std::uint32_t>(part / divisor);
      remainder = part % divisor;
    }
    while (used_ > 1 && limbs_[used_ - 1] == 0) --used_;
    return static_cast<std::uint32_t>(remainder);
  }

  bool is_zero() const { return used_ == 1 && limbs_[0] == 0; }

 private:
  std::array<std::uint32_t, 12> limbs_{};
  std::size_t used_ = 1;
};

// The exact decimal digits of a finite, non-zero magnitude: the digits of a
// whole number B with value = B * 10^exponent.
struct ExactDecimal {
  std::array<char, 128> digits;
  int count;
  int exponent;
};

ExactDecimal exact_decimal(double magnitude) {
  int binary_exponent = 0;
  const double fraction = std::frexp(magnitude, &binary_exponent);
  // A float's significand has 24 bits, so this is a whole number. Dropping its
  // trailing zero bits keeps the exponent at -149 or above for the smallest
  // floats, which frexp reports as though they had 24 bits.
  auto significand = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
  binary_exponent -= 24;
  while (significand % 2 == 0 && binary_exponent < 0) {
    significand /= 2;
    ++binary_exponent;
  }
  BigNumber number(significand);
  ExactDecimal result{};
  if (binary_exponent >= 0) {
    for (int step = 0; step < binary_exponent; ++step) number.multiply(2);
  } else {
    // m / 2^k = m * 5^k / 10^k.
    for (int step = 0; step < -binary_exponent; ++step) number.multiply(5);
    result.exponent = binary_exponent;
  }
  std::array<char, 128> reversed{};
  int count = 0;
  while (!number.is_zero()) {
    std::uint32_t group = number.divide(1'000'000'000);
    for (int place = 0; place < 9; ++place) {
      reversed[count++] = static_cast<char>('0' + group % 10);
      group /= 10;
    }
  }
  while (count > 1 && reversed[count - 1] == '0') --count;
  for (int index = 0; index < count; ++index) result.digits[index] = reversed[count - 1 - index];
  result.count = count;
  return result;
}

Rounded round_exactly(double magnitude) {
  const ExactDecimal exact = exact_decimal(magnitude);
  std::uint32_t leading = 0;
  const int kept = std::min(exact.count, kSignificantDigits);
  for (int index = 0; index < kept; ++index) leading = leading * 10 + (exact.digits[index] - '0');
  if (exact.count <= kSignificantDigits) return without_trailing_zeros({leading, exact.exponent});
  return round_up_on_half(leading, exact.exponent + exact.count - kSignificantDigits,
                          exact.digits[kSignificantDigits] - '0');
}

int digit_count(std::uint32_t value) {
  int count = 1;
  for (std::uint32_t limit = 10; count < 10 && value >= limit; limit *= 10) ++count;
  return count;
}

// Two digits at a time from a table, written from the end backwards.
char* write_digits(std::uint32_t value, char* out) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* const end = out + digit_count(value);
  char* at = end;
  while (value >= 100) {
    const std::uint32_t pair = (value % 100) * 2;
    value /= 100;
    *--at = kPairs[pair + 1];
    *--at = kPairs[pair];
  }
  if (value >= 10) {
    *--at = kPairs[value * 2 + 1];
    *--at = kPairs[value * 2];
  } else {
    *--at = static_cast<char>('0' + value);
  }
  return end;
}

char* write_repeated(char byte, int count, char* out) {
  for (int index = 0; index < count; ++index) *out++ = byte;
  return out;
}

char* write_rounded(Rounded rounded, char* out) {
  char digits[8];
  const int count = static_cast<int>(write_digits(rounded.digits, digits) - digits);
  const int e = rounded.exponent;
  const int point = e + count;  // places before the decimal point
  if (e >= -7 && e <= 7 && point <= kSignificantDigits) {
    if (e >= 0) {
      out = std::copy(digits, digits + count, out);
      return write_repeated('0', e, out);
    }
    if (point >= 1) {
      out = std::copy(digits, digits + point, out);
      *out++ = '.';
      return std::copy(digits + point, digits + count, out);
    }
    *out++ = '.';
    out = write_repeated('0', -point, out);
    return std::copy(digits, digits + count, out);
  }
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    out = std::copy(digits + 1, digits + count, out);
  }
  *out++ = 'E';
  const int power = point - 1;
  *out++ = power >= 0 ? '+' : '-';
  const int magnitude = power >= 0 ? power : -power;
  if (magnitude < 10) *out++ = '0';
  return write_digits(static_cast<std::uint32_t>(magnitude), out);
}

}  // namespace

std::string_view number_text_into(float value, char (&buffer)[16]) {
  char* out = buffer;
  *out++ = std::signbit(value) && value != 0.0f ? '-' : ' ';
  const float magnitude = std::fabs(value);
  // The per-line case: a whole number below 10000000 is its own digits.
  if (magnitude < 1e7f) {
    const auto whole = static_cast<std::uint32_t>(magnitude);
    if (static_cast<float>(whole) == magnitude) {
      out = write_digits(whole, out);
      return {buffer, static_cast<std::size_t>(out - buffer)};
    }
  }
  if (magnitude >= 1e7f && magnitude < 18446744073709551616.0f) {
    // Every float from 2^23 on is a whole number. Line numbers from 10000000
    // on come here, so this is tested first; a NaN or an infinity fails it.
    out = write_rounded(round_whole_number(static_cast<std::uint64_t>(magnitude)), out);
  } else if (std::isnan(value) || std::isinf(value)) {
    // Counting and the program's arithmetic never make these.
    out = std::copy_n(std::isnan(value) ? "NAN" : "INF", 3, out);
  } else {
    out = write_rounded(round_exactly(magnitude), out);
  }
  return {buffer, static_cast<std::size_t>(out - buffer)};
}

std::string number_text(float value) {
  char buffer[16];
  return std::string(number_text_into(value, buffer));
}

}  // namespace kelpix::runtime
