// Whole runs of the report screen, driven through the report functions in
// the order that the program makes them, for tests of what the screen and
// redirected output show.
#pragma once

#include <string_view>
#include <vector>

#include "console/console.h"

namespace kelpix::testing {

// An on-line block that is a message post: its first and last line.
struct PostBlock {
  int first_line;
  int last_line;
};

// The usage run: usage text, closing line, empty line.
void run_usage(console::Console& console);
// A run over a log of `lines` lines: the heading, a progress display for
// every line that an outer step reads, a report per post, the closing line
// and the empty line.
void run_with_posts(console::Console& console, int lines, const std::vector<PostBlock>& posts);
// The posts at lines 17 to 20 and 64 to 70 of a 120-line log.
void run_example_log(console::Console& console);
// The heading, the config-open complaint, the closing line, the empty line.
void run_config_open_complaint(console::Console& console);
// A 400-line log with a post in every ten lines: the screen scrolls.
void run_many_posts(console::Console& console);

struct NamedRun {
  const char* name;
  void (*run)(console::Console&);
};
// The runs above by name, for programs that show one on a real terminal.
const std::vector<NamedRun>& named_runs();
// The run of that name; the test's own mistake when there is none.
const NamedRun& named_run(std::string_view name);

}  // namespace kelpix::testing
