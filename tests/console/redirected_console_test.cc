/*
 * Prints to a console whose output is a fake non-terminal, then checks the bytes written, the
 * number of writes and the running column. With 0 as the last constructor argument an item is
 * written before its operation returns. Without it items are held in a batch, which goes out when
 * keep_up finds it due, or at bring_up_to_date or finish. With true as the second argument nothing
 * is written, but the column is still tracked. The batched stream must equal the item-by-item one,
 * so a test of a batch has to hand it over before it compares bytes.
 */
#include "console/redirected_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "runtime/run_error.h"
#include "support/terminal_fake.h"

namespace kelpix::console {
namespace {

class Redirected : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the flag is set after console_ is constructed but
  // before its first operation.
  Redirected() { terminal_.is_terminal = false; }
  // Prints `count` bytes of `c` without a line end.
  void print(char c, int count) {
    console_.print_text(std::string(static_cast<std::size_t>(count), c), false);
  }

  // Declared before console_, which is constructed with it: the terminal must exist first and be
  // destroyed last.
  testing::FakeTerminal terminal_;
  // Item by item, so each test sees every item's bytes as it comes.
  RedirectedConsole console_{terminal_, false, 0};
};

TEST_F(Redirected, MovesAndColoursWriteNothingAndTextFollowsDirectly) {
  console_.print_text("AB", false);
  console_.move_to_column(10);
  console_.set_colour(15, 1);
  console_.print_text("C", true);
  EXPECT_EQ(terminal_.written, "ABC\r\n");
  EXPECT_EQ(console_.running_column(), 1);
}

// A number is printed with a blank on both sides, so 12 after "one" gives "one 12 ". Its line end
// goes out in the same write, hence two writes in all. An empty text without a line end causes no
// write.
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

// An item stays on the line if its last byte falls in column 80 or before. From column 76 five
// bytes end in column 80 and fit; six would end in 81, so a line end goes out first.
TEST_F(Redirected, FitRuleAtTheRunningColumn) {
  print('a', 75);  // running column 76
  print('b', 5);
  // 81 means the line is full but its line end is not yet written; the next item brings it.
  EXPECT_EQ(console_.running_column(), 81);
  print('c', 1);  // in the pending wrap every item moves on
  EXPECT_EQ(terminal_.written, std::string(75, 'a') + "bbbbb\r\nc");

  terminal_.written.clear();
  console_.print_text("", true);
  print('a', 75);
  print('b', 6);
  EXPECT_EQ(terminal_.written, "\r\n" + std::string(75, 'a') + "\r\nbbbbbb");
}

// An item longer than the line is written whole, and from column 1 no line end comes before it.
TEST_F(Redirected, NoWrapInsideAnItem) {
  print('x', 200);
  EXPECT_EQ(terminal_.written, std::string(200, 'x'));
  print('y', 1);
  EXPECT_EQ(terminal_.written, std::string(200, 'x') + "\r\ny");
}

// The column advances although the bytes are lost: after 79 failed bytes it is 80, so "bb" does
// not fit and starts with a line end.
TEST_F(Redirected, AFailedWriteIsIgnored) {
  terminal_.fail_writes = true;
  EXPECT_NO_THROW(print('a', 79));
  terminal_.fail_writes = false;
  print('b', 2);
  EXPECT_EQ(terminal_.written, "\r\nbb");
}

TEST_F(Redirected, IllegalColoursAndColumnsRaiseFive) {
  // The plus turns each lambda into a plain function pointer, giving the list one element type.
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
  // The highest legal values, just below the rejected 81, 32 and 16.
  EXPECT_NO_THROW(console_.move_to_column(80));
  EXPECT_NO_THROW(console_.set_colour(31, 15));
  EXPECT_EQ(terminal_.writes, 0);
}

// 79 bytes lead to column 80; "bb" does not fit there, so it starts a new line and ends at column
// 3.
TEST(RedirectedToNullDevice, KeepsTheColumnAndMakesNoSystemCall) {
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  RedirectedConsole console(terminal, true);
  console.print_text(std::string(79, 'a'), false);
  console.print_text("bb", false);
  EXPECT_EQ(console.running_column(), 3);
  EXPECT_EQ(terminal.writes, 0);
}

// The operations of a report run with a long log, on any console.
void long_run(Console& console, testing::FakeTerminal& terminal) {
  console.print_text("", true);
  console.print_text("Line #   Report", true);
  console.move_to_column(10);
  console.print_text("looking", false);
  for (int line = 1; line <= 30000; ++line) {
    console.set_colour(11, 0);
    console.move_to_column(1);
    console.print_text(std::to_string(line), false);
    console.set_colour(7, 0);
    if (line % 97 == 0) {
      console.move_to_column(10);
      console.print_text("found message post #", false);
      console.print_number(static_cast<float>(line / 97), true);
    }
    // The clock moves 30 times, 390 ms in all, so batches can fall due by age during the run.
    if (line % 1000 == 0) terminal.advance(std::chrono::milliseconds(13));
    if (line % 3000 == 0) console.keep_up();
  }
  console.print_text("no more message posts to process", true);
  console.print_text("", true);
}

TEST(RedirectedInBatches, TheStreamIsTheItemByItemStream) {
  testing::FakeTerminal item_by_item;
  testing::FakeTerminal batched;
  item_by_item.is_terminal = batched.is_terminal = false;
  {
    RedirectedConsole console(item_by_item, false, 0);
    long_run(console, item_by_item);
  }
  {
    RedirectedConsole console(batched, false);
    long_run(console, batched);
    // Without this the last batch could still be held when the streams are compared.
    console.finish();
  }
  EXPECT_EQ(batched.written, item_by_item.written);
  // More than two writes show that batches go out during the run. The run has over 30,000 items,
  // so the second bound allows roughly 300 batched writes.
  EXPECT_GT(batched.writes, 2);
  EXPECT_LT(batched.writes * 100, item_by_item.writes);
}

class RedirectedBatch : public ::testing::Test {
 protected:
  RedirectedBatch() { terminal_.is_terminal = false; }
  testing::FakeTerminal terminal_;
  RedirectedConsole console_{terminal_, false};
};

// Before the fatal error report or a device writes to standard output, before
// the run waits for input (all three bring the console up to date), and at
// the end: everything held goes out.
TEST_F(RedirectedBatch, EverythingHeldGoesOutBeforeAnyoneElseWritesAndAtTheEnd) {
  // finish comes second, so that nothing is printed after the end.
  for (auto hand_over :
       {+[](Console& c) { c.bring_up_to_date(); }, +[](Console& c) { c.finish(); }}) {
    terminal_.written.clear();
    console_.print_text("one", false);
    console_.print_number(2, true);
    EXPECT_EQ(terminal_.written, "");
    hand_over(console_);
    EXPECT_EQ(terminal_.written, "one 2 \r\n");
  }
}

TEST_F(RedirectedBatch, KeepingUpWritesTheBatchOnceItsOldestByteIsDue) {
  console_.print_text("12", false);
  console_.keep_up();
  EXPECT_EQ(terminal_.written, "");
  // Moves the clock by exactly the batch age, so a batch must count as due on reaching it, not
  // just past it.
  terminal_.advance(OutputBatch::kBatchAge);
  // The clock is read every few calls at most.
  for (int call = 0; call < OutputBatch::kItemsPerClockCheck && terminal_.writes == 0; ++call) {
    console_.keep_up();
  }
  EXPECT_EQ(terminal_.written, "12");
  // The loop ends at the first write, and the held text must have gone out in that single one.
  EXPECT_EQ(terminal_.writes, 1);
}

// Prints, hands over and finishes, since a held batch could otherwise reach the device at either
// of the last two.
TEST(RedirectedInBatchesToNullDevice, NothingIsWrittenEvenAtTheEnd) {
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  RedirectedConsole console(terminal, true);
  console.print_text("x", true);
  console.bring_up_to_date();
  console.finish();
  EXPECT_EQ(terminal.writes, 0);
}

}  // namespace
}  // namespace kelpix::console
