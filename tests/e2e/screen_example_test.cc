// The real program on a terminal: a pseudo-terminal whose other end is a
// terminal emulator. The example log of 120 lines, with posts on lines 17 to
// 20 and 64 to 70, must leave the report screen cell by cell with its
// colours; an interruption must leave whole posts and the terminal given back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/terminal_expected_screen.h"
#include "support/terminal_harness.h"
#include "support/terminal_report_runs.h"

namespace kelpix::testing {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// 120 lines: a post on lines 17 to 20, a dropped block on 40 to 45, a post
// on 64 to 70, plain lines around them.
std::string example_log() {
  std::vector<std::string> lines;
  for (int number = 1; number <= 120; ++number) {
    std::string line = "2026-11-14 09:" + std::to_string(10 + number % 50) + " ";
    if (number == 17)
      line += "ann ON-LINE from 10.0.0.7";
    else if (number == 19)
      line += "ann message posted to board 4";
    else if (number == 20)
      line += "ann OFF-LINE";
    else if (number == 40)
      line += "bo on-line";
    else if (number == 45)
      line += "bo off-line";
    else if (number == 64)
      line += "cyd On-Line";
    else if (number == 66)
      line += "cyd message POSTED";
    else if (number == 70)
      line += "cyd Off-Line";
    else
      line += "guest GET /forum/" + std::to_string(number);
    lines.push_back(line);
  }
  return crlf_lines(lines);
}

// The two posts as read, each followed by two lines of one blank.
std::string example_posts() {
  const std::string log = example_log();
  std::string posts;
  std::size_t at = 0;
  for (int number = 1; number <= 120; ++number) {
    const std::size_t end = log.find("\r\n", at) + 2;
    if ((number >= 17 && number <= 20) || (number >= 64 && number <= 70)) {
      posts += log.substr(at, end - at);
    }
    if (number == 20 || number == 70) posts += " \r\n \r\n";
    at = end;
  }
  return posts;
}

// The config file names both files by absolute paths, so the run does not
// depend on its working directory.
std::string prepare_example(const ScratchDirectory& directory) {
  directory.write("log.txt", example_log());
  directory.write("cfg.txt", config_lines(directory.dos_path() + "\\log.txt",
                                          directory.dos_path() + "\\posts.txt"));
  return directory.dos_path() + "\\cfg.txt";
}

std::string kelpix_path() {
  const char* binary = std::getenv("KELPIX_BINARY");
  return binary != nullptr ? binary : KELPIX_BINARY;
}

TerminalRun example_run(const std::string& config, host::CursorPosition start) {
  TerminalRun run;
  run.arguments = {kelpix_path(), config};
  run.columns = kColumns;
  run.rows = kRows;
  run.screen_before = screen_before(kColumns, kRows);
  run.start = start;
  return run;
}

class ExampleOnTerminal : public ::testing::TestWithParam<int> {};

// Every cell as the console's model of the same report run has it, the cells
// never written still showing the screen from before, and the terminal
// given back.
TEST_P(ExampleOnTerminal, ShowsTheReportScreen) {
  const host::CursorPosition start{GetParam(), 1};
  ScratchDirectory directory;
  const TerminalRunResult result = run_in_terminal(example_run(prepare_example(directory), start));
  EXPECT_EQ(result.exit_status, 0);
  const ExpectedScreen expected(run_example_log, kColumns, kRows, start, false);
  expected.check(result.screen);
  EXPECT_TRUE(result.screen.cursor_visible);
}

INSTANTIATE_TEST_SUITE_P(StartRows, ExampleOnTerminal, ::testing::Values(1, 10, 25));

// The rows of the example's table, read off the terminal.
TEST(ExampleOnTerminal, RowsOfTheTable) {
  ScratchDirectory directory;
  const int r = 10;
  const TerminalRunResult result = run_in_terminal(example_run(prepare_example(directory), {r, 1}));
  const TerminalScreen& s = result.screen;
  const auto before = screen_before(kColumns, kRows);
  const auto colour = [](int pc) { return pc_colour(pc, false); };
  const auto expect_run = [&](int row, int from, const std::string& text, int pc) {
    EXPECT_EQ(s.text(row, from, from + static_cast<int>(text.size()) - 1), text) << "row " << row;
    for (int column = from; column < from + static_cast<int>(text.size()); ++column) {
      EXPECT_EQ(s.at(row, column).foreground, colour(pc)) << row << "," << column;
      EXPECT_FALSE(s.at(row, column).blink) << row << "," << column;
    }
  };

  EXPECT_EQ(s.row_text(r), before[r - 1]);
  expect_run(r + 1, 1, "Line #   Report", 15);
  for (int column = 1; column <= 51; ++column) {
    EXPECT_EQ(s.at(r + 2, column).character, U'\u2500');
    EXPECT_EQ(s.at(r + 2, column).foreground, colour(1));
  }
  expect_run(r + 3, 1, "17", 11);
  expect_run(r + 3, 10, "found message post #", 7);
  expect_run(r + 3, 30, " 1 ", 15);
  expect_run(r + 4, 1, "64", 11);
  expect_run(r + 4, 10, "found message post #", 7);
  expect_run(r + 4, 30, " 2 ", 15);
  expect_run(r + 5, 1, "120", 11);
  expect_run(r + 5, 10, "no more message posts to process", 7);
  EXPECT_EQ(s.row_text(r + 6), before[r + 5]);
  EXPECT_EQ(s.cursor.row, r + 7);
  EXPECT_EQ(s.cursor.column, 1);
  EXPECT_EQ(directory.read("posts.txt"), example_posts());
}

// SIGINT in the middle of a long log on a terminal: status 128 + 2, only
// whole posts in the output file, and the terminal given back (cursor shown,
// the whole screen scrolling again, auto-wrap on).
TEST(ExampleOnTerminal, InterruptionGivesTheTerminalBack) {
  ScratchDirectory directory;
  std::string post = crlf_lines({"u ON-LINE", "u POSTED", "u OFF-LINE"}) + " \r\n \r\n";
  std::string group = crlf_lines({"idle", "u ON-LINE", "u POSTED", "u OFF-LINE", "idle"});
  std::string log;
  log.reserve(group.size() * 400000);
  for (int i = 0; i < 400000; ++i) log += group;
  directory.write("log.txt", log);
  directory.write("cfg.txt", config_lines(directory.dos_path() + "\\log.txt",
                                          directory.dos_path() + "\\posts.txt"));

  VirtualTerminal terminal(kColumns, kRows);
  struct winsize size {};
  size.ws_col = kColumns;
  size.ws_row = kRows;
  int master = -1;
  const std::string binary = kelpix_path();
  const std::string config = directory.dos_path() + "\\cfg.txt";
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(binary.c_str(), binary.c_str(), config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Read until the first post has been reported, then interrupt.
  std::string output;
  bool interrupted = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    std::array<char, 65536> bytes;
    const ssize_t count = read(master, bytes.data(), bytes.size());
    if (count <= 0) break;  // the program has gone
    const std::string_view got(bytes.data(), static_cast<std::size_t>(count));
    output.append(got);
    terminal.feed(got);
    const std::string answers = terminal.take_answers();
    if (!answers.empty()) {
      ASSERT_EQ(write(master, answers.data(), answers.size()),
                static_cast<ssize_t>(answers.size()));
    }
    if (!interrupted && output.find("found message post #") != std::string::npos) {
      kill(child, SIGINT);
      interrupted = true;
    }
  }
  waitpid(child, &status, 0);
  close(master);
  ASSERT_TRUE(interrupted);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  const TerminalScreen screen = terminal.screen(true);
  EXPECT_TRUE(screen.cursor_visible);
  EXPECT_TRUE(screen.full_screen_scrolls);
  EXPECT_TRUE(screen.auto_wrap);
  const std::string written = directory.read("posts.txt");
  EXPECT_GT(written.size(), 0u);
  EXPECT_EQ(written.size() % post.size(), 0u) << "no post cut in half";
  for (std::size_t at = 0; at + post.size() <= written.size(); at += post.size()) {
    ASSERT_EQ(written.compare(at, post.size(), post), 0) << "at " << at;
  }
}

}  // namespace
}  // namespace kelpix::testing
