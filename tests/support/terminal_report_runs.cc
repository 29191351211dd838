/*
 * Replays fixed sequences of report calls on whatever console it is given. The runs with posts
 * share one loop that differs only in its length and its list of blocks, and a table of names lets
 * a caller pick a run by text.
 */
#include "support/terminal_report_runs.h"

#include <stdexcept>
#include <string>

#include "report/report.h"
#include "runtime/number_text.h"
#include "runtime/text.h"

namespace kelpix::testing {

void run_usage(console::Console& console) {
  report::show_usage(console);
  report::show_closing_line(console);
  report::show_empty_line(console);
}

void run_with_posts(console::Console& console, int lines, const std::vector<PostBlock>& posts) {
  report::show_heading(console);
  float post_number = 0;
  // Only the block at next_post is compared with the current line, so the posts must be in
  // ascending order and must not overlap.
  auto next_post = posts.begin();
  for (int line = 1; line <= lines; ++line) {
    char buffer[16];
    const auto text = runtime::number_text_into(static_cast<float>(line), buffer);
    report::show_progress(console, runtime::trim_start(runtime::trim_end(text)));
    // With the block {17, 20}, progress is shown for 17, the post is reported, and the loop goes
    // on at 21.
    if (next_post != posts.end() && next_post->first_line == line) {
      // The block's lines are read without a progress display.
      line = next_post->last_line;
      ++next_post;
      report::show_post_found(console, ++post_number);
    }
  }
  report::show_closing_line(console);
  report::show_empty_line(console);
}

void run_example_log(console::Console& console) {
  run_with_posts(console, 120, {{17, 20}, {64, 70}});
}

void run_config_open_complaint(console::Console& console) {
  report::show_heading(console);
  report::show_config_open_complaint(console);
  report::show_closing_line(console);
  report::show_empty_line(console);
}

void run_many_posts(console::Console& console) {
  std::vector<PostBlock> posts;
  // Gives 5 to 8, 15 to 18 and so on up to 395 to 398, forty posts.
  for (int first = 5; first + 3 <= 400; first += 10) posts.push_back({first, first + 3});
  run_with_posts(console, 400, posts);
}

const std::vector<NamedRun>& named_runs() {
  // Static, so the references that named_run() returns stay valid after the call.
  static const std::vector<NamedRun> runs = {
      {"usage", run_usage},
      {"example", run_example_log},
      {"complaint", run_config_open_complaint},
      {"many_posts", run_many_posts},
  };
  return runs;
}

const NamedRun& named_run(std::string_view name) {
  for (const NamedRun& run : named_runs()) {
    if (run.name == name) return run;
  }
  throw std::invalid_argument("no run named " + std::string(name));
}

}  // namespace kelpix::testing
