// Counting and rounding of the single-precision counters.
#pragma once

#include <cstdint>

namespace kelpix::runtime {

// Adding 1 in single precision: exact up to 16777216, where it stops.
inline float count_up(float counter) { return counter + 1.0f; }

// Nearest whole number, a half to the even one; raises error 6 (Overflow)
// outside -32768 to 32767.
std::int16_t round_to_integer(float value);

}  // namespace kelpix::runtime
