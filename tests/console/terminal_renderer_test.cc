// The display console on a fake terminal whose bytes feed a terminal
// emulator in the same process, with a clock the test moves: frames at a
// steady rate whatever the number of operations, and the same final screen
// and scroll-back however the frames fall.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "console/display_console.h"
#include "report/report.h"
#include "runtime/run_error.h"
#include "support/terminal_expected_screen.h"
#include "support/terminal_fake.h"
#include "support/terminal_harness.h"
#include "support/terminal_report_runs.h"

namespace kelpix::testing {
namespace {

using namespace std::chrono_literals;

// The display console with a terminal emulator behind the fake terminal:
// the clock moves by `step()` after every operation.
class EmulatedDisplay final : public console::Console {
 public:
  EmulatedDisplay(
      int columns, int rows, host::CursorPosition start,
      std::function<std::chrono::milliseconds()> step = [] { return 0ms; },
      bool true_colour = false)
      : emulator_(columns, rows), step_(std::move(step)) {
    std::string before;
    const auto lines = screen_before(columns, rows);
    for (std::size_t i = 0; i < lines.size(); ++i) before += (i > 0 ? "\r\n" : "") + lines[i];
    emulator_.feed(before + "\x1b[" + std::to_string(start.row) + ";" +
                   std::to_string(start.column) + "H");
    fake.terminal_size = host::TerminalSize{columns, rows};
    display_.emplace(fake, console::DisplayGeometry{columns >= 80 ? 80 : 40, rows, start},
                     console::TerminalStyle{true_colour, true, columns});
  }

  void set_colour(int foreground, int background) override {
    display_->set_colour(foreground, background);
    tick();
  }
  void move_to_column(int column) override {
    display_->move_to_column(column);
    tick();
  }
  void print_text(std::string_view text, bool line_end) override {
    display_->print_text(text, line_end);
    tick();
  }
  void print_number(float value, bool line_end) override {
    display_->print_number(value, line_end);
    tick();
  }
  void bring_up_to_date() override {
    display_->bring_up_to_date();
    pass_on();
  }
  void finish() override {
    display_->finish();
    pass_on();
  }

  TerminalScreen screen(bool probe = false) { return emulator_.screen(probe); }
  // Bytes that someone else (a shell, while the run was stopped) sends the
  // terminal between two frames.
  void someone_else_writes(std::string_view bytes) { emulator_.feed(bytes); }
  // The terminal gets another size, which the display hears of at its next
  // frame.
  void resize(int columns, int rows) {
    emulator_.resize(columns, rows);
    fake.terminal_size = host::TerminalSize{columns, rows};
    fake.repaint_due = true;
  }
  console::DisplayConsole& display() { return *display_; }

  FakeTerminal fake;

 private:
  void tick() {
    fake.advance(step_());
    pass_on();
  }
  void pass_on() {
    emulator_.feed(fake.written);
    fake.written.clear();
  }

  VirtualTerminal emulator_;
  std::function<std::chrono::milliseconds()> step_;
  std::optional<console::DisplayConsole> display_;
};

TEST(DisplayFrames, NothingReachesTheTerminalUntilAFrameIsDue) {
  EmulatedDisplay display(80, 25, {3, 1});
  report::show_heading(display);
  for (int line = 1; line <= 10000; ++line) report::show_progress(display, std::to_string(line));
  EXPECT_EQ(display.fake.writes, 0);
  display.bring_up_to_date();
  EXPECT_EQ(display.fake.writes, 1);
  const TerminalScreen screen = display.screen();
  EXPECT_EQ(screen.text(6, 1, 5), "10000");
  EXPECT_EQ(screen.text(6, 10, 19), "looking...");
  EXPECT_FALSE(screen.cursor_visible);
  EXPECT_EQ(screen.cursor.row, 6);
  EXPECT_EQ(screen.cursor.column, 6);
}

TEST(DisplayFrames, FramesFollowTheClockNotTheOperations) {
  // A million progress displays over 4 seconds: about a hundred frames.
  int operation = 0;
  EmulatedDisplay display(80, 25, {3, 1}, [&] { return ++operation % 1000 == 0 ? 1ms : 0ms; });
  report::show_heading(display);
  char text[16];
  for (int line = 1; line <= 1'000'000; ++line) {
    const int length = std::snprintf(text, sizeof text, "%d", line);
    report::show_progress(display, std::string_view(text, static_cast<std::size_t>(length)));
  }
  const auto elapsed = display.fake.clock - FakeTerminal::Clock::time_point{};
  const auto most_frames = elapsed / console::DisplayConsole::kFrameInterval + 1;
  EXPECT_GT(display.fake.writes, 10);
  EXPECT_LE(display.fake.writes, most_frames);
  display.finish();
  EXPECT_EQ(display.screen().text(6, 1, 7), "1000000");
}

TEST(DisplayFrames, SlowOperationsStillGetTheirFrames) {
  // Four operations 15 ms apart make a line every 60 ms, as from a slow
  // disk: the terminal is never more than a line behind.
  EmulatedDisplay display(80, 25, {3, 1}, [] { return 15ms; });
  report::show_heading(display);
  report::show_progress(display, "10");
  const int writes_after_heading = display.fake.writes;
  for (int line = 11; line <= 30; ++line) {
    report::show_progress(display, std::to_string(line));
    const std::string shown = display.screen().text(6, 1, 2);
    EXPECT_TRUE(shown == std::to_string(line) || shown == std::to_string(line - 1))
        << "line " << line << " shows " << shown;
  }
  EXPECT_GE(display.fake.writes - writes_after_heading, 20);
}

TEST(DisplayFrames, FinishGivesBackTheTerminalOnceAndEndsTheQuietInput) {
  EmulatedDisplay display(80, 25, {3, 1});
  testing::run_usage(display);
  display.finish();
  const int writes = display.fake.writes;
  display.finish();
  EXPECT_EQ(display.fake.writes, writes);
  EXPECT_EQ(display.fake.input_mode_restores, 1);
  display.print_text("after the end", true);
  display.bring_up_to_date();
  EXPECT_EQ(display.fake.writes, writes);
}

TEST(DisplayFrames, ARunThatShowsNothingLeavesTheTerminalAlone) {
  EmulatedDisplay display(80, 25, {3, 1});
  display.set_colour(7, 0);
  display.finish();
  EXPECT_EQ(display.fake.writes, 0);
  EXPECT_EQ(display.fake.input_mode_restores, 1);
}

TEST(DisplayFrames, IllegalCallsRaiseFiveOnTheDisplayToo) {
  EmulatedDisplay display(40, 25, {3, 1});
  EXPECT_THROW(display.move_to_column(41), runtime::RunError);
  EXPECT_THROW(display.set_colour(32, 0), runtime::RunError);
  EXPECT_EQ(display.display().model().column(), 1);
}

struct FrameTiming {
  const char* name;
  int columns;
  int rows;
  host::CursorPosition start;
  // 0: a frame after every operation; otherwise the clock moves by a random
  // 0 to 3 * 40 ms once in this many operations.
  int operations_per_step;
  bool true_colour = false;
};

void PrintTo(const FrameTiming& t, std::ostream* out) { *out << t.name; }

class DisplayFrameTiming : public ::testing::TestWithParam<FrameTiming> {};

TEST_P(DisplayFrameTiming, SameScreenAndScrollBackHoweverTheFramesFall) {
  const FrameTiming& t = GetParam();
  for (const char* run : {"many_posts", "example"}) {
    SCOPED_TRACE(run);
    std::mt19937 random(7);
    int operation = 0;
    EmulatedDisplay display(
        t.columns, t.rows, t.start,
        [&]() -> std::chrono::milliseconds {
          if (t.operations_per_step == 0) return 40ms;
          if (++operation % t.operations_per_step != 0) return 0ms;
          return std::chrono::milliseconds(random() % 120);
        },
        t.true_colour);
    named_run(run).run(display);
    display.finish();
    const ExpectedScreen expected(named_run(run).run, t.columns, t.rows, t.start, t.true_colour);
    expected.check(display.screen(true));
  }
}

INSTANTIATE_TEST_SUITE_P(Timings, DisplayFrameTiming,
                         ::testing::Values(FrameTiming{"EveryOperation", 80, 25, {5, 1}, 0},
                                           FrameTiming{"EveryFewOperations", 80, 25, {25, 1}, 3},
                                           FrameTiming{"Rarely", 40, 25, {12, 1}, 200},
                                           FrameTiming{"SmallScreen", 80, 6, {6, 1}, 5},
                                           FrameTiming{"NarrowTerminal", 30, 10, {2, 1}, 7},
                                           FrameTiming{"WideTerminal", 100, 37, {30, 9}, 11},
                                           FrameTiming{"TrueColour", 80, 25, {25, 1}, 9, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayFrames, ScrolledRowsWaitForNoMoreThanABoundedFrame) {
  // Ten thousand posts without the clock moving: the rows that scroll off
  // are sent in bounded frames, each reaching the scroll-back once.
  const auto run = [](console::Console& console) {
    report::show_heading(console);
    for (int post = 1; post <= 10000; ++post) {
      report::show_post_found(console, static_cast<float>(post));
    }
  };
  EmulatedDisplay display(80, 25, {24, 1});
  run(display);
  EXPECT_GE(display.fake.writes, 5);
  display.finish();
  const TerminalScreen screen = display.screen(true);
  ASSERT_EQ(screen.scroll_back.size(), 10003u);
  EXPECT_EQ(screen.scroll_back[10002], "         found message post # 9977");
  ExpectedScreen(run, 80, 25, {24, 1}, false).check(screen);
}

// A terminal grown taller than the display's rows, then more rows scrolling
// off in one frame than the display has: each reaches the scroll-back once,
// in order, and the last ones stay on the screen.
TEST(DisplayFrames, ManyScrolledRowsOnATerminalTallerThanTheDisplay) {
  bool clock_moves = true;
  EmulatedDisplay display(80, 8, {8, 1}, [&] { return clock_moves ? 40ms : 0ms; });
  report::show_heading(display);
  display.resize(80, 25);
  display.set_colour(7, 0);  // a frame: the display takes the new size
  clock_moves = false;
  constexpr int kPosts = 60;
  for (int post = 1; post <= kPosts; ++post) {
    report::show_post_found(display, static_cast<float>(post));
  }
  display.finish();
  const TerminalScreen screen = display.screen();
  std::vector<std::string> lines = screen.scroll_back;
  for (int row = 1; row <= screen.rows; ++row) lines.push_back(screen.row_text(row));
  int next_post = 1;
  for (const std::string& line : lines) {
    if (line.find("found message post #") == std::string::npos) continue;
    EXPECT_EQ(line, "         found message post # " + std::to_string(next_post));
    ++next_post;
  }
  EXPECT_EQ(next_post, kPosts + 1);
}

// While the run goes on, the print area (rows 1 to H - 1) is the
// terminal's scrolling region: a line end on row H - 1 pushes row 1 into
// the scroll-back, as the rows that scroll off the report must go, and
// leaves row H alone.
TEST(DisplayFrames, ThePrintAreaFromRowOneIsTheScrollingRegion) {
  EmulatedDisplay display(80, 25, {3, 1}, [] { return 40ms; });
  report::show_heading(display);
  report::show_post_found(display, 1);
  display.bring_up_to_date();
  const TerminalScreen before = display.screen();
  display.someone_else_writes("\x1b[24;1H\n");
  const TerminalScreen after = display.screen();
  ASSERT_EQ(after.scroll_back.size(), before.scroll_back.size() + 1) << "row 1 did not scroll";
  EXPECT_EQ(after.scroll_back.back(), before.row_text(1));
  EXPECT_EQ(after.row_text(1), before.row_text(2));
  EXPECT_EQ(after.row_text(25), before.row_text(25));
}

// After the terminal was given away (a stop) and taken back, the cells of
// the report's rows that the report never wrote show what someone else
// wrote there meanwhile; the repaint erases them, from the first column on,
// and the report's own cells are painted again.
TEST(DisplayFrames, ARepaintErasesWhatOthersWroteBetweenTheReportsCells) {
  EmulatedDisplay display(80, 25, {3, 1}, [] { return 40ms; });
  report::show_heading(display);
  for (int post = 1; post <= 3; ++post) report::show_post_found(display, static_cast<float>(post));
  display.bring_up_to_date();
  for (int row = 3; row <= 12; ++row) {
    display.someone_else_writes("\x1b[" + std::to_string(row) + ";1H" + std::string(80, '#'));
  }
  display.fake.repaint_due = true;
  report::show_post_found(display, 4);
  display.finish();
  const TerminalScreen screen = display.screen();
  int posts_seen = 0;
  for (int row = 3; row <= 12; ++row) {
    const std::string text = screen.row_text(row);
    if (text.find("found message post #") == std::string::npos) continue;
    ++posts_seen;
    EXPECT_EQ(text, "         found message post # " + std::to_string(posts_seen)) << "row " << row;
  }
  EXPECT_EQ(posts_seen, 4);
}

// Rows that scroll off with blanks in other colours: blinking blanks (which an
// erase would not make blink), blanks on a coloured background, and colours
// that change back and forth along a row.
void run_coloured_blanks(console::Console& console) {
  // Blanks up to column W on a row from before the run: on a wider terminal
  // the columns past W still show what they showed.
  console.print_text("to the edge" + std::string(69, ' '), false);
  for (int line = 1; line <= 30; ++line) {
    console.set_colour(16 + 14, line % 3);
    console.print_text("blinking on " + std::to_string(line), true);
    console.set_colour(15, 1);
    console.print_text("bright", false);
    console.set_colour(16 + 15, 1);
    console.print_text("!", false);
    console.set_colour(7, 0);
    console.print_text(" plain", true);
  }
}

struct SplitCase {
  const char* name;
  void (*run)(console::Console&);
  int columns;
  int rows;
  host::CursorPosition start;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class DisplayFrameSplit : public ::testing::TestWithParam<SplitCase> {};

// One frame in the middle of the run, after each operation in turn, then the
// end: the same screen and scroll-back wherever that frame falls.
TEST_P(DisplayFrameSplit, SameScreenWhereverTheFrameFalls) {
  const SplitCase& c = GetParam();
  const ExpectedScreen expected(c.run, c.columns, c.rows, c.start, false);
  int operations = 0;
  for (int frame_after = 1; frame_after == 1 || frame_after <= operations; ++frame_after) {
    SCOPED_TRACE("frame after operation " + std::to_string(frame_after));
    operations = 0;
    EmulatedDisplay display(c.columns, c.rows, c.start, [&] {
      return ++operations == frame_after ? console::DisplayConsole::kFrameInterval : 0ms;
    });
    c.run(display);
    display.finish();
    expected.check(display.screen(true));
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DisplayFrameSplit,
    ::testing::Values(SplitCase{"UsageFromTheLastRow", run_usage, 80, 25, {25, 1}},
                      SplitCase{"UsageMidRow", run_usage, 80, 25, {6, 33}},
                      SplitCase{
                          "ComplaintPastTheWidth", run_config_open_complaint, 100, 37, {20, 95}},
                      SplitCase{"ExampleFromTheLastRow", run_example_log, 80, 25, {25, 1}},
                      SplitCase{"ExampleSmallScreen", run_example_log, 40, 8, {8, 1}},
                      SplitCase{"ColouredBlanks", run_coloured_blanks, 80, 12, {3, 1}},
                      SplitCase{"ColouredBlanksNarrow", run_coloured_blanks, 30, 12, {12, 1}},
                      SplitCase{"ColouredBlanksWide", run_coloured_blanks, 100, 12, {3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpix::testing
