// Shows one of the report runs on the real terminal through the real console:
// `terminal_screens_driver NAME`. With "hand_over" the heading is followed
// by two lines written past the console, each after bring_up_to_date(), as
// a device file on the terminal and the fatal error report do.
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
    console->bring_up_to_date();
    terminal->write_output("and a second line\r\n");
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
