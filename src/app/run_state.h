// What the main routine keeps for the whole run: the paths, the markers, the
// two counters that the log scan advances, and whether the job was done.
#pragma once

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

struct RunState {
  std::string config_path;
  std::string input_path;
  std::string output_path;
  Markers markers;
  float post_number = 0.0f;
  float line_number = 0.0f;
  // Cleared when the run ends in a complaint or loses anything: the output
  // file not opened, a post not written or not kept whole, a line not read,
  // a failed end test. Only the exit status shows it.
  bool job_done = true;
};

}  // namespace kelpix::app
