// Counting with the single-precision counters.
#pragma once

namespace kelpix::runtime {

// Adding 1 in single precision: exact up to 16777216, where it stops.
inline float count_up(float counter) { return counter + 1.0f; }

}  // namespace kelpix::runtime
