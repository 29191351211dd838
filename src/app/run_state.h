// What the main routine keeps for the whole run: the paths, the markers, the
// two counters that the log scan advances, whether the job was done, and
// what was lost, for the diagnostics.
#pragma once

#include <cstdint>
#include <string>

namespace kelpix::app {

// File numbers: 1 is the config file and then the input file, 2 the output.
inline constexpr int kConfigFile = 1;
inline constexpr int kInputFile = 1;
inline constexpr int kOutputFile = 2;

struct Markers {
  std::string on_line;
  std::string posted;
  std::string off_line;
};

// Where an on-line block ends. By the blocks' own rule a line holding
// OFF-LINE or ON-LINE ends it and is its last line; by sessions a line
// holding ON-LINE always begins a block of its own, so a block that it ends
// ends at the line before it.
enum class BlockRule { blocks, sessions };

// A failure as the diagnostics name it: the run-time error and the
// system's own words for it, taken right after it happened.
struct Failure {
  int error = 0;
  std::string reason;
};

// The first of a kind of loss, and how many there were.
struct Losses {
  std::uint64_t count = 0;
  // The line number (or the post number) of the first.
  float first = 0.0f;
  Failure failure;
  // For posts: the first was lost for not being kept whole.
  bool not_whole = false;
};

struct RunState {
  std::string config_path;
  std::string input_path;
  std::string output_path;
  Markers markers;
  BlockRule block_rule = BlockRule::blocks;
  float post_number = 0.0f;
  float line_number = 0.0f;
  // Cleared when the run ends in a complaint or loses anything: the output
  // file not opened, a post not written or not kept whole, a line not read,
  // a failed end test. The exit status shows it, and so do the diagnostics.
  bool job_done = true;
  // Lines that failed to read, posts found and not written, and an end
  // test of the input file that failed (its count is 0 or 1).
  Losses unread_lines;
  Losses unwritten_posts;
  Losses failed_end_tests;
};

}  // namespace kelpix::app
