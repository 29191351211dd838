#include "console/redirected_console.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/run_error.h"
#include "support/terminal_fake.h"

namespace kelpix::console {
namespace {

class Redirected : public ::testing::Test {
 protected:
  Redirected() { terminal_.is_terminal = false; }
  // Prints `count` bytes of `c` without a line end.
  void print(char c, int count) {
    console_.print_text(std::string(static_cast<std::size_t>(count), c), false);
  }

  testing::FakeTerminal terminal_;
  RedirectedConsole console_{terminal_, false};
};

TEST_F(Redirected, MovesAndColoursWriteNothingAndTextFollowsDirectly) {
  console_.print_text("AB", false);
  console_.move_to_column(10);
  console_.set_colour(15, 1);
  console_.print_text("C", true);
  EXPECT_EQ(terminal_.written, "ABC\r\n");
  EXPECT_EQ(console_.running_column(), 1);
}

TEST_F(Redirected, EachItemIsHandedOverBeforeTheOperationReturns) {
  console_.print_text("one", false);
  EXPECT_EQ(terminal_.written, "one");
  console_.print_number(12, true);
  EXPECT_EQ(terminal_.written, "one 12 \r\n");
  EXPECT_EQ(terminal_.writes, 2);
  console_.print_text("", false);
  EXPECT_EQ(terminal_.writes, 2);
  console_.print_text("", true);
  EXPECT_EQ(terminal_.written, "one 12 \r\n\r\n");
}

TEST_F(Redirected, FitRuleAtTheRunningColumn) {
  print('a', 75);  // running column 76
  print('b', 5);
  EXPECT_EQ(console_.running_column(), 81);
  print('c', 1);  // in the pending wrap every item moves on
  EXPECT_EQ(terminal_.written, std::string(75, 'a') + "bbbbb\r\nc");

  terminal_.written.clear();
  console_.print_text("", true);
  print('a', 75);
  print('b', 6);
  EXPECT_EQ(terminal_.written, "\r\n" + std::string(75, 'a') + "\r\nbbbbbb");
}

TEST_F(Redirected, NoWrapInsideAnItem) {
  print('x', 200);
  EXPECT_EQ(terminal_.written, std::string(200, 'x'));
  print('y', 1);
  EXPECT_EQ(terminal_.written, std::string(200, 'x') + "\r\ny");
}

TEST_F(Redirected, AFailedWriteIsIgnored) {
  terminal_.fail_writes = true;
  EXPECT_NO_THROW(print('a', 79));
  terminal_.fail_writes = false;
  print('b', 2);
  EXPECT_EQ(terminal_.written, "\r\nbb");
}

TEST_F(Redirected, IllegalColoursAndColumnsRaiseFive) {
  for (auto call : {+[](RedirectedConsole& c) { c.set_colour(32, 0); },
                    +[](RedirectedConsole& c) { c.set_colour(0, 16); },
                    +[](RedirectedConsole& c) { c.set_colour(-1, 0); },
                    +[](RedirectedConsole& c) { c.move_to_column(0); },
                    +[](RedirectedConsole& c) { c.move_to_column(81); }}) {
    try {
      call(console_);
      ADD_FAILURE() << "no error";
    } catch (const runtime::RunError& error) {
      EXPECT_EQ(error.number, 5);
    }
  }
  EXPECT_NO_THROW(console_.move_to_column(80));
  EXPECT_NO_THROW(console_.set_colour(31, 15));
  EXPECT_EQ(terminal_.writes, 0);
}

TEST(RedirectedToNullDevice, KeepsTheColumnAndMakesNoSystemCall) {
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  RedirectedConsole console(terminal, true);
  console.print_text(std::string(79, 'a'), false);
  console.print_text("bb", false);
  EXPECT_EQ(console.running_column(), 3);
  EXPECT_EQ(terminal.writes, 0);
}

}  // namespace
}  // namespace kelpix::console
