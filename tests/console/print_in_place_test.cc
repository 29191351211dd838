// A run of texts printed in place (the progress displays of a run of lines)
// against the same texts printed operation by operation: the cell model and
// the redirected stream must come out the same, whatever the texts' lengths,
// the column, and where in the row the run starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cell_model.h"
#include "console/redirected_console.h"
#include "runtime/run_error.h"
#include "support/terminal_fake.h"

namespace kelpix::console {
namespace {

// Hands out the strings of a vector in order, one per call of next, and counts how many were
// taken. It is used up after one run, so a second run over the same texts needs a new object.
class ListedTexts final : public TextsInPlace {
 public:
  explicit ListedTexts(const std::vector<std::string>& texts) : texts_(texts) {}
  // The view points into the caller's string, so it stays valid as long as the vector is
  // unchanged. At the end text is left as it was.
  bool next(std::string_view& text) override {
    if (given_ == texts_.size()) return false;
    text = texts_[given_++];
    return true;
  }
  std::size_t given() const { return given_; }

 private:
  // A reference, so the vector must outlive this object; a temporary passed to the constructor
  // would dangle.
  const std::vector<std::string>& texts_;
  std::size_t given_ = 0;
};

// The operations that print_in_place stands for, one by one.
template <class Target>
void print_one_by_one(Target& target, const PlaceInRow& place,
                      const std::vector<std::string>& texts) {
  // With no texts the loop body never runs, so neither colour is set and the column stays where it
  // was.
  for (const std::string& text : texts) {
    target.set_colour(place.foreground, place.background);
    target.move_to_column(place.column);
    target.print_text(text, false);
    target.set_colour(place.foreground_after, place.background_after);
  }
}

struct InPlaceCase {
  const char* name;
  int width;
  int column;
  int start_column;  // where the print position is before the run
  std::vector<std::string> texts;
};

void PrintTo(const InPlaceCase& test, std::ostream* out) { *out << test.name; }

// From column 35 of 40 six columns are left: "123456" just fills them, while "1234567890" cannot
// fit. "1E+07" covers five of the seven columns of "9999999", so the tail of the longer text
// matters too.
const std::vector<InPlaceCase> kCases = {
    {"GrowingNumbers", 80, 1, 10, {"8", "9", "10", "11", "99", "100"}},
    {"ShorterAfterLonger", 80, 1, 1, {"9999999", "1E+07", "1E+07", "1.000001E+07"}},
    {"EmptyTexts", 80, 1, 5, {"", "12", "", "3"}},
    {"NoTexts", 80, 1, 1, {}},
    {"EndingInTheLastColumn", 40, 35, 1, {"12345", "123456"}},
    {"TooLongForTheRow", 40, 35, 1, {"1234", "1234567890", "12"}},
    {"LongerThanAnyNumber", 80, 1, 1, {std::string(40, 'x'), "1", std::string(85, 'y'), "2"}},
    {"AtTheBottomRow", 80, 1, 80, {"1", "22", "333"}},
};

class PrintInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(PrintInPlace, LeavesTheModelAsTheOperationsDo) {
  const InPlaceCase& test = GetParam();
  const PlaceInRow place{11, 0, test.column, 7, 0};
  // Row 5 is the last of the model's five rows, so a text that has to move on finds no row below
  // it there, unlike from row 1.
  for (const int start_row : {1, 5}) {
    SCOPED_TRACE(::testing::Message() << "start row " << start_row);
    CellModel together(test.width, 5, start_row, test.start_column);
    CellModel one_by_one(test.width, 5, start_row, test.start_column);
    ListedTexts texts(test.texts);
    together.print_in_place(place, texts);
    print_one_by_one(one_by_one, place, test.texts);
    EXPECT_EQ(together.row(), one_by_one.row());
    EXPECT_EQ(together.column(), one_by_one.column());
    EXPECT_EQ(together.attribute(), one_by_one.attribute());
    // Position and attribute can agree while the cells differ, for instance in what a longer text
    // left behind, so the whole grid is compared.
    for (int row = 1; row <= 5; ++row) {
      for (int column = 1; column <= test.width; ++column) {
        EXPECT_EQ(together.cell(row, column), one_by_one.cell(row, column))
            << "row " << row << " column " << column;
      }
    }
  }
}

TEST_P(PrintInPlace, WritesTheStreamTheOperationsWrite) {
  const InPlaceCase& test = GetParam();
  if (test.width != RedirectedConsole::kWidth) GTEST_SKIP() << "the stream is 80 columns wide";
  const PlaceInRow place{11, 0, test.column, 7, 0};
  testing::FakeTerminal together_terminal;
  testing::FakeTerminal one_by_one_terminal;
  together_terminal.is_terminal = one_by_one_terminal.is_terminal = false;
  RedirectedConsole together(together_terminal, false, 0);
  RedirectedConsole one_by_one(one_by_one_terminal, false, 0);
  // Dots bring the running column to start_column: nine of them for 10, none for 1.
  const std::string before(static_cast<std::size_t>(test.start_column - 1), '.');
  together.print_text(before, false);
  one_by_one.print_text(before, false);
  ListedTexts texts(test.texts);
  together.print_in_place(place, texts);
  print_one_by_one(one_by_one, place, test.texts);
  // One more item after the run makes a difference in the running column visible, since that
  // column decides whether "end" moves to a new line.
  together.print_text("end", true);
  one_by_one.print_text("end", true);
  EXPECT_EQ(together_terminal.written, one_by_one_terminal.written);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintInPlace, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An illegal colour or column raises error 5 where its operation would:
// the first text is taken, and the model is left as the operations leave it.
TEST(PrintInPlace, AnIllegalPlaceRaisesFiveAsItsOperationWould) {
  const std::vector<std::string> numbers = {"1", "2"};
  // One illegal value in each place: foreground 40, column 81, background afterwards 16. They fail
  // at different steps: before anything changes, after the colour is set to 11 on 0, and after "1"
  // is printed, which leaves the column at 2.
  for (const PlaceInRow place :
       {PlaceInRow{40, 0, 1, 7, 0}, PlaceInRow{11, 0, 81, 7, 0}, PlaceInRow{11, 0, 1, 7, 16}}) {
    CellModel together(80, 5, 1, 1);
    CellModel one_by_one(80, 5, 1, 1);
    ListedTexts texts(numbers);
    // Gives 0 when nothing is raised. The return type is deduced from both returns, so the error
    // number must have the same type as that 0. Other exceptions pass through and fail the test.
    const auto error_of = [](auto&& operations) {
      try {
        operations();
      } catch (const runtime::RunError& error) {
        return error.number;
      }
      return 0;
    };
    EXPECT_EQ(error_of([&] { together.print_in_place(place, texts); }),
              runtime::kIllegalFunctionCall);
    EXPECT_EQ(error_of([&] { print_one_by_one(one_by_one, place, numbers); }),
              runtime::kIllegalFunctionCall);
    EXPECT_EQ(texts.given(), 1u);
    EXPECT_EQ(together.column(), one_by_one.column());
    EXPECT_EQ(together.attribute(), one_by_one.attribute());
    EXPECT_EQ(together.cell(1, 1), one_by_one.cell(1, 1));
  }
}

}  // namespace
}  // namespace kelpix::console
