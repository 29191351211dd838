#include "runtime/counted_number_text.h"

#include <algorithm>

#include "runtime/number_text.h"
#include "runtime/text.h"

namespace kelpix::runtime {

// The last digits that are 9 become 0 and the one before them goes up; at
// 10, 100, ... there is none before them, and a 1 goes in front.
void CountedNumberText::count_up_in_place() {
  std::size_t at = kRoom;
  while (at > first_ && digits_[at - 1] == '9') digits_[--at] = '0';
  if (at > first_) {
    ++digits_[at - 1];
  } else {
    digits_[--first_] = '1';
  }
}

// The text of a number of eight digits from its seven leading digits,
// rounded: the first, a point and the rest without their trailing zeros
// (no point when none is left), then the exponent 7, as number_text writes
// it ("1.234568E+07", "1.2E+07", "1E+07").
void CountedNumberText::keep_exponent_form(std::uint32_t rounded) {
  char digits[7];
  for (int place = 6; place >= 0; --place, rounded /= 10) {
    digits[place] = static_cast<char>('0' + rounded % 10);
  }
  int last = 6;
  while (last > 0 && digits[last] == '0') --last;
  char text[kRoom];
  std::size_t size = 0;
  text[size++] = digits[0];
  if (last > 0) {
    text[size++] = '.';
    for (int place = 1; place <= last; ++place) text[size++] = digits[place];
  }
  for (const char byte : {'E', '+', '0', '7'}) text[size++] = byte;
  first_ = kRoom - size;
  std::copy(text, text + size, digits_ + first_);
}

void CountedNumberText::make_text(float value) {
  counts_in_place_ = value >= 0.0f && value < kFirstExponentForm &&
                     static_cast<float>(static_cast<std::int32_t>(value)) == value;
  // From 10000000 on a line number shows seven digits, its last one rounded
  // away (a half up): ten numbers in a row share one text, which is kept.
  // Every float there is a whole number.
  if (value >= kFirstExponentForm && value < 100'000'000.0f) {
    const std::uint32_t rounded = (static_cast<std::uint32_t>(value) + 5) / 10;
    if (rounded == kept_rounded_) return;
    kept_rounded_ = rounded;
    if (rounded < 10'000'000) {
      keep_exponent_form(rounded);
      return;
    }
  } else {
    kept_rounded_ = 0;
  }
  char buffer[16];
  const std::string_view text = trim_start(trim_end(number_text_into(value, buffer)));
  first_ = kRoom - text.size();
  std::copy(text.begin(), text.end(), digits_ + first_);
}

}  // namespace kelpix::runtime
