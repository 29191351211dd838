/*
 * Checks the colour and column limits at their edges, and the exact text a number prints as,
 * without building a console.
 */
#include "console/console_rules.h"

#include <gtest/gtest.h>

#include "runtime/run_error.h"

namespace kelpix::console {
namespace {

// Gives false when the call returns and true when it raises; a wrong error number also fails the
// test.
bool is_illegal(void (*operation)(int, int), int first, int second) {
  try {
    operation(first, second);
    return false;
  } catch (const runtime::RunError& error) {
    EXPECT_EQ(error.number, runtime::kIllegalFunctionCall);
    return true;
  }
}

TEST(ConsoleRules, ColoursAndColumnsAtTheEdgesOfTheirRanges) {
  struct Case {
    void (*operation)(int, int);
    int first, second;
    bool illegal;
  };
  // The second number is the background for colours and the width for columns, so 41 is illegal on
  // 40.
  const Case cases[] = {
      {check_colour, 0, 0, false},  {check_colour, 31, 15, false}, {check_colour, 32, 0, true},
      {check_colour, -1, 0, true},  {check_colour, 7, 16, true},   {check_colour, 7, -1, true},
      {check_column, 1, 80, false}, {check_column, 80, 80, false}, {check_column, 81, 80, true},
      {check_column, 0, 80, true},  {check_column, 41, 40, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_illegal(c.operation, c.first, c.second), c.illegal) << c.first << ", " << c.second;
  }
}

TEST(ConsoleRules, ANumberPrintsAsItsTextAndOneBlank) {
  EXPECT_EQ(NumberItem(1.0f).text(), " 1 ");
  EXPECT_EQ(NumberItem(-0.5f).text(), "-.5 ");
  // Seven digits are kept, so 1.6777216 rounds to 1.677722.
  EXPECT_EQ(NumberItem(16777216.0f).text(), " 1.677722E+07 ");
}

}  // namespace
}  // namespace kelpix::console
