// The number text of a value that is mostly counted up by 1, as the line
// number is: the last value's text is kept as digits, and the next whole
// number's text is made by counting those digits up in place instead of
// writing every digit anew. The text is that of number_text without its
// leading blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace kelpix::runtime {

class CountedNumberText {
 public:
  std::string_view text_of(float value) {
    if (counts_in_place_ && value == last_ + 1.0f && value < kFirstExponentForm) {
      count_up_in_place();
      last_ = value;
    } else if (value != last_) {
      make_text(value);
      last_ = value;
    }
    return {digits_ + first_, kRoom - first_};
  }

 private:
  // From here on a whole number's text is in exponent form.
  static constexpr float kFirstExponentForm = 10'000'000.0f;
  // A number text is at most 15 bytes after its leading blank.
  static constexpr std::size_t kRoom = 16;

  void count_up_in_place();
  void make_text(float value);
  void keep_exponent_form(std::uint32_t rounded);

  // The kept text is at the end of `digits_`, from `first_` on, so that a
  // number one digit longer starts one place further to the left.
  char digits_[kRoom] = {};
  std::size_t first_ = kRoom;
  // Nothing is kept at first: no value equals this one.
  float last_ = std::numeric_limits<float>::quiet_NaN();
  // The kept text is the plain digits of a whole number from 0 to 9999999.
  bool counts_in_place_ = false;
  // For a number from 10000000 to 99999999, its seven leading digits
  // rounded, which is all its text shows; 0 for any other number.
  std::uint32_t kept_rounded_ = 0;
};

}  // namespace kelpix::runtime
