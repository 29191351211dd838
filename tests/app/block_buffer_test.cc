#include "app/block_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  BlockBuffer block;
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
  BlockBuffer block;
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
  BlockBuffer block;
  std::vector<std::string> lent;
  auto expected = fill(block, "s", 1000, lent);
  std::string bytes = "spilled and lent";
  block.keep_next(line_read(bytes, true));
  expected.push_back(bytes);
  bytes.assign(bytes.size(), '?');
  EXPECT_EQ(lines_of(block), expected);
}

}  // namespace
}  // namespace kelpix::app
