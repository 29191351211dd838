#include "app/block_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpix::app {
namespace {

std::vector<std::string> lines_of(BlockBuffer& block) {
  std::vector<std::string> lines;
  block.for_each_line([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::vector<std::string> fill(BlockBuffer& block, const std::string& tag, std::size_t count) {
  std::vector<std::string> expected{tag + " start"};
  std::string starting = expected.front();
  block.start(starting);
  for (std::size_t index = 1; index < count; ++index) {
    // Lines of every length, a few longer than the spill buffer's parts.
    std::string line =
        tag + " " + std::to_string(index) + std::string(index % 97 == 0 ? 20000 : index % 13, 'x');
    block.next_slot() = line;
    block.keep_next();
    expected.push_back(line);
  }
  return expected;
}

// Blocks of every size around the 1000 lines held in memory come back whole
// and in order; a block after a longer one gets none of its lines.
TEST(BlockBuffer, GivesBackEveryLineInOrder) {
  BlockBuffer block;
  for (const std::size_t count : {1u, 2u, 999u, 1000u, 1001u, 3500u, 3u, 1200u, 1000u}) {
    SCOPED_TRACE(count);
    const auto expected = fill(block, "b" + std::to_string(count), count);
    EXPECT_EQ(block.count(), count);
    EXPECT_EQ(lines_of(block), expected);
    EXPECT_EQ(lines_of(block), expected) << "a second hand-over gives the same lines";
  }
}

// A line read into the next slot but never kept (its read failed) is not
// part of the block, before or after the 1000th line.
TEST(BlockBuffer, ALineNotKeptIsAbsent) {
  BlockBuffer block;
  auto expected = fill(block, "k", 1000);
  block.next_slot() = "never kept";
  block.next_slot() = "kept";
  block.keep_next();
  expected.push_back("kept");
  EXPECT_EQ(lines_of(block), expected);
}

TEST(BlockBuffer, StartingLineTakesNoCopy) {
  BlockBuffer block;
  std::string starting(5000, 's');
  const char* storage = starting.data();
  block.start(starting);
  std::vector<const char*> seen;
  block.for_each_line([&](std::string_view line) { seen.push_back(line.data()); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front(), storage);
}

}  // namespace
}  // namespace kelpix::app
