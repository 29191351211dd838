// What a run of the log scan leaves, for comparing two scans of one log:
// what it showed, the output file, the counters, the error number and the
// statement count.
#pragma once

#include <cstdint>
#include <string>

namespace kelpix::testing {

struct ScanOutcome {
  std::string shown;
  std::string output;
  float line_number = 0;
  float post_number = 0;
  float error_number = 0;
  std::uint32_t statements = 0;
  friend bool operator==(const ScanOutcome&, const ScanOutcome&) = default;
};

}  // namespace kelpix::testing
