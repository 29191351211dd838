// The real kelpix on a terminal under a shell with job control: interrupted
// while it reads the keyboard, stopped with Ctrl-Z and continued in the
// foreground or the background, answered late by a slow terminal, resized.
// The terminal must always be given back as it was found, and only while
// the run has it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/terminal_session.h"

namespace kelpix::testing {
namespace {

using namespace std::chrono_literals;

// The run ends by itself with `status`.
void expect_exit(TerminalSession& session, int status) {
  const JobEvent end = session.wait_for_job_event();
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited) << "still running, or killed";
  EXPECT_EQ(end.value, status);
}

// Once the run has ended: `left` waits in the input for the shell, and the
// terminal is given back.
void expect_left_for_the_shell(TerminalSession& session, std::string_view left) {
  EXPECT_EQ(session.left_in_input(), left);
  expect_terminal_given_back(session);
}

std::string post_lines(int first) {
  return crlf_lines({"u" + std::to_string(first) + " ON-LINE", "POSTED", "OFF-LINE"});
}

// A log that is a FIFO the test writes to, so the run goes on as long as
// the test wants.
class LogRun {
 public:
  LogRun() {
    EXPECT_EQ(mkfifo((directory_ / "log.fif").c_str(), 0600), 0);
    directory_.write("cfg.txt", config_lines("log.fif", "posts.txt"));
    writer_ = open((directory_ / "log.fif").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(writer_, 0);
  }
  ~LogRun() { end(); }

  SessionOptions options(int columns = 80, int rows = 25) const {
    SessionOptions options;
    options.arguments = {KELPIX_BINARY, "cfg.txt"};
    options.working_directory = directory_.path().string();
    options.columns = columns;
    options.rows = rows;
    return options;
  }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The log ends: the run reads its end and finishes.
  void end() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }
  const ScratchDirectory& directory() const { return directory_; }

  // Posts `first` to `last`, then a line a while later: the run shows a
  // frame once a frame is due, so that line brings the screen up to date.
  void show_posts(TerminalSession& session, int first, int last) {
    for (int post = first; post <= last; ++post) write(post_lines(post));
    ASSERT_TRUE(session.wait_until_blocked());
    session.pump_for(60ms);
    write("idle\r\n");
    ASSERT_TRUE(session.wait_until_blocked());
  }

 private:
  ScratchDirectory directory_;
  int writer_ = -1;
};

// ---- Interrupted while reading the keyboard --------------------------------

struct Interruption {
  const char* name;
  std::string key;  // typed on the terminal; empty: the signal is sent
  int signal;
};

void PrintTo(const Interruption& interruption, std::ostream* out) { *out << interruption.name; }

class KeyboardRead : public ::testing::TestWithParam<Interruption> {};

// A config named con.cfg is the console: its lines are read from the
// keyboard, which waits for keys that never come.
TEST_P(KeyboardRead, EndsOnAnInterruptionWithTheTerminalGivenBack) {
  const Interruption& interruption = GetParam();
  ScratchDirectory directory;
  SessionOptions options;
  options.arguments = {KELPIX_BINARY, "con.cfg"};
  options.working_directory = directory.path().string();
  TerminalSession session(options);
  ASSERT_TRUE(session.wait_until_blocked());

  if (interruption.key.empty()) {
    session.signal(interruption.signal);
  } else {
    session.type(interruption.key);
  }
  const JobEvent end = session.wait_for_job_event(5s);

  EXPECT_EQ(end.kind, JobEvent::Kind::kExited) << "still waiting, or killed";
  EXPECT_EQ(end.value, 128 + interruption.signal);
  EXPECT_FALSE(end.core_dumped);
  session.pump_for(50ms);
  expect_terminal_given_back(session);
}

INSTANTIATE_TEST_SUITE_P(Interruptions, KeyboardRead,
                         ::testing::Values(Interruption{"CtrlC", "\x03", SIGINT},
                                           Interruption{"CtrlBackslash", "\x1c", SIGQUIT},
                                           Interruption{"Term", "", SIGTERM},
                                           Interruption{"Hangup", "", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A terminal that takes nothing ------------------------------------------

// Ctrl-S stops the terminal's output (or the link to it stalls) while the
// run has updates for it; then an interruption comes from outside. The run
// ends with the interruption's status, and the terminal, once it goes on,
// is given back as it was found, although the end could not wait for it.
struct NotReading {
  const char* name;
  bool stalled_link;  // else Ctrl-S
  int signal;
};

void PrintTo(const NotReading& not_reading, std::ostream* out) { *out << not_reading.name; }

// Posts that keep the run's updates coming while the terminal takes nothing.
void write_posts_unread(LogRun& log, TerminalSession& session, int first, int last) {
  for (int post = first; post <= last; ++post) log.write(post_lines(post));
  session.pump_for(200ms);
}

class TerminalNotReading : public ::testing::TestWithParam<NotReading> {};

TEST_P(TerminalNotReading, AnInterruptionEndsTheRunAndTheTerminalIsGivenBack) {
  const NotReading& not_reading = GetParam();
  LogRun log;
  TerminalSession session(log.options());
  log.show_posts(session, 1, 2);
  if (not_reading.stalled_link) {
    session.stop_reading();
  } else {
    session.type("\x13");
  }
  write_posts_unread(log, session, 3, 400);
  session.signal(not_reading.signal);
  const JobEvent end = session.wait_for_job_event(5s);
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited) << "still waiting, or killed";
  EXPECT_EQ(end.value, 128 + not_reading.signal);
  session.resume_reading();
  session.type("\x11");
  session.pump_for(100ms);
  expect_terminal_given_back(session);
}

INSTANTIATE_TEST_SUITE_P(Interruptions, TerminalNotReading,
                         ::testing::Values(NotReading{"CtrlSThenInt", false, SIGINT},
                                           NotReading{"CtrlSThenTerm", false, SIGTERM},
                                           NotReading{"CtrlSThenHup", false, SIGHUP},
                                           NotReading{"CtrlSThenQuit", false, SIGQUIT},
                                           NotReading{"StalledLinkThenInt", true, SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop from outside (kill -TSTP) while the terminal takes nothing: the run
// still stops, with the terminal given back, and an interruption after it
// still ends the run once it is continued.
TEST(TerminalNotReading, AStopStillStopsAndALaterInterruptionEnds) {
  LogRun log;
  TerminalSession session(log.options());
  log.show_posts(session, 1, 2);
  session.type("\x13");
  write_posts_unread(log, session, 3, 400);
  session.signal(SIGTSTP);
  const JobEvent stop = session.wait_for_job_event(5s);
  ASSERT_EQ(stop.kind, JobEvent::Kind::kStopped) << "the stop waits for the terminal";
  session.pump_for(100ms);
  expect_terminal_given_back(session);

  session.signal(SIGINT);
  session.continue_in_foreground();
  const JobEvent end = session.wait_for_job_event(5s);
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  EXPECT_EQ(end.value, 128 + SIGINT);
  session.pump_for(100ms);
  expect_terminal_given_back(session);
}

// ---- Waiting -------------------------------------------------------------

// A run that waits for its log shows what it has done so far: the frame
// that was due does not wait for the next line to come.
TEST(WaitingRun, ShowsItsReportSoFar) {
  LogRun log;
  TerminalSession session(log.options());
  log.write(post_lines(1));
  ASSERT_TRUE(session.wait_until_blocked());
  EXPECT_TRUE(shows(session.screen(), "found message post # 1"));
}

// ---- Keys typed, answers that come late -----------------------------------

// Keys typed while the run goes on are not echoed over the report; they
// wait for the shell as typed ahead.
TEST(TypedKeys, AreNotEchoedAndStayForTheShell) {
  LogRun log;
  TerminalSession session(log.options());
  log.write(post_lines(1));
  ASSERT_TRUE(session.wait_until_blocked());
  session.type("qqq");
  session.pump_for(200ms);
  log.write(post_lines(2));
  log.end();
  const JobEvent end = session.wait_for_job_event();
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  EXPECT_EQ(session.output().find("qqq"), std::string::npos) << "echoed";
  EXPECT_EQ(session.left_in_input(), "qqq");
}

// A terminal that answers the cursor query after the run stopped waiting
// for it (a slow link): the answer is taken whenever it comes and never
// reaches the shell as typed input.
TEST(LateCursorAnswer, ArrivingDuringTheRunIsConsumed) {
  LogRun log;
  SessionOptions options = log.options();
  options.answer_delay = 600ms;
  TerminalSession session(options);
  log.write(post_lines(1));
  ASSERT_TRUE(session.wait_until_blocked());
  session.pump_for(1000ms);  // the answer arrives meanwhile
  log.write(post_lines(2));
  log.end();
  expect_exit(session, 0);
  expect_left_for_the_shell(session, "");
}

TEST(LateCursorAnswer, ArrivingAfterAShortRunWouldEndIsConsumed) {
  SessionOptions options;
  options.arguments = {KELPIX_BINARY};  // the usage run: over at once
  options.answer_delay = 600ms;
  TerminalSession session(options);
  expect_exit(session, 2);
  session.pump_for(800ms);  // an answer still on its way arrives
  expect_left_for_the_shell(session, "");
}

// An answer that a slow link splits in two: once its first part has come,
// the run waits for the rest, which never reaches the shell.
TEST(LateCursorAnswer, SplitAcrossTwoReadsIsWaitedForAndConsumed) {
  SessionOptions options;
  options.arguments = {KELPIX_BINARY};  // the usage run: over at once
  options.after_query = {{0ms, "\x1b[1;"}, {1100ms, "1R"}};
  TerminalSession session(options);
  expect_exit(session, 2);
  session.pump_for(200ms);
  expect_left_for_the_shell(session, "");
}

// The rest of a split answer comes only after the run stopped waiting for
// it: the run takes it later, going on from the part it had, and edits
// the input in lines again, so keys typed after it wait for the shell as
// any typed during a run.
TEST(LateCursorAnswer, WhoseRestComesDuringTheRunIsConsumed) {
  LogRun log;
  SessionOptions options = log.options();
  options.after_query = {{0ms, "\x1b[1;"}, {2500ms, "1R"}};
  TerminalSession session(options);
  log.write(post_lines(1));
  ASSERT_TRUE(session.wait_until_blocked());
  session.pump_for(2700ms);  // the rest arrives meanwhile
  log.write(post_lines(2));
  ASSERT_TRUE(session.wait_until_blocked());
  EXPECT_NE(session.modes().c_lflag & ICANON, 0u) << "the answer is still awaited";
  session.type("qqq");
  session.pump_for(100ms);
  log.write(post_lines(3));
  log.end();
  expect_exit(session, 0);
  expect_left_for_the_shell(session, "qqq");
}

// Keys typed after the query and before its answer (a slow link) are not
// part of it: they stay for the shell, before the keys typed later in the
// run, as they were typed.
TEST(LateCursorAnswer, KeysTypedBeforeItStayForTheShellInTheirOrder) {
  LogRun log;
  SessionOptions options = log.options();
  options.after_query = {{60ms, "ab"}, {300ms, "\x1b[1;1R"}};
  TerminalSession session(options);
  session.pump_for(400ms);
  log.write(post_lines(1));
  ASSERT_TRUE(session.wait_until_blocked());
  session.type("cd");
  session.pump_for(100ms);
  log.end();
  expect_exit(session, 0);
  EXPECT_EQ(session.output().find("ab"), std::string::npos) << "echoed";
  EXPECT_EQ(session.left_in_input(), "abcd");
}

// ---- Stopped and continued ----------------------------------------------

// The screen of a run of the same log without any stop.
TerminalScreen screen_without_stop(int posts, int rows = 25) {
  LogRun log;
  TerminalSession session(log.options(80, rows));
  log.show_posts(session, 1, posts / 2);
  log.show_posts(session, posts / 2 + 1, posts);
  log.end();
  EXPECT_EQ(session.wait_for_job_event().kind, JobEvent::Kind::kExited);
  session.pump_for(50ms);
  return session.screen();
}

void expect_same_rows(const TerminalScreen& got, const TerminalScreen& wanted, int last_row) {
  for (int row = 1; row <= last_row; ++row) {
    EXPECT_EQ(got.row_text(row), wanted.row_text(row)) << "row " << row;
  }
}

// Ctrl-Z gives the terminal back before the run stops; fg takes it again
// and repaints what the shell wrote over meanwhile.
TEST(StoppedRun, GivesTheTerminalBackAndRepaintsWhenContinued) {
  LogRun log;
  TerminalSession session(log.options());
  log.show_posts(session, 1, 2);
  ASSERT_TRUE(session.wait_for_text("found message post # 2"));

  session.type("\x1a");
  const JobEvent stop = session.wait_for_job_event(5s);
  ASSERT_EQ(stop.kind, JobEvent::Kind::kStopped);
  EXPECT_EQ(stop.value, SIGTSTP);
  session.pump_for(50ms);
  expect_terminal_given_back(session);

  session.continue_in_foreground();
  // Repainted at once, though the run waits for its log.
  EXPECT_TRUE(session.wait_for_screen(
      [](const TerminalScreen& screen) { return !shows(screen, "Stopped"); }, 2s));
  log.show_posts(session, 3, 4);
  log.end();
  const JobEvent end = session.wait_for_job_event();
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  EXPECT_EQ(end.value, 0);
  session.pump_for(50ms);
  expect_terminal_given_back(session);
  expect_same_rows(session.screen(), screen_without_stop(4), 24);
}

// Ctrl-Z, then bg: the shell keeps the terminal and a full-screen program
// there sets its own modes; the run ends meanwhile and leaves them alone.
TEST(StoppedRun, ContinuedInTheBackgroundLeavesTheForegroundModes) {
  LogRun log;
  TerminalSession session(log.options());
  log.show_posts(session, 1, 1);
  session.type("\x1a");
  ASSERT_EQ(session.wait_for_job_event(5s).kind, JobEvent::Kind::kStopped);

  session.continue_in_background();
  const termios editor = session.take_modes_as_an_editor();
  log.write(post_lines(2));
  log.end();
  const JobEvent end = session.wait_for_job_event();
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  EXPECT_EQ(end.value, 0);
  EXPECT_TRUE(same_modes(session.modes(), editor)) << "the foreground program's modes were reset";
}

// ---- Resized -------------------------------------------------------------

struct Resize {
  int rows_before;
  int rows_after;
};

void PrintTo(const Resize& resize, std::ostream* out) {
  *out << resize.rows_before << " to " << resize.rows_after << " rows";
}

class ResizedTerminal : public ::testing::TestWithParam<Resize> {};

// The terminal gets another number of rows during the run: the run goes on
// inside the rows there are, its scrolling region inside the terminal, and
// repaints from what it holds, its last row on the terminal's last row. So
// the screen shows the report's rows as a run on the first size shows
// them, as many as fit.
TEST_P(ResizedTerminal, KeepsAReadableScreen) {
  const Resize& resize = GetParam();
  constexpr int kPosts = 40;  // the report scrolls after the resize
  LogRun log;
  TerminalSession session(log.options(80, resize.rows_before));
  log.show_posts(session, 1, kPosts / 2);
  session.resize(80, resize.rows_after);
  session.pump_for(200ms);
  log.show_posts(session, kPosts / 2 + 1, kPosts);
  log.end();
  const JobEvent end = session.wait_for_job_event();
  EXPECT_EQ(end.kind, JobEvent::Kind::kExited);
  session.pump_for(50ms);

  const TerminalScreen probed = session.probed_screen();
  EXPECT_TRUE(probed.full_screen_scrolls);
  EXPECT_TRUE(probed.auto_wrap);
  const TerminalScreen wanted = screen_without_stop(kPosts, resize.rows_before);
  const TerminalScreen got = session.screen();
  const int offset = resize.rows_before - resize.rows_after;
  for (int row = std::max(1, 1 + offset); row < resize.rows_before; ++row) {
    EXPECT_EQ(got.row_text(row - offset), wanted.row_text(row)) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizedTerminal,
                         ::testing::Values(Resize{25, 15}, Resize{15, 25}, Resize{25, 4}));

}  // namespace
}  // namespace kelpix::testing
