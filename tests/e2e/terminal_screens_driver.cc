// Shows one of the report runs on the real terminal through the real console:
// `terminal_screens_driver NAME`. With "hand_over" the example heading is
// followed by a line written past the console after bring_up_to_date(), as
// the fatal error report does.
#include <cstdio>
#include <cstring>

#include "console/open_console.h"
#include "host/terminal.h"
#include "report/report.h"
#include "support/terminal_report_runs.h"

int main(int argc, char** argv) {
  using namespace kelpix;
  if (argc != 2) return 2;
  const auto terminal = host::open_posix_terminal();
  const auto console = console::open_console(*terminal);
  if (std::strcmp(argv[1], "hand_over") == 0) {
    report::show_heading(*console);
    console->bring_up_to_date();
    terminal->write_output("\r\nwritten past the console\r\n");
    console->finish();
    return 0;
  }
  for (const auto& run : testing::named_runs()) {
    if (std::strcmp(argv[1], run.name) == 0) {
      run.run(*console);
      console->finish();
      return 0;
    }
  }
  return 2;
}
