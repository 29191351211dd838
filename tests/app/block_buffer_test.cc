#include "app/block_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/run_error.h"
#include "support/fake_disk.h"

namespace kelpix::app {
namespace {

files::LineRead line_read(std::string_view text, bool lent) {
  return {text.data(), static_cast<std::uint32_t>(text.size()), lent};
}

std::vector<std::string> lines_of(BlockBuffer& block) {
  std::vector<std::string> lines;
  block.for_each_line([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// Lines of every length, a few longer than the spill buffer's parts, some
// lent (kept in `lent`, as the file table's bytes would be) and some not.
std::vector<std::string> fill(BlockBuffer& block, const std::string& tag, std::size_t count,
                              std::vector<std::string>& lent) {
  lent.clear();
  lent.reserve(count);
  std::vector<std::string> expected{tag + " start"};
  block.start(line_read(expected.front(), false));
  for (std::size_t index = 1; index < count; ++index) {
    std::string line =
        tag + " " + std::to_string(index) + std::string(index % 97 == 0 ? 20000 : index % 13, 'x');
    if (index % 3 == 0) {
      lent.push_back(line);
      block.keep_next(line_read(lent.back(), true));
    } else {
      block.keep_next(line_read(line, false));
    }
    expected.push_back(line);
  }
  return expected;
}

// Blocks of every size around the 1000 lines held in memory come back whole
// and in order; a block after a longer one gets none of its lines.
TEST(BlockBuffer, GivesBackEveryLineInOrder) {
  fakes::FakeDisk disk;
  BlockBuffer block(disk);
  std::vector<std::string> lent;
  for (const std::size_t count : {1u, 2u, 999u, 1000u, 1001u, 3500u, 3u, 1200u, 1000u}) {
    SCOPED_TRACE(count);
    const auto expected = fill(block, "b" + std::to_string(count), count, lent);
    EXPECT_EQ(block.count(), count);
    EXPECT_EQ(lines_of(block), expected);
    EXPECT_EQ(lines_of(block), expected) << "a second hand-over gives the same lines";
  }
}

// A lent line is kept as a view until its bytes are about to go; then it is
// copied, and the bytes can change under it.
TEST(BlockBuffer, LentLinesAreViewsUntilTheirBytesGo) {
  fakes::FakeDisk disk;
  BlockBuffer block(disk);
  std::string bytes = "x ON-LINE\r\nb POSTED\r\n";
  block.start(line_read(std::string_view(bytes).substr(0, 9), true));
  block.keep_next(line_read(std::string_view(bytes).substr(11, 8), true));
  std::vector<const char*> seen;
  block.for_each_line([&](std::string_view line) { seen.push_back(line.data()); });
  EXPECT_EQ(seen, (std::vector<const char*>{bytes.data(), bytes.data() + 11}));

  block.keep_lent_lines();
  bytes.assign(bytes.size(), '?');
  EXPECT_EQ(lines_of(block), (std::vector<std::string>{"x ON-LINE", "b POSTED"}));
  block.keep_next(line_read("c OFF-LINE", false));
  EXPECT_EQ(lines_of(block), (std::vector<std::string>{"x ON-LINE", "b POSTED", "c OFF-LINE"}));
}

// Lent lines past the 1000th go to the temporary file at once: they never
// depend on the lent bytes.
TEST(BlockBuffer, LentLinesPastTheHeldOnesAreCopiedToTheTemporaryFile) {
  fakes::FakeDisk disk;
  BlockBuffer block(disk);
  std::vector<std::string> lent;
  auto expected = fill(block, "s", 1000, lent);
  std::string bytes = "spilled and lent";
  block.keep_next(line_read(bytes, true));
  expected.push_back(bytes);
  bytes.assign(bytes.size(), '?');
  EXPECT_EQ(lines_of(block), expected);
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
    std::vector<std::string> lent;
    const auto expected = fill(block, "r", 1000, lent);
    int refused = 0;
    for (int line = 0; line < 3000; ++line) {
      const std::string text = "spilled line " + std::to_string(line) + std::string(40, 'y');
      try {
        block.keep_next(line_read(text, false));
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
    std::vector<std::string> lent;
    fill(block, "c", 1500, lent);
    EXPECT_EQ(disk.open_handles(), 1);
  }
  EXPECT_EQ(disk.open_handles(), 0);
}

}  // namespace
}  // namespace kelpix::app
