// Reading from a disk that lends its bytes instead of copying them: the
// same lines, errors and end tests as from a disk that copies, however the
// reads are cut. Each lent piece is a heap block of exactly its size, freed
// when the next is lent, so the sanitizer build catches a read past what was
// lent, or of a lent line after its bytes went.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/file_table_fixture.h"
#include "support/kept_lines.h"
#include "support/one_file_disk.h"

namespace kelpix::files {
namespace {


using testing::KeptLines;
using testing::Lending;
using testing::OneFileDisk;

struct ReadEverything {
  // Every line read, end tests between them, each as its text or its error.
  std::vector<std::string> seen;
  // The lines, as a holder of lent lines still has them at the end.
  std::vector<std::string> kept;
};

ReadEverything read_everything(host::Disk& disk, bool lent_lines) {
  RecordingScreen screen;
  KeptLines held;
  FileTable table(disk, screen);
  table.open("I", 1, "LOG.TXT");
  ReadEverything result;
  std::string line = "unchanged";
  for (int round = 0; round < 100000; ++round) {
    result.seen.push_back("end " + std::to_string(table.end_test(1)));
    const int error = error_of([&] {
      if (!lent_lines) {
        table.read_line(1, line);
        return;
      }
      const LineRead read = table.read_line_lent(1, held);
      held.keep(read);
      line.assign(read.text());
    });
    result.seen.push_back(error == 0 ? "line " + line : "error " + std::to_string(error));
    if (error == 0) result.kept.push_back(line);
    if (error == runtime::kInputPastEnd) break;
  }
  if (lent_lines) {
    EXPECT_EQ(held.texts(), result.kept) << "lent lines kept whole";
  }
  return result;
}

// Lines of ordinary bytes with CR LF, now and then a lone CR or LF, a NUL, a
// Ctrl-Z, or a line long enough to cross several pieces or pass the limit.
std::string random_content(std::mt19937& random) {
  std::string content;
  const int lines = static_cast<int>(random() % 40);
  for (int n = 0; n < lines; ++n) {
    std::size_t length = random() % 90;
    if (random() % 25 == 0) length = 400 + random() % 1500;
    if (random() % 200 == 0) length = 32700 + random() % 300;
    for (std::size_t i = 0; i < length; ++i) {
      static const char kOrdinary[] = "abcXYZ -:.0123456789";
      content += kOrdinary[random() % (sizeof kOrdinary - 1)];
    }
    switch (random() % 40) {
      case 0:
        content += '\r';
        break;
      case 1:
        content += '\n';
        break;
      case 2:
        content += '\0';
        break;
      case 3:
        if (random() % 4 == 0) content += '\x1a';
        break;
      default:
        content += "\r\n";
        break;
    }
  }
  return content;
}

TEST(LentRead, GivesWhatACopyingDiskGives) {
  std::mt19937 random(2024);
  int lends = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string content = random_content(random);
    for (std::size_t chunk :
         {std::size_t{512}, std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{511}}) {
      OneFileDisk copying(content, chunk, Lending::copies);
      OneFileDisk lending(content, chunk, Lending::lends_pieces);
      ASSERT_EQ(read_everything(lending, false).seen, read_everything(copying, false).seen)
          << "round " << round << ", pieces of " << chunk;
      lends += lending.lends();
    }
  }
  EXPECT_GT(lends, 0);
}

// Lines lent from blocks of any size, the size of the real disk's and more
// than the longest line included: the same lines and errors as copied ones
// (a line at or past the length limit fails even when a block holds it
// whole), and every line kept is still whole after the blocks went.
TEST(LentRead, LinesLentFromBlocksAreTheLinesACopyingDiskGives) {
  std::mt19937 random(1959);
  for (int round = 0; round < 300; ++round) {
    const std::string content = random_content(random);
    for (std::size_t block : {std::size_t{65536}, std::size_t{40000}, std::size_t{1},
                              std::size_t{7}, std::size_t{100}, std::size_t{513}}) {
      OneFileDisk copying(content, 512, Lending::copies);
      OneFileDisk lending(content, block, Lending::lends_blocks);
      const ReadEverything expected = read_everything(copying, false);
      const ReadEverything lent = read_everything(lending, true);
      ASSERT_EQ(lent.seen, expected.seen) << "round " << round << ", blocks of " << block;
    }
  }
}

}  // namespace
}  // namespace kelpix::files
