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
  } else {
    kept_rounded_ = 0;
  }
  char buffer[16];
  const std::string_view text = trim_start(trim_end(number_text_into(value, buffer)));
  first_ = kRoom - text.size();
  std::copy(text.begin(), text.end(), digits_ + first_);
}

}  // namespace kelpix::runtime
