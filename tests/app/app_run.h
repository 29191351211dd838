// The main routine and the log scan in process: the file table over the
// in-memory disk and the console writing plain bytes to a fake terminal that
// records them, so a test can arrange any host answer and read what the run
// showed.
#pragma once

#include <algorithm>
#include <string>

#include "app/console_screen.h"
#include "app/main_routine.h"
#include "app/run_state.h"
#include "console/redirected_console.h"
#include "files/file_table.h"
#include "runtime/error_trap.h"
#include "support/fake_disk.h"
#include "support/terminal_fake.h"

namespace kelpix::app {

// A log with one post between two plain lines.
inline constexpr std::string_view kOnePostLog = "a\r\nx ON-LINE\r\nb POSTED\r\nc OFF-LINE\r\nz\r\n";

struct AppRun {
  AppRun() { terminal.is_terminal = false; }

  // The config file CFG.TXT names IN.TXT and OUT.TXT.
  void add_config() { disk.add("C:\\CFG.TXT", "IN.TXT\r\nOUT.TXT\r\n"); }
  // The input file, read a few bytes at a time so that a log takes many reads.
  fakes::FakeDisk::File& add_input(std::string_view log) {
    fakes::FakeDisk::File& input = disk.add("C:\\IN.TXT", std::string(log));
    input.read_chunk = 4;
    return input;
  }
  void run_main_routine(const std::string& command_tail = "CFG.TXT") {
    MainRoutine(trap, files, console).run(command_tail);
  }
  // What the run showed, the batch held back included.
  const std::string& shown() {
    console.bring_up_to_date();
    return terminal.written;
  }
  std::string output_file() {
    return disk.exists("C:\\OUT.TXT") ? disk.file("C:\\OUT.TXT").content : "";
  }
  int calls_named(std::string_view prefix) const {
    return static_cast<int>(
        std::count_if(disk.calls.begin(), disk.calls.end(),
                      [&](const std::string& call) { return call.starts_with(prefix); }));
  }

  fakes::FakeDisk disk;
  testing::FakeTerminal terminal;
  console::RedirectedConsole console{terminal, false};
  ConsoleScreen screen{console};
  files::FileTable files{disk, screen};
  runtime::ErrorTrap trap;
};

}  // namespace kelpix::app
