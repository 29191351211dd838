/*
 * Compares the text of each known error number, the common text for the others, and the number
 * that raise throws.
 */
#include "runtime/run_error.h"

#include <gtest/gtest.h>

namespace kelpix::runtime {
namespace {

// The last text ends in "in " because the report puts the module directly after it, without a line
// number. The comparison includes that final blank.
TEST(ErrorText, EveryNumberWithItsText) {
  struct Case {
    int number;
    std::string_view text;
  };
  const Case cases[] = {
      {3, "Return without a pending call"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {kOutOfStackSpace, "Out of stack space"},
      {kStringSpaceCorrupt, "String space corrupt"},
      {kNoLineNumber, "No line number in "},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.number), c.text) << c.number;
}

TEST(ErrorText, UnprintableWithoutAText) {
  // Besides negative and very large numbers, these include gaps beside known ones: 2 and 4 around
  // 3, 26 between 25 and 27, and 77 after 76.
  for (int number : {-1, 0, 1, 2, 4, 8, 26, 77, 255, 259, 100000}) {
    EXPECT_EQ(error_text(number), "Unprintable error") << number;
  }
}

TEST(Raise, ThrowsTheNumber) {
  try {
    raise(kBadFileMode);
    // Reached only if raise returns instead of throwing.
    FAIL();
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, 54);
  }
}

}  // namespace
}  // namespace kelpix::runtime
