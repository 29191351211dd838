#include "runtime/counting.h"

#include <cmath>

#include "runtime/run_error.h"

namespace kelpix::runtime {

std::int16_t round_to_integer(float value) {
  // For every float that has a fraction the floor and the difference are exact.
  const float below = std::floor(value);
  const float fraction = value - below;
  float rounded = below;
  if (fraction > 0.5f || (fraction == 0.5f && std::fmod(below, 2.0f) != 0.0f)) rounded = below + 1;
  // Written so that a NaN fails the test as well.
  if (!(rounded >= -32768.0f && rounded <= 32767.0f)) raise(kOverflow);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace kelpix::runtime
