#include "app/block_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // A line that no place keeps is refused, as the scan's trap would see it.
    try {
      if (index % 3 == 0) {
        lent.push_back(line);
        block.keep_next(line_read(lent.back(), true));
      } else {
        block.keep_next(line_read(line, false));
      }
    } catch (const runtime::RunError&) {
    }
    expected.push_back(line);
  }
  return expected;
}

std::vector<std::string> fill(BlockBuffer& block, const std::string& tag, std::size_t count) {
  static std::vector<std::string> lent;
  return fill(block, tag, count, lent);
}

// Blocks of every size around the 1000 lines held in memory come back whole
// and in order; a block after a longer one gets none of its lines.
TEST(BlockBuffer, GivesBackEveryLineInOrder) {
  fakes::FakeDisk disk;
  BlockBuffer block(disk, [] { return -1; });
  for (const std::size_t count : {1u, 2u, 999u, 1000u, 1001u, 3500u, 3u, 1200u, 1000u}) {
    SCOPED_TRACE(count);
    const auto expected = fill(block, "b" + std::to_string(count), count);
    EXPECT_EQ(block.count(), count);
    EXPECT_EQ(lines_of(block), expected);
    EXPECT_EQ(lines_of(block), expected) << "a second hand-over gives the same lines";
  }
}

// A lent line is kept as a view until its bytes are about to go; then it is
// copied, and the bytes can change under it.
TEST(BlockBuffer, LentLinesAreViewsUntilTheirBytesGo) {
  fakes::FakeDisk disk;
  BlockBuffer block(disk, [] { return -1; });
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
  EXPECT_TRUE(block.kept_whole());
}

// Lent lines past the 1000th go to the temporary file at once: they never
// depend on the lent bytes.
TEST(BlockBuffer, LentLinesPastTheHeldOnesAreCopiedToTheTemporaryFile) {
  fakes::FakeDisk disk;
  BlockBuffer block(disk, [] { return -1; });
  std::vector<std::string> lent;
  auto expected = fill(block, "s", 1000, lent);
  std::string bytes = "spilled and lent";
  block.keep_next(line_read(bytes, true));
  expected.push_back(bytes);
  bytes.assign(bytes.size(), '?');
  EXPECT_EQ(lines_of(block), expected);
}

// A disk with no room at all keeps no spilled line anywhere: each line that
// needed the temporary file is error 14, the 1000 held lines are all there,
// and the block says it is not whole.
TEST(BlockBuffer, ADiskWithoutRoomEndsTheBlockWithError14) {
  fakes::FakeDisk disk;
  disk.capacity = 10;
  BlockBuffer block(disk, [] { return -1; });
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
  EXPECT_FALSE(block.kept_whole());
  const std::vector<std::string> lines = lines_of(block);
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 1000), expected);
}

// Spilled lines that fit in the spill buffer are read back from it: a
// block a little longer than the lines held needs no temporary file, and
// comes back whole where no place would take one.
TEST(BlockBuffer, AFewSpilledLinesNeedNoTemporaryFile) {
  fakes::FakeDisk disk;
  for (const host::TemporaryPlace place :
       {host::TemporaryPlace::kTemporaryFolder, host::TemporaryPlace::kBesideFile,
        host::TemporaryPlace::kSystemFolder}) {
    disk.temporary_open[place] = host::DiskStatus::kNoSuchDirectory;
  }
  BlockBuffer block(disk, [] { return -1; });
  std::vector<std::string> expected{"f start"};
  block.start(line_read(expected.front(), false));
  for (int index = 1; index < 1300; ++index) {
    expected.push_back("f " + std::to_string(index));
    block.keep_next(line_read(expected.back(), false));
  }
  EXPECT_EQ(lines_of(block), expected);
  EXPECT_EQ(lines_of(block), expected) << "read back again";
  EXPECT_TRUE(block.kept_whole());
  EXPECT_EQ(disk.open_handles(), 0);
}

// Spilled lines that cannot be read back from the temporary file are not
// part of the block: when the file cannot be read from its start (a failed
// seek) the block ends with the lines held; when it ends before the lines
// it holds (a read gives no bytes) the hand-over stops there with error 14.
// Either way the block says it is not whole, and it never waits.
TEST(BlockBuffer, SpilledLinesThatCannotBeReadBackEndTheBlock) {
  for (const bool seek_fails : {true, false}) {
    SCOPED_TRACE(seek_fails ? "the seek fails" : "the file ends early");
    fakes::FakeDisk disk;
    BlockBuffer block(disk, [] { return -1; });
    const auto expected = fill(block, "b", 3000);
    ASSERT_TRUE(block.kept_whole());
    fakes::FakeDisk::File& spilled = disk.file("temporary 1");
    if (seek_fails) {
      spilled.seek_status = host::DiskStatus::kHardwareFault;
    } else {
      spilled.content.resize(spilled.content.size() / 2);
    }
    std::vector<std::string> lines;
    int error = 0;
    try {
      block.for_each_line([&](std::string_view line) { lines.emplace_back(line); });
    } catch (const runtime::RunError& raised) {
      error = raised.number;
    }
    EXPECT_EQ(error, seek_fails ? 0 : runtime::kOutOfStringSpace);
    EXPECT_FALSE(block.kept_whole());
    ASSERT_GE(lines.size(), BlockBuffer::kLinesHeld);
    EXPECT_LT(lines.size(), expected.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), expected.begin()));
  }
}

// The temporary file is closed with the buffer: nothing of it stays open.
TEST(BlockBuffer, ClosesItsTemporaryFile) {
  fakes::FakeDisk disk;
  {
    BlockBuffer block(disk, [] { return -1; });
    fill(block, "c", 1500);
    EXPECT_EQ(disk.open_handles(), 1);
  }
  EXPECT_EQ(disk.open_handles(), 0);
}

// The spilled lines go to the first place whose temporary file keeps them:
// what a full one already held moves along with them, and the block comes
// back whole. When no place keeps them the block ends with the lines kept,
// in order, and says that it is not whole; the next block tries every place
// again.
struct PlacesCase {
  std::string name;
  std::vector<host::TemporaryPlace> full;  // places whose files take no write
  std::vector<host::TemporaryPlace> none;  // places that make no file
  bool kept_whole;
};

class BlockBufferPlaces : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(BlockBufferPlaces, KeepTheLongBlockWhereTheyCan) {
  const PlacesCase& test = GetParam();
  fakes::FakeDisk disk;
  for (const host::TemporaryPlace place : test.full) {
    disk.temporary_write[place] = host::DiskStatus::kDiskFull;
  }
  for (const host::TemporaryPlace place : test.none) {
    disk.temporary_open[place] = host::DiskStatus::kNoSuchDirectory;
  }
  BlockBuffer block(disk, [] { return -1; });
  const auto expected = fill(block, "p", 3000);
  const auto lines = lines_of(block);
  EXPECT_EQ(block.kept_whole(), test.kept_whole);
  if (test.kept_whole) {
    EXPECT_EQ(lines, expected);
  } else {
    ASSERT_GE(lines.size(), BlockBuffer::kLinesHeld);
    EXPECT_LT(lines.size(), expected.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), expected.begin()));
  }
  disk.temporary_write.clear();
  disk.temporary_open.clear();
  const auto next = fill(block, "q", 1500);
  EXPECT_EQ(lines_of(block), next);
  EXPECT_TRUE(block.kept_whole());
}

using host::TemporaryPlace;
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockBufferPlaces,
    ::testing::Values(PlacesCase{"TemporaryFolderKeepsThem", {}, {}, true},
                      PlacesCase{"NoTemporaryFolder", {}, {TemporaryPlace::kTemporaryFolder}, true},
                      PlacesCase{
                          "TemporaryFolderFull", {TemporaryPlace::kTemporaryFolder}, {}, true},
                      PlacesCase{"OnlyTheSystemFolderKeepsThem",
                                 {TemporaryPlace::kTemporaryFolder, TemporaryPlace::kBesideFile},
                                 {},
                                 true},
                      PlacesCase{"EveryPlaceFull",
                                 {TemporaryPlace::kTemporaryFolder, TemporaryPlace::kBesideFile,
                                  TemporaryPlace::kSystemFolder},
                                 {},
                                 false},
                      PlacesCase{"NoPlaceAtAll",
                                 {},
                                 {TemporaryPlace::kTemporaryFolder, TemporaryPlace::kBesideFile,
                                  TemporaryPlace::kSystemFolder},
                                 false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelpix::app
