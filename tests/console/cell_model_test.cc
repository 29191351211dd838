/*
 * Runs a cell model through prints, moves and colour changes and compares the print position and
 * the written cells with fixed expectations. Most cases are rows of a table: each builds a fresh
 * model, applies its operations, then checks position and chosen rows. With W the width and H the
 * height, text goes on rows 1 to H - 1; row H is never written, and moving down from row H - 1
 * scrolls instead. Column W + 1 stands for a pending wrap, a full row whose move down is still to
 * come. Separate tests cover attributes, illegal arguments and the listener.
 */
#include "console/cell_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/run_error.h"
#include "support/terminal_model_view.h"

namespace kelpix::console {
namespace {

using testing::row_text;
using testing::written_row_text;

struct RowExpectation {
  int row;
  std::string written;  // the row's text up to its last written cell, ~ unwritten
};

// Positions count from 1. `end_column` may be one more than `width`, which is the pending wrap: 81
// on 80 columns.
struct ModelCase {
  const char* name;
  int width, height, start_row, start_column;
  std::function<void(CellModel&)> operations;
  int end_row, end_column;
  std::vector<RowExpectation> rows;
};

std::string repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }
std::string unwritten(int count) { return repeat(testing::kUnwritten, count); }

class CellModelCase : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CellModelCase, LeavesPositionAndCells) {
  const ModelCase& c = GetParam();
  CellModel model(c.width, c.height, c.start_row, c.start_column);
  c.operations(model);
  EXPECT_EQ(model.row(), c.end_row);
  EXPECT_EQ(model.column(), c.end_column);
  // Only the rows a case lists are compared, so a case must name a row, with "" for an untouched
  // one, to prove that nothing was written there.
  for (const RowExpectation& expected : c.rows) {
    EXPECT_EQ(written_row_text(model, expected.row), expected.written) << "row " << expected.row;
  }
}

// An item stays on its row when column + length - 1 is at most the width: ten bytes at column 71
// end at 80 and fit, eleven would end at 81 and start the next row whole. An item that starts at
// column 1 is not moved; it runs on over the rows, as 51 bytes on 40 columns give 40 and 11.
const ModelCase kModelCases[] = {
    {"TenBytesAtColumn71FitIntoPendingWrap",
     80,
     25,
     5,
     71,
     [](CellModel& m) { m.print_text("0123456789", false); },
     5,
     81,
     {{5, unwritten(70) + "0123456789"}, {6, ""}}},
    {"ElevenBytesAtColumn71BeginTheNextRow",
     80,
     25,
     5,
     71,
     [](CellModel& m) { m.print_text("0123456789A", false); },
     6,
     12,
     {{5, ""}, {6, "0123456789A"}}},
    {"LineEndInPendingWrapMovesOneRow",
     80,
     25,
     5,
     71,
     [](CellModel& m) { m.print_text("0123456789", true); },
     6,
     1,
     {{6, ""}, {7, ""}}},
    {"NumberOfThreeBytesAtColumn79Wraps",
     80,
     25,
     5,
     1,
     [](CellModel& m) {
       // " 1 " is three bytes with its blanks, so from column 79 it would end at 81. The trailing
       // blank counts for the fit, and the whole number moves to row 6.
       m.move_to_column(79);
       m.print_number(1.0f, false);
     },
     6,
     4,
     {{5, ""}, {6, " 1 "}}},
    {"NumberOfThreeBytesAtColumn78Fits",
     80,
     25,
     5,
     78,
     [](CellModel& m) { m.print_number(1.0f, false); },
     5,
     81,
     {{5, unwritten(77) + " 1 "}}},
    {"FiftyOneBytesOnFortyColumns",
     40,
     25,
     3,
     1,
     [](CellModel& m) { m.print_text(repeat('-', 51), true); },
     5,
     1,
     {{3, repeat('-', 40)}, {4, repeat('-', 11)}}},
    {"ItemLongerThanWidthAtColumnOneRunsOn",
     40,
     25,
     3,
     1,
     [](CellModel& m) { m.print_text(repeat('x', 100), false); },
     5,
     21,
     {{2, ""}, {3, repeat('x', 40)}, {4, repeat('x', 40)}, {5, repeat('x', 20)}}},
    {"NextByteInPendingWrapWrapsFirst",
     40,
     25,
     3,
     31,
     [](CellModel& m) {
       m.print_text("0123456789", false);
       // The move goes back onto the last column, so Z replaces the 9 there and leaves the wrap
       // pending again. Only Y, a byte to write, carries it out.
       m.move_to_column(40);
       m.print_text("Z", false);
       m.print_text("", false);  // an empty item never moves
       m.print_text("Y", false);
     },
     4,
     2,
     {{3, unwritten(30) + "012345678Z"}, {4, "Y"}}},
    {"MoveToColumnCancelsPendingWrap",
     80,
     25,
     5,
     71,
     [](CellModel& m) {
       m.print_text("0123456789", false);
       // Had the wrap still been pending, "ab" would land on row 6; it lands at the start of row
       // 5, over cells not yet written.
       m.move_to_column(1);
       m.print_text("ab", false);
     },
     5,
     3,
     {{5, "ab" + unwritten(68) + "0123456789"}}},
    {"EmptyLineMovesDownAndWritesNothing",
     80,
     25,
     5,
     30,
     [](CellModel& m) { m.print_text("", true); },
     6,
     1,
     {{5, ""}, {6, ""}}},
    {"FitRuleNotAtColumnOne",
     40,
     25,
     3,
     1,
     [](CellModel& m) {
       // These 11 bytes leave the position at column 12, with 29 columns free. The next item has
       // 35 bytes, so it goes whole to row 4, though it would not have moved from column 1.
       m.print_text("syntax is: ", false);
       m.print_text("kelpix.exe [[drive:]\\path\\]filename", true);
     },
     5,
     1,
     {{3, "syntax is: "}, {4, "kelpix.exe [[drive:]\\path\\]filename"}}},
    {"LineEndOnLastPrintRowScrollsAndKeepsRowH",
     80,
     5,
     4,
     1,
     [](CellModel& m) {
       // Row 4 is the last print row of five, so the line end scrolls "four" up to row 3. The row
       // that comes in is made of written blanks, which is why "next" is followed by 76 spaces and
       // not by unwritten cells.
       m.print_text("four", true);
       m.print_text("next", false);
     },
     4,
     5,
     {{3, "four"}, {4, "next" + repeat(' ', 76)}, {5, ""}}},
    {"WrapOnLastPrintRowScrolls",
     10,
     4,
     3,
     1,
     [](CellModel& m) { m.print_text("abcdefghijKL", false); },
     3,
     3,
     {{1, ""}, {2, "abcdefghij"}, {3, "KL" + repeat(' ', 8)}, {4, ""}}},
    {"StartOnRowHScrollsOnceAtFirstOperation",
     80,
     25,
     25,
     1,
     [](CellModel& m) { m.set_colour(7, 0); },
     24,
     1,
     {{24, repeat(' ', 80)}, {25, ""}}},
    {"StartOnRowHPrintsOnRowHMinusOne",
     10,
     4,
     4,
     1,
     [](CellModel& m) { m.print_text("ab", false); },
     3,
     3,
     {{2, ""}, {3, "ab" + repeat(' ', 8)}, {4, ""}}},
    {"StartMidRowEmptyLineLeavesThatRow",
     80,
     25,
     10,
     33,
     [](CellModel& m) {
       // The line end of an empty item moves down from column 33 without marking any cell of row
       // 10 as written.
       m.print_text("", true);
       m.print_text("here", false);
     },
     11,
     5,
     {{10, ""}, {11, "here"}}},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CellModelCase, ::testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Row 3 is the last print row here, so the line end scrolls "ab" to row 2 with its colour 15, and
// the blanks of the new row 3 take the colour set just before.
TEST(CellModel, RowScrolledInTakesTheCurrentColourAndEarlierCellsKeepTheirs) {
  CellModel model(10, 4, 3, 1);
  model.set_colour(15, 0);
  model.print_text("ab", false);
  model.set_colour(2, 4);
  model.print_text("", true);
  EXPECT_EQ(model.cell(2, 1).attribute, 15);
  EXPECT_EQ(model.cell(3, 1).attribute, attribute_of(2, 4));
  EXPECT_EQ(model.cell(3, 10).attribute, attribute_of(2, 4));
}

// A foreground from 16 up sets the blink bit: 27 is 16 + 11, which gives 128 + 11 = 139. The
// background keeps three bits, so 9 counts as 1, and 31 on 15 gives 128 + 7 * 16 + 15 = 255.
TEST(CellModel, AttributeByteHoldsColourBackgroundAndBlink) {
  EXPECT_EQ(attribute_of(27, 0), 139);
  EXPECT_EQ(attribute_of(15, 0), 15);
  EXPECT_EQ(attribute_of(31, 15), 255);
  EXPECT_EQ(attribute_of(7, 9), attribute_of(7, 1));
  CellModel model(80, 25, 1, 1);
  EXPECT_EQ(model.attribute(), attribute_of(7, 0));
  model.set_colour(27, 0);
  model.print_text("x", false);
  EXPECT_EQ(model.cell(1, 1).attribute, 139);
}

struct IllegalCall {
  const char* name;
  std::function<void(CellModel&)> operation;
};

class CellModelIllegalCall : public ::testing::TestWithParam<IllegalCall> {};

TEST_P(CellModelIllegalCall, RaisesFiveAndChangesNothing) {
  CellModel model(80, 25, 5, 1);
  // Colour and column are set away from their starting values, so that an operation that reset
  // them before raising would show.
  model.set_colour(14, 1);
  model.move_to_column(33);
  try {
    GetParam().operation(model);
    // FAIL leaves the test at once, so the state checks below run only after an error was raised.
    FAIL() << "no error";
  } catch (const runtime::RunError& error) {
    EXPECT_EQ(error.number, 5);
  }
  EXPECT_EQ(model.attribute(), attribute_of(14, 1));
  EXPECT_EQ(model.row(), 5);
  EXPECT_EQ(model.column(), 33);
}

const IllegalCall kIllegalCalls[] = {
    {"Foreground32", [](CellModel& m) { m.set_colour(32, 0); }},
    {"ForegroundNegative", [](CellModel& m) { m.set_colour(-1, 0); }},
    {"Background16", [](CellModel& m) { m.set_colour(7, 16); }},
    {"BackgroundNegative", [](CellModel& m) { m.set_colour(7, -1); }},
    {"Column0", [](CellModel& m) { m.move_to_column(0); }},
    {"ColumnWPlus1", [](CellModel& m) { m.move_to_column(81); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, CellModelIllegalCall, ::testing::ValuesIn(kIllegalCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CellModel, ColumnFortyOneIsIllegalOnFortyColumns) {
  CellModel model(40, 25, 1, 1);
  model.move_to_column(40);
  EXPECT_THROW(model.move_to_column(41), runtime::RunError);
}

// Hears what the model tells its listener: the rows as text, and how many
// operations used the print position.
struct RecordingListener final : CellModelListener {
  explicit RecordingListener(int width) : width(width) {}
  // `cells` is read for `width` cells, so the listener must be made with the model's own width.
  // The text is copied during the call, and no pointer is kept.
  void row_scrolled_off(const Cell* cells) override {
    std::string text;
    for (int column = 0; column < width; ++column)
      text += static_cast<char>(cells[column].character);
    rows.push_back(text);
  }
  void print_position_used() override { ++uses; }

  int width;
  std::vector<std::string> rows;
  int uses = 0;
};

// Only rows 1 and 2 take text. The 14 bytes fill both, then "cccc" pushes out "aaaa" and "dd"
// pushes out "bbbb", leaving "dd" on row 2 with blanks after it.
TEST(CellModel, TellsItsListenerOfEachRowThatScrollsOffInOrder) {
  CellModel model(4, 3, 1, 1);
  RecordingListener listener(4);
  model.set_listener(listener);
  model.print_text("aaaabbbbccccdd", false);
  EXPECT_EQ(listener.rows, (std::vector<std::string>{"aaaa", "bbbb"}));
  EXPECT_EQ(row_text(model, 1), "cccc");
  EXPECT_EQ(row_text(model, 2), "dd  ");
}

TEST(CellModel, TellsItsListenerWhenAPrintOrAMoveUsesThePrintPosition) {
  // The cursor on row H: the first operation, even a colour, scrolls once.
  CellModel model(4, 3, 3, 1);
  RecordingListener listener(4);
  model.set_listener(listener);
  model.set_colour(2, 0);
  EXPECT_EQ(listener.uses, 0);
  EXPECT_EQ(listener.rows.size(), 1u);
  model.move_to_column(2);
  model.print_text("", false);
  model.print_number(1.0f, false);
  // The move, the empty item and the number count one each: an empty item uses the position even
  // though it moves nothing. The colour change scrolled a row but did not count.
  EXPECT_EQ(listener.uses, 3);
}

}  // namespace
}  // namespace kelpix::console
