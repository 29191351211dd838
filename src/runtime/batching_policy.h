// When bytes written in small pieces go out together: the posts a run
// appends to its output file and the report written to a redirected
// standard output follow the same rule, so a reader of either sees whole
// items at most about kLongestHold late.
//
// A batch goes out once it holds kBatchBytes; while the last batch is
// still being written by a thread of its own, it takes more rather than
// wait for that thread, up to kLargestBatchMeanwhile; and its oldest byte
// never waits longer than about kLongestHold.
#pragma once

#include <chrono>
#include <cstddef>

namespace kelpix::runtime {

struct BatchingPolicy {
  // Large enough that the system calls cost little, small enough that the
  // bytes are still in the processor cache when the system takes them.
  static constexpr std::size_t kBatchBytes = 64 * 1024;
  // A thread that the system wakes late then costs the run nothing
  // (measured on a 1 GiB log: the scan's thread waited 77 to 173 ms a run
  // for its post writer, 11 to 35 ms holding on; a VM wakes an idle core
  // slowly).
  static constexpr std::size_t kLargestBatchMeanwhile = 512 * 1024;
  // So that a run that is killed loses little of what it finished.
  static constexpr std::chrono::milliseconds kLongestHold{40};
};

}  // namespace kelpix::runtime
