// A followed run of the real kelpix on a terminal: each post shows as its
// session ends while the run waits for its log; Ctrl-Z and fg, and a
// resize, work while it waits as on any run; Ctrl-C ends it with the finish
// of every run and status 0, the screen then as a run of the same log shows
// it, and the terminal given back.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "support/run_fixture.h"
#include "support/terminal_session.h"

namespace kelpix::testing {
namespace {

using namespace std::chrono_literals;

std::string post_lines(int number) {
  const std::string user = "u" + std::to_string(number);
  return crlf_lines({"idle", user + " ON-LINE", "POSTED", "says hello", "OFF-LINE", "idle"});
}

struct FollowedLog {
  ScratchDirectory directory;

  FollowedLog() {
    directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
    directory.write("log.txt", "");
  }
  SessionOptions options(bool follow, int columns = 80, int rows = 25) const {
    SessionOptions options;
    options.arguments = {KELPIX_BINARY, "cfg.txt"};
    if (follow) options.arguments.insert(options.arguments.begin() + 1, "--follow");
    options.working_directory = directory.path().string();
    options.columns = columns;
    options.rows = rows;
    return options;
  }
  void append(const std::string& bytes) const {
    std::ofstream(directory / "log.txt", std::ios::binary | std::ios::app) << bytes;
  }
  // Appends post `number` and waits until the screen shows it.
  void post(TerminalSession& session, int number) const {
    append(post_lines(number));
    ASSERT_TRUE(session.wait_for_text("found message post # " + std::to_string(number)))
        << "post " << number << " not shown";
    ASSERT_TRUE(session.wait_until_blocked());
  }
};

// The screen of a plain run on the log as the followed run left it.
TerminalScreen screen_of_a_plain_run(const FollowedLog& log) {
  TerminalSession session(log.options(false));
  const JobEvent end = session.wait_for_job_event();
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  EXPECT_EQ(end.value, 0);
  session.pump_for(50ms);
  return session.screen();
}

TEST(FollowedRunOnATerminal, ShowsEachPostAsItsSessionEndsThroughAStopAndEndsAtCtrlC) {
  FollowedLog log;
  TerminalSession session(log.options(true));
  log.post(session, 1);
  log.post(session, 2);

  // Stopped while it waits for its log, and continued: repainted at once.
  session.type("\x1a");
  const JobEvent stop = session.wait_for_job_event(5s);
  ASSERT_EQ(stop.kind, JobEvent::Kind::kStopped);
  session.pump_for(50ms);
  expect_terminal_given_back(session);
  session.continue_in_foreground();
  EXPECT_TRUE(session.wait_for_screen(
      [](const TerminalScreen& screen) { return !shows(screen, "Stopped"); }, 2s));
  log.post(session, 3);

  session.type("\x03");
  const JobEvent end = session.wait_for_job_event(5s);
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  EXPECT_EQ(end.value, 0);
  session.pump_for(50ms);
  expect_terminal_given_back(session);
  const TerminalScreen got = session.screen();
  const TerminalScreen wanted = screen_of_a_plain_run(log);
  // Cell by cell with their colours, to the row above the prompt's.
  for (int row = 1; row < wanted.rows; ++row) {
    EXPECT_EQ(got.row_text(row), wanted.row_text(row)) << "row " << row;
    for (int column = 1; column <= wanted.columns; ++column) {
      const ScreenCell& cell = got.at(row, column);
      const ScreenCell& want = wanted.at(row, column);
      EXPECT_TRUE(cell.character == want.character && cell.foreground == want.foreground &&
                  cell.background == want.background && cell.blink == want.blink)
          << "row " << row << ", column " << column;
    }
  }
}

// Ctrl-Z, then bg: the run goes on following in the background, its posts
// reaching the output file while the shell keeps the terminal and its
// modes; fg gives it the terminal again.
TEST(FollowedRunOnATerminal, GoesOnFollowingInTheBackground) {
  FollowedLog log;
  TerminalSession session(log.options(true));
  log.post(session, 1);
  session.type("\x1a");
  ASSERT_EQ(session.wait_for_job_event(5s).kind, JobEvent::Kind::kStopped);
  session.continue_in_background();
  const termios editor = session.take_modes_as_an_editor();
  log.append(post_lines(2));
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (log.directory.read("posts.txt").find("u2 ON-LINE") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    session.pump_for(10ms);
  }
  EXPECT_NE(log.directory.read("posts.txt").find("u2 ON-LINE"), std::string::npos)
      << "not followed in the background";
  EXPECT_TRUE(same_modes(session.modes(), editor)) << "the foreground program's modes were reset";
  session.continue_in_foreground();
  EXPECT_TRUE(session.wait_for_text("found message post # 2"));
  session.type("\x03");
  const JobEvent end = session.wait_for_job_event(5s);
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  EXPECT_EQ(end.value, 0);
}

// A resize while the run waits for its log repaints the screen at once,
// inside the rows there are, and the next post shows there.
TEST(FollowedRunOnATerminal, ARunWaitingForItsLogRepaintsWhenResized) {
  FollowedLog log;
  TerminalSession session(log.options(true, 80, 25));
  for (int number = 1; number <= 12; ++number) log.post(session, number);
  session.resize(80, 10);
  EXPECT_TRUE(session.wait_for_screen(
      [](const TerminalScreen& screen) {
        return screen.rows == 10 && shows(screen, "found message post # 12");
      },
      2s))
      << "not repainted while waiting";
  log.post(session, 13);
  EXPECT_FALSE(shows(session.screen(), "found message post # 3"));
  session.signal(SIGTERM);
  const JobEvent end = session.wait_for_job_event(5s);
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  EXPECT_EQ(end.value, 0);
  session.pump_for(50ms);
  expect_terminal_given_back(session);
}

}  // namespace
}  // namespace kelpix::testing
