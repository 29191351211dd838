// Shows one of the report runs on the real terminal through the real console:
// `terminal_screens_driver NAME [QUERY_TIMEOUT_MS]`. With "hand_over" the
// heading is followed by two lines written past the console, each after
// bring_up_to_date(), as a device file on the terminal and the fatal error
// report do. The driver waits for the cursor answer far longer than the
// program does (ten seconds unless told), so a test's answer that comes late
// on a busy machine still arrives.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "console/open_console.h"
#include "host/host.h"
#include "report/report.h"
#include "support/terminal_report_runs.h"

namespace {

using namespace kelpix;

// The process's terminal, waiting `query_timeout` for the cursor answer.
class PatientTerminal final : public host::Terminal {
 public:
  PatientTerminal(std::unique_ptr<host::Terminal> terminal, std::chrono::milliseconds query_timeout)
      : terminal_(std::move(terminal)), query_timeout_(query_timeout) {}

  bool output_is_terminal() override { return terminal_->output_is_terminal(); }
  bool output_is_null_device() override { return terminal_->output_is_null_device(); }
  std::optional<host::TerminalSize> size() override { return terminal_->size(); }
  std::optional<host::CursorPosition> query_cursor_position(std::chrono::milliseconds) override {
    return terminal_->query_cursor_position(query_timeout_);
  }
  void hold_for_display(std::string_view bytes) override { terminal_->hold_for_display(bytes); }
  bool must_repaint() override { return terminal_->must_repaint(); }
  void restore_input_mode() override { terminal_->restore_input_mode(); }
  bool write_output(std::string_view bytes) override { return terminal_->write_output(bytes); }
  host::TerminalAbilities abilities() override { return terminal_->abilities(); }
  Clock::time_point now() override { return terminal_->now(); }

 private:
  std::unique_ptr<host::Terminal> terminal_;
  std::chrono::milliseconds query_timeout_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const std::chrono::milliseconds query_timeout(argc == 3 ? std::atoi(argv[2]) : 10000);
  PatientTerminal terminal(host::open_terminal(), query_timeout);
  const auto console = console::open_console(terminal);
  if (std::strcmp(argv[1], "hand_over") == 0) {
    report::show_heading(*console);
    console->bring_up_to_date();
    terminal.write_output("\r\nwritten past the console\r\n");
    console->bring_up_to_date();
    terminal.write_output("and a second line\r\n");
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
