// Counting with the single-precision counters.
#pragma once

#include <cstdint>

namespace kelpix::runtime {

// Adding 1 in single precision: exact up to 16777216, where it stops.
inline float count_up(float counter) { return counter + 1.0f; }

// Adding 1 `times` times, the same steps at once where they are exact: a
// whole number that stays within 16777216 takes them as one addition.
inline float count_up(float counter, std::uint32_t times) {
  constexpr float kExactUpTo = 16777216.0f;
  if (counter >= 0.0f && counter + static_cast<float>(times) <= kExactUpTo &&
      counter == static_cast<float>(static_cast<std::uint32_t>(counter))) {
    return counter + static_cast<float>(times);
  }
  for (std::uint32_t step = 0; step < times; ++step) counter = count_up(counter);
  return counter;
}

}  // namespace kelpix::runtime
