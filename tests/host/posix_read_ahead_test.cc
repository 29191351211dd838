// A regular file only read is read a block ahead on a thread of its own,
// and each whole block read ahead is prepared there: what the reader gets
// is still exactly what reading each block when it is needed gives.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/file_table.h"
#include "files/block_mark_pass.h"
#include "host/posix/posix_disk.h"
#include "io/file_blocks.h"
#include "posix_disk_fixture.h"

namespace kelpix::files {
namespace {

using host::DiskStatus;
using io::kReadAheadBlock;

// Remembers what the disk asks of it, and the bytes of every block it is
// given to prepare.
class RecordingPreparation final : public io::BlockPreparation {
 public:
  void prepare_ahead(std::span<const char> block) override {
    prepared.emplace_back(block.data(), block.size());
  }
  void block_lent(bool was_prepared) override { lent.push_back(was_prepared); }

  std::vector<std::string> prepared;
  std::vector<bool> lent;
};

class ReadAhead : public PosixDiskTest {
 protected:
  host::DiskName disk_name(std::string_view file) const { return {name(file), std::string(file)}; }
  host::HostFile opened(host::PosixDisk& on, std::string_view file) {
    const host::Opened opened = on.open(disk_name(file), host::Access::kRead);
    EXPECT_EQ(opened.status, DiskStatus::kOk);
    return opened.file;
  }
  // What the next lend gives.
  static std::string lend(host::Disk& on, host::HostFile file) {
    std::span<const char> bytes;
    DiskStatus status = DiskStatus::kOther;
    EXPECT_TRUE(on.lend_from_block(file, host::kLargestLentBlock, bytes, status));
    EXPECT_EQ(status, DiskStatus::kOk);
    return {bytes.data(), bytes.size()};
  }
  // Every block lent until the end of the file, one after the other.
  static std::string lend_all(host::Disk& on, host::HostFile file) {
    std::string lent;
    for (std::string block; !(block = lend(on, file)).empty();) lent += block;
    return lent;
  }
  static std::string bytes_of(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>('a' + random() % 26);
    return bytes;
  }
};

TEST_F(ReadAhead, LendsEveryBlockAsReadAndPreparesTheWholeOnes) {
  const std::string content = bytes_of(3 * kReadAheadBlock + 1000, 1);
  spit(directory / "LOG.TXT", content);
  RecordingPreparation preparation;
  const host::HostFile log = opened(disk, "LOG.TXT");
  disk.read_ahead(log, &preparation);

  EXPECT_EQ(lend_all(disk, log), content);
  // The first block is read when it is needed; the two after it come read
  // ahead; the short last one is read again when it is needed, and so is
  // the empty one that ends the file.
  EXPECT_EQ(preparation.lent, (std::vector<bool>{false, true, true, false, false}));
  ASSERT_EQ(preparation.prepared.size(), 2u);
  EXPECT_EQ(preparation.prepared[0], content.substr(kReadAheadBlock, kReadAheadBlock));
  EXPECT_EQ(preparation.prepared[1], content.substr(2 * kReadAheadBlock, kReadAheadBlock));
  EXPECT_EQ(disk.close(log), DiskStatus::kOk);
}

// The end of the file is read when the reader comes to it, so what was
// appended by then is read too, though the block was read ahead before.
TEST_F(ReadAhead, SeesWhatWasAppendedBeforeTheReaderCameToIt) {
  const std::string first = bytes_of(kReadAheadBlock, 2);
  const std::string later = bytes_of(kReadAheadBlock + 10, 3);
  spit(directory / "LOG.TXT", first + "tail");
  RecordingPreparation preparation;
  const host::HostFile log = opened(disk, "LOG.TXT");
  disk.read_ahead(log, &preparation);

  EXPECT_EQ(lend(disk, log), first);
  // The block after it is read ahead short ("tail"), unless the thread
  // comes to it only after this; either way the bytes are those of now.
  std::ofstream(directory / "LOG.TXT", std::ios::binary | std::ios::app) << later;
  const std::string rest = "tail" + later;
  EXPECT_EQ(lend(disk, log), rest.substr(0, kReadAheadBlock));
  EXPECT_EQ(lend(disk, log), rest.substr(kReadAheadBlock));
  EXPECT_EQ(lend(disk, log), "");
  disk.close(log);
}

TEST_F(ReadAhead, ASeekLeavesTheBlockReadAheadUntaken) {
  const std::string content = bytes_of(3 * kReadAheadBlock, 4);
  spit(directory / "LOG.TXT", content);
  RecordingPreparation preparation;
  const host::HostFile log = opened(disk, "LOG.TXT");
  disk.read_ahead(log, &preparation);

  EXPECT_EQ(lend(disk, log), content.substr(0, kReadAheadBlock));
  const std::size_t past_it = kReadAheadBlock + 12'345;
  ASSERT_EQ(disk.seek(log, past_it), DiskStatus::kOk);
  EXPECT_EQ(lend(disk, log), content.substr(past_it, kReadAheadBlock));
  EXPECT_EQ(preparation.lent, (std::vector<bool>{false, false}));
  disk.close(log);
}

// Files that are written, and a disk without threads, never read ahead.
TEST_F(ReadAhead, OnlyAFileOnlyReadOnADiskWithThreads) {
  const std::string content = bytes_of(2 * kReadAheadBlock, 5);
  spit(directory / "LOG.TXT", content);
  {
    RecordingPreparation preparation;
    const host::Opened both = disk.open(disk_name("LOG.TXT"), host::Access::kReadWrite);
    ASSERT_EQ(both.status, DiskStatus::kOk);
    disk.read_ahead(both.file, &preparation);
    EXPECT_EQ(lend(disk, both.file), content.substr(0, io::kReadBlock));
    EXPECT_TRUE(preparation.lent.empty());
    disk.close(both.file);
  }
  host::PosixDisk without_threads(host::PosixDisk::HandOvers::by_the_caller);
  RecordingPreparation preparation;
  const host::HostFile log = opened(without_threads, "LOG.TXT");
  without_threads.read_ahead(log, &preparation);
  EXPECT_EQ(lend_all(without_threads, log), content);
  EXPECT_TRUE(preparation.prepared.empty());
  for (const bool was_prepared : preparation.lent) EXPECT_FALSE(was_prepared);
  without_threads.close(log);
}

// What the scan reads, through a file table over a disk that reads ahead
// and over one that does not, on logs whose awkward bytes fall across the
// block bounds: every line, taken alone or in a run of plain lines, and
// whether it may hold a marker. The two disks read blocks of different
// sizes, so where runs end, and which lines lie whole in a block, differ.
struct Taken {
  std::string text;
  bool may_hold_marker = true;
  bool operator==(const Taken&) const = default;
};

class KeepsNothing final : public LentLineHolder {
 public:
  void keep_lent_lines() override {}
};

ProbePairs test_pairs() {
  ProbePairs pairs;
  pairs.pairs[0] = {'O', 'N', 1};
  pairs.pairs[1] = {'P', 'T', 3};
  pairs.count = 2;
  return pairs;
}

bool holds_a_pair(std::string_view text) {
  const ProbePairs pairs = test_pairs();
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (std::size_t pair = 0; pair < pairs.count; ++pair) {
      const ProbePair& probe = pairs.pairs[pair];
      if (i + probe.distance < text.size() &&
          (static_cast<unsigned char>(text[i]) & ~0x20u) == probe.first &&
          (static_cast<unsigned char>(text[i + probe.distance]) & ~0x20u) == probe.second) {
        return true;
      }
    }
  }
  return false;
}

std::vector<Taken> scan(host::Disk& disk, const std::string& path, bool unix_text) {
  RecordingScreen screen;
  FileTable table(disk, screen, unix_text ? LineEnds::unix_text : LineEnds::dos_text);
  KeepsNothing holder;
  table.open("I", 1, path);
  std::vector<Taken> taken;
  std::mt19937 random(7);
  while (table.end_test(1) == 0) {
    // The pairs are given once the first block is read, as the scan does.
    if (taken.size() == 3) table.look_for_probe_pairs(1, test_pairs());
    const LineRun run = table.take_plain_lines(1, 1 + random() % 40, holder);
    if (run.lines != 0) {
      for_each_line_of_run(run.bytes(), [&](std::string_view line) {
        taken.push_back({std::string(line), false});
      });
      continue;
    }
    try {
      const LineRead line = table.read_line_lent(1, holder);
      taken.push_back({std::string(line.text()), line.may_hold_marker});
    } catch (const runtime::RunError& error) {
      taken.push_back({"error " + std::to_string(error.number), true});
    }
  }
  table.close_all();
  return taken;
}

// Lines of every kind, with the bytes that need the exact rules placed
// where blocks end.
std::string awkward_log(unsigned seed) {
  std::mt19937 random(seed);
  std::string log;
  const std::vector<std::string> oddities = {"\r",     "\n",      "\r\n",   std::string(1, '\0'),
                                             "\n\n\r", "on-line", "POSTED", "x\ry\n"};
  while (log.size() < 3 * kReadAheadBlock) {
    const std::size_t bound = (log.size() / kReadAheadBlock + 1) * kReadAheadBlock;
    if (bound - log.size() < 8) {
      log += oddities[random() % oddities.size()];
      continue;
    }
    switch (random() % 10) {
      case 0:
        // Now and then one at or past the longest line.
        log += std::string(random() % 50 == 0 ? 30'000 + random() % 5'000 : random() % 200, 'L') +
               "\r\n";
        break;
      case 1:
        log += "line ON-LINE " + std::to_string(random()) + "\r\n";
        break;
      case 2:
        log += oddities[random() % oddities.size()];
        break;
      default:
        log += "plain " + std::to_string(random()) + "\r\n";
        break;
    }
  }
  return log;
}

TEST_F(ReadAhead, TheFileTableReadsWhatItReadsWithoutIt) {
  host::PosixDisk without_threads(host::PosixDisk::HandOvers::by_the_caller);
  for (const unsigned seed : {11u, 12u, 13u}) {
    const std::string log = awkward_log(seed);
    spit(directory / "LOG.TXT", log + "\x1a" + "after the end");
    for (const bool unix_text : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (unix_text ? ", Unix text" : ""));
      const std::vector<Taken> read_ahead = scan(disk, name("LOG.TXT"), unix_text);
      const std::vector<Taken> read_when_needed = scan(without_threads, name("LOG.TXT"), unix_text);
      EXPECT_GT(read_ahead.size(), 10'000u);
      ASSERT_EQ(read_ahead.size(), read_when_needed.size());
      std::size_t unmarked = 0;
      for (std::size_t i = 0; i < read_ahead.size(); ++i) {
        ASSERT_EQ(read_ahead[i].text, read_when_needed[i].text) << "line " << i;
        // A line said to hold no marker holds no pair.
        for (const Taken& line : {read_ahead[i], read_when_needed[i]}) {
          if (!line.may_hold_marker) {
            ++unmarked;
            ASSERT_FALSE(holds_a_pair(line.text)) << "line " << i << ": " << line.text;
          }
        }
      }
      EXPECT_GT(unmarked, read_ahead.size()) << "most lines are known to hold none";
    }
  }
}

}  // namespace
}  // namespace kelpix::files
