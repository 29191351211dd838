// The real host terminal with standard output sent elsewhere for a moment.
#include "host/posix/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "host/posix/posix_signals.h"
#include "support/child_process.h"

namespace kelpix::host {
namespace {

// Standard output goes to `path` while this lives.
class OutputTo {
 public:
  explicit OutputTo(const char* path) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int target = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(target, 1);
    ::close(target);
  }
  ~OutputTo() {
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(PosixTerminal, TellsTheNullDevice) {
  const auto terminal = open_posix_terminal();
  OutputTo null_device("/dev/null");
  EXPECT_TRUE(terminal->output_is_null_device());
  EXPECT_FALSE(terminal->output_is_terminal());
}

// Another character device is not the null device.
TEST(PosixTerminal, TheZeroDeviceIsNotTheNullDevice) {
  const auto terminal = open_posix_terminal();
  OutputTo zero_device("/dev/zero");
  EXPECT_FALSE(terminal->output_is_null_device());
  EXPECT_FALSE(terminal->output_is_terminal());
}

TEST(PosixTerminal, AFileIsNeitherTerminalNorNullDeviceAndGetsEveryByte) {
  // A name of this process's own: the normal and the sanitized build may run at once.
  const std::string path =
      ::testing::TempDir() + "kelpix_terminal_output_" + std::to_string(::getpid());
  {
    const auto terminal = open_posix_terminal();
    OutputTo file(path.c_str());
    EXPECT_FALSE(terminal->output_is_null_device());
    EXPECT_FALSE(terminal->output_is_terminal());
    EXPECT_FALSE(terminal->size().has_value());
    EXPECT_TRUE(terminal->write_output(std::string("one\r\n\0two", 10)));
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), std::string("one\r\n\0two", 10));
  std::remove(path.c_str());
}

// Handed-over bytes may be written on the terminal's own thread when
// standard output is a regular file, but every byte keeps its place in the
// stream: each write and settle_output waits for the ones handed over.
TEST(PosixTerminal, BytesHandedOverToAFileKeepTheirPlaceInTheStream) {
  const std::string path =
      ::testing::TempDir() + "kelpix_terminal_handed_" + std::to_string(::getpid());
  std::string expected;
  {
    const auto terminal = open_posix_terminal();
    OutputTo file(path.c_str());
    for (int round = 0; round < 20; ++round) {
      std::string batch(100'000 + round, static_cast<char>('a' + round));
      expected += batch;
      terminal->hand_over_output(batch);
      EXPECT_TRUE(batch.empty()) << "the bytes are taken";
      if (round % 3 == 0) {
        const std::string between = "item " + std::to_string(round) + "\r\n";
        expected += between;
        EXPECT_TRUE(terminal->write_output(between));
      }
    }
    terminal->settle_output();
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_TRUE(content.str() == expected) << "settled: every byte is in the file, in order";
  }
  std::remove(path.c_str());
}

// Anywhere else they are written at once: a pipe's reader has them before
// anything waits for them.
TEST(PosixTerminal, BytesHandedOverToAPipeAreWrittenAtOnce) {
  const auto terminal = open_posix_terminal();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(pipe_ends[1], 1);
  std::string batch = "a batch of the report\r\n";
  terminal->hand_over_output(batch);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(pipe_ends[1]);
  EXPECT_TRUE(batch.empty());
  char got[64] = {};
  EXPECT_EQ(::read(pipe_ends[0], got, sizeof got), 23);
  EXPECT_EQ(std::string(got), "a batch of the report\r\n");
  ::close(pipe_ends[0]);
}

TEST(PosixTerminal, AClosedOutputIsAFailedWriteNotAnEnd) {
  // The run ignores the signal of a reader gone away (the process's
  // interruption handling does it); so does this test.
  std::signal(SIGPIPE, SIG_IGN);
  const auto terminal = open_posix_terminal();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(pipe_ends[1], 1);
  const bool written = terminal->write_output("nobody reads this");
  ::dup2(saved, 1);
  ::close(saved);
  ::close(pipe_ends[1]);
  EXPECT_FALSE(written);
}

// ---- On a terminal of its own --------------------------------------------

using namespace std::chrono_literals;

// A child process whose controlling terminal is a fresh pseudo-terminal;
// the test is the terminal's other end. The child's exit code says what it
// found.
class OnATerminal {
 public:
  explicit OnATerminal(const std::function<int()>& check) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) _exit(check());
  }
  ~OnATerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }
  // Everything the child sends for `duration`, or until `until` has come;
  // a cursor query is answered `answer_after` after it arrives.
  std::string read_for(std::chrono::milliseconds duration,
                       std::chrono::milliseconds answer_after = 0ms, std::string_view until = {}) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + duration;
    std::optional<std::chrono::steady_clock::time_point> answer_at;
    while (std::chrono::steady_clock::now() < end) {
      if (!until.empty() && got.find(until) != std::string::npos) break;
      if (answer_at && std::chrono::steady_clock::now() >= *answer_at) {
        type("\x1b[5;1R");
        answer_at.reset();
      }
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 5) <= 0) continue;
      char bytes[256];
      const ssize_t count = read(master_, bytes, sizeof bytes);
      if (count <= 0) break;
      const std::size_t before = got.size();
      got.append(bytes, static_cast<std::size_t>(count));
      if (got.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos) {
        answer_at = std::chrono::steady_clock::now() + answer_after;
      }
    }
    return got;
  }
  void type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the child sends until `wanted` has come (or 10 s have passed).
  std::string read_until(std::string_view wanted) { return testing::read_until(master_, wanted); }
  int exit_code() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The exit code, when the child ends within `limit`.
  std::optional<int> exit_code_within(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
};

// A pipe on which the child tells the test that it has got somewhere.
class Notes {
 public:
  Notes() { EXPECT_EQ(pipe(ends_), 0); }
  ~Notes() {
    close(ends_[0]);
    close(ends_[1]);
  }
  void send() const { [[maybe_unused]] const ssize_t sent = write(ends_[1], "!", 1); }
  bool received_within(std::chrono::milliseconds limit) const {
    pollfd ready{ends_[0], POLLIN, 0};
    char note = 0;
    return poll(&ready, 1, static_cast<int>(limit.count())) > 0 && read(ends_[0], &note, 1) == 1;
  }

 private:
  int ends_[2] = {-1, -1};
};

bool echoes() {
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  return (modes.c_lflag & ECHO) != 0;
}

// After the query, keys typed during the run are not echoed over the
// screen; afterwards the terminal echoes again.
TEST(PosixTerminalOnATerminal, KeysTypedDuringTheRunAreNotEchoed) {
  const Notes typed;
  OnATerminal child([&typed] {
    const auto terminal = open_posix_terminal();
    const auto answer = terminal->query_cursor_position(2000ms);
    if (!answer || answer->row != 5 || answer->column != 1) return 2;
    if (echoes()) return 3;
    terminal->write_output("ready");
    if (!typed.received_within(10'000ms)) return 5;
    terminal->restore_input_mode();
    return echoes() ? 0 : 4;
  });
  const std::string before = child.read_for(10'000ms, 0ms, "ready");
  ASSERT_NE(before.find("ready"), std::string::npos) << before;
  child.type("abc");
  EXPECT_EQ(child.read_for(100ms).find("abc"), std::string::npos) << "echoed";
  typed.send();
  EXPECT_EQ(child.exit_code(), 0);
}

// What is left in the terminal's input for the shell, read without
// waiting, once the run has given the terminal back.
std::string left_in_input() {
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  char left[256];
  const ssize_t count = read(STDIN_FILENO, left, sizeof left);
  return std::string(left, count > 0 ? static_cast<std::size_t>(count) : 0);
}

// Waits until something has come in the terminal's input.
bool input_arrives() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 10'000) > 0;
}

// An answer that comes after the query stopped waiting is read when the
// run next writes; nothing of it is left as typed input, and the input is
// edited in lines again.
TEST(PosixTerminalOnATerminal, ALateAnswerIsNotLeftAsInput) {
  OnATerminal child([] {
    const auto terminal = open_posix_terminal();
    if (terminal->query_cursor_position(50ms)) return 2;
    if (!input_arrives()) return 5;
    terminal->write_output("frame");
    terminal->restore_input_mode();
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    if ((modes.c_lflag & ICANON) == 0 || !echoes()) return 3;
    return left_in_input().empty() ? 0 : 4;
  });
  child.read_for(600ms, 200ms);
  EXPECT_EQ(child.exit_code(), 0);
}

// Keys typed before the answer arrive with it, among them escape sequences
// that begin as an answer would (a key's, one with a column of 0, an
// escape just before the answer's own): the answer is found after them,
// and they are left in the terminal's input as they were typed.
TEST(PosixTerminalOnATerminal, KeysTypedBeforeTheAnswerAreLeftAsTyped) {
  static constexpr std::string_view kTyped = "ls\x1b[A\x1b[12;3x\x1b[5;R\x1b";
  OnATerminal child([] {
    const auto terminal = open_posix_terminal();
    const auto answer = terminal->query_cursor_position(10'000ms);
    if (!answer || answer->row != 7 || answer->column != 2) return 2;
    terminal->restore_input_mode();
    return left_in_input() == kTyped ? 0 : 3;
  });
  child.read_for(10'000ms, 0ms, "\x1b[6n");
  child.type(std::string(kTyped) + "\x1b[7;2R");
  EXPECT_EQ(child.exit_code(), 0);
}

// A terminal that answers only after the run's end still gets its answer
// taken: the end waits for it a little.
TEST(PosixTerminalOnATerminal, AnAnswerOnItsWayIsAwaitedAtTheEnd) {
  const Notes answered;
  OnATerminal child([&answered] {
    const auto terminal = open_posix_terminal();
    if (terminal->query_cursor_position(50ms)) return 2;
    terminal->restore_input_mode();
    if (!answered.received_within(10'000ms)) return 5;
    return left_in_input().empty() ? 0 : 4;
  });
  child.read_for(800ms, 300ms);
  answered.send();
  EXPECT_EQ(child.exit_code(), 0);
}

// Frames handed over to a terminal are written beside the run, and every
// byte keeps its place among the bytes written directly. (No LF among them:
// the terminal would send it on as CR LF.)
TEST(PosixTerminalOnATerminal, BytesHandedOverKeepTheirPlaceInTheStream) {
  std::string expected;
  for (int round = 0; round < 12; ++round) {
    expected += std::string(6000 + round, static_cast<char>('a' + round));
    if (round % 4 == 0) expected += "<item " + std::to_string(round) + ">";
  }
  OnATerminal child([] {
    const auto terminal = open_posix_terminal();
    for (int round = 0; round < 12; ++round) {
      std::string frame(6000 + round, static_cast<char>('a' + round));
      terminal->hand_over_output(frame);
      if (!frame.empty()) return 2;
      if (round % 4 == 0 && !terminal->write_output("<item " + std::to_string(round) + ">")) {
        return 3;
      }
    }
    terminal->settle_output();
    return 0;
  });
  const std::string got = child.read_for(1500ms);
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
  EXPECT_EQ(child.exit_code(), 0);
}

// The writer's write waits: the terminal takes nothing more for now (or the
// writer has finished meanwhile, on a slow machine).
void wait_until_the_terminal_is_full(Terminal& terminal) {
  pollfd output{STDOUT_FILENO, POLLOUT, 0};
  while (terminal.still_writing() && poll(&output, 1, 0) > 0) std::this_thread::sleep_for(1ms);
}

// A terminal that takes nothing (its output stopped, or nobody reading):
// the writer's write waits, and an interruption ends it as it ends a write
// of the run's own, so the end of the run does not wait for ever.
TEST(PosixTerminalOnATerminal, AnInterruptionEndsAHandedOverWriteThatWaits) {
  OnATerminal child([] {
    catch_interruption_signals();
    const auto terminal = open_posix_terminal();
    std::string frame(1 << 20, 'x');
    terminal->hand_over_output(frame);
    wait_until_the_terminal_is_full(*terminal);
    ::kill(::getpid(), SIGINT);
    terminal->settle_output();
    return interruption_pending() ? 0 : 2;
  });
  const std::optional<int> code = child.exit_code_within(30'000ms);
  ASSERT_TRUE(code.has_value()) << "the interrupted write still waits";
  EXPECT_EQ(*code, 0);
}

// A stop (Ctrl-Z) while the writer is still writing an update to a terminal
// that reads on: the bytes that give the terminal back come after the whole
// update, never inside it (the system keeps one write whole; the stop waits
// for an update that takes several too), and the run goes on after it.
TEST(PosixTerminalOnATerminal, AStopGivesTheTerminalBackAfterTheUpdateOnItsWay) {
  const std::string update(300'000, 'x');
  const Notes stopping;
  OnATerminal child([&update, &stopping] {
    const auto terminal = open_posix_terminal();
    terminal->hold_for_display("<given back>");
    std::string frame = update;
    terminal->hand_over_output(frame);
    wait_until_the_terminal_is_full(*terminal);
    stopping.send();
    // No shell watches this process group, so the stop itself is ignored;
    // the terminal is given back all the same.
    ::raise(SIGTSTP);
    if (!terminal->write_output("<after>")) return 2;
    terminal->settle_output();
    return 0;
  });
  ASSERT_TRUE(stopping.received_within(10'000ms));
  const std::string got = child.read_until("<after>");
  EXPECT_TRUE(got == update + "<given back><after>")
      << got.size() << " bytes; the give-back at " << got.find("<given back>");
  EXPECT_EQ(child.exit_code(), 0);
}

// A stop while the terminal takes nothing at all (its output stopped with
// Ctrl-S, a link that stalls): the stop waits for the update on its way no
// longer than the end of a run would, then drops what is still queued for
// the terminal and gives it back after a CAN, which ends an escape sequence
// that the cut left open; the run goes on.
TEST(PosixTerminalOnATerminal, AStopGivesBackATerminalThatTakesNothing) {
  const Notes stopped;
  OnATerminal child([&stopped] {
    const auto terminal = open_posix_terminal();
    terminal->hold_for_display("<given back>");
    std::string frame(1 << 20, 'x');
    terminal->hand_over_output(frame);
    wait_until_the_terminal_is_full(*terminal);
    ::raise(SIGTSTP);
    stopped.send();
    return terminal->write_output("<after>") ? 0 : 2;
  });
  // Nothing is read from the terminal until the stop is over.
  ASSERT_TRUE(stopped.received_within(10'000ms)) << "the stop waits for the terminal";
  const std::string got = child.read_until("<after>");
  EXPECT_EQ(child.exit_code(), 0);
  const std::size_t cancel = got.find('\x18');
  ASSERT_NE(cancel, std::string::npos) << got.size() << " bytes, no CAN";
  EXPECT_EQ(got.substr(cancel), "\x18<given back><after>");
  EXPECT_EQ(got.find_first_not_of('x'), cancel) << "only the update's bytes come before it";
}

// A stop that comes in the middle of a hand-over to the writer, where the
// writer's job is not started yet: it waits until the job is under way,
// gives the terminal back after the update, and the run goes on to its end.
// (The stop itself is ignored: no shell watches this process group.)
TEST(PosixTerminalOnATerminal, AStopInTheMiddleOfAHandOverWaitsForItsStart) {
  OnATerminal child([] {
    PosixTerminalHooks hooks;
    hooks.inside_hand_over = [] { ::raise(SIGTSTP); };
    const auto terminal = open_posix_terminal(std::move(hooks));
    terminal->hold_for_display("<given back>");
    std::string frame = "<update>";
    terminal->hand_over_output(frame);
    terminal->settle_output();
    return terminal->write_output("<after>") ? 0 : 2;
  });
  const std::string got = child.read_until("<after>");
  const std::optional<int> code = child.exit_code_within(10'000ms);
  ASSERT_TRUE(code.has_value()) << "the stop hangs the run";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(got, "<update><given back><after>");
}

}  // namespace
}  // namespace kelpix::host
