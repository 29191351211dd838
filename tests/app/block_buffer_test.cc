#include "app/block_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/run_error.h"
#include "support/fake_disk.h"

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
  fakes::FakeDisk disk;
  BlockBuffer block(disk);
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
  fakes::FakeDisk disk;
  BlockBuffer block(disk);
  auto expected = fill(block, "k", 1000);
  block.next_slot() = "never kept";
  block.next_slot() = "kept";
  block.keep_next();
  expected.push_back("kept");
  EXPECT_EQ(lines_of(block), expected);
}

TEST(BlockBuffer, StartingLineTakesNoCopy) {
  fakes::FakeDisk disk;
  BlockBuffer block(disk);
  std::string starting(5000, 's');
  const char* storage = starting.data();
  block.start(starting);
  std::vector<const char*> seen;
  block.for_each_line([&](std::string_view line) { seen.push_back(line.data()); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front(), storage);
}

// The temporary file is the disk's like any other file: when the disk
// cannot make one, or it fills up, the line that needed it is error 14 and
// is not part of the block; the lines before it are all there.
TEST(BlockBuffer, ATemporaryFileTheDiskRefusesEndsTheBlockWithError14) {
  struct Refusal {
    const char* name;
    void (*arrange)(fakes::FakeDisk&);
  };
  const Refusal refusals[] = {
      {"no temporary file", [](fakes::FakeDisk& disk) { disk.fail_call = 1; }},
      {"full disk", [](fakes::FakeDisk& disk) { disk.capacity = 10; }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    fakes::FakeDisk disk;
    refusal.arrange(disk);
    BlockBuffer block(disk);
    const auto expected = fill(block, "r", 1000);
    int refused = 0;
    for (int line = 0; line < 3000; ++line) {
      block.next_slot() = std::string(40, 'y');
      try {
        block.keep_next();
      } catch (const runtime::RunError& error) {
        EXPECT_EQ(error.number, runtime::kOutOfStringSpace);
        ++refused;
      }
    }
    EXPECT_GT(refused, 0);
    const std::vector<std::string> lines = lines_of(block);
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 1000), expected);
  }
}

// The temporary file is closed with the buffer: nothing of it stays open.
TEST(BlockBuffer, ClosesItsTemporaryFile) {
  fakes::FakeDisk disk;
  {
    BlockBuffer block(disk);
    fill(block, "c", 1500);
    EXPECT_EQ(disk.open_handles(), 1);
  }
  EXPECT_EQ(disk.open_handles(), 0);
}

}  // namespace
}  // namespace kelpix::app
