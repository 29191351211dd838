// A regular file's blocks, write-behind and held whole writes over a file in
// memory whose calls can fail, at the disk's own level: what the file holds
// after a failure, what a read after one gives, and that a worker changes
// where the held whole writes are written but not what the file keeps.
#include "io/file_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/thread_worker.h"

namespace kelpix::io {
namespace {

// The file's bytes and how its calls fail, shared by the copies of the
// system that the blocks take.
struct MemoryFile {
  std::string content;
  // Writes store at most up to this length, then fail as a full disk.
  std::optional<std::uint64_t> capacity;
  // Reads at or past this offset fail, after scribbling over what they
  // were to fill.
  std::optional<std::uint64_t> unreadable_from;
  // Writes larger than this are not stored but counted: their bytes were
  // never there to copy.
  std::size_t largest_stored = std::size_t{1} << 30;
  std::vector<std::uint64_t> unstored_writes;  // their sizes
  // The threads that made the writes, in turn.
  std::vector<std::thread::id> writers;
  // The size of every read asked for, in turn (the reader's among them).
  std::vector<std::size_t> read_sizes;
};

class MemorySystem final : public FileCalls {
 public:
  explicit MemorySystem(std::shared_ptr<MemoryFile> file) : file_(std::move(file)) {}

  DiskStatus read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) override {
    file_->read_sizes.push_back(into.size());
    got = 0;
    if (file_->unreadable_from && offset + into.size() > *file_->unreadable_from) {
      std::fill(into.begin(), into.end(), '?');
      return DiskStatus::kHardwareFault;
    }
    if (offset < file_->content.size()) {
      got = std::min(into.size(), static_cast<std::size_t>(file_->content.size() - offset));
      std::copy_n(file_->content.data() + offset, got, into.data());
    }
    return DiskStatus::kOk;
  }
  DiskStatus write_at(std::uint64_t offset, std::span<const char> bytes) override {
    file_->writers.push_back(std::this_thread::get_id());
    if (bytes.size() > file_->largest_stored) {
      file_->unstored_writes.push_back(bytes.size());
      return DiskStatus::kOk;
    }
    std::size_t stored = bytes.size();
    if (file_->capacity) {
      stored = offset >= *file_->capacity
                   ? 0
                   : std::min<std::uint64_t>(stored, *file_->capacity - offset);
    }
    if (file_->content.size() < offset + stored) file_->content.resize(offset + stored, '\0');
    std::copy_n(bytes.data(), stored, file_->content.data() + offset);
    return stored == bytes.size() ? DiskStatus::kOk : DiskStatus::kDiskFull;
  }
  DiskStatus length(std::uint64_t& length) override {
    length = file_->content.size();
    return DiskStatus::kOk;
  }
  void cut_at(std::uint64_t length) override { file_->content.resize(length); }
  DiskStatus write_to_the_disk() override { return DiskStatus::kOk; }
  DiskStatus try_lock(bool& held_elsewhere) override {
    held_elsewhere = false;
    return DiskStatus::kOk;
  }
  std::optional<host::FileIdentity> identity() override { return std::nullopt; }

 private:
  std::shared_ptr<MemoryFile> file_;
};

struct Blocks {
  std::shared_ptr<MemoryFile> file = std::make_shared<MemoryFile>();
  FileBlocks blocks{std::make_unique<MemorySystem>(file)};

  DiskStatus write_whole(const std::string& bytes) {
    return blocks.write_whole(std::span<const char>(bytes));
  }
  std::string read(std::size_t most) {
    std::span<const char> bytes;
    if (blocks.serve(most, bytes) != DiskStatus::kOk) return "failed";
    return std::string(bytes.begin(), bytes.end());
  }
};

// Held whole writes that the disk cannot store together go again one by
// one; the file keeps the ones that fit and ends after them, and the next
// whole write goes right after them, not after the one that failed.
TEST(FileBlocks, AWholeWriteAfterAFailedOneFollowsWhatTheFileKept) {
  Blocks run;
  const std::string first(3000, 'a');
  const std::string refused(5000, 'b');
  const std::string next(1000, 'c');
  run.file->capacity = first.size() + next.size();
  ASSERT_EQ(run.write_whole(first), DiskStatus::kOk);
  ASSERT_EQ(run.write_whole(refused), DiskStatus::kOk) << "both are held";
  EXPECT_EQ(run.blocks.flush(), DiskStatus::kDiskFull);
  EXPECT_EQ(run.file->content, first);
  EXPECT_EQ(run.blocks.position(), first.size());

  ASSERT_EQ(run.write_whole(next), DiskStatus::kOk);
  EXPECT_EQ(run.blocks.flush(), DiskStatus::kOk);
  EXPECT_EQ(run.file->content, first + next);
}

// A block read that fails leaves no block behind: after a seek back into
// the block read before it, the bytes come from the file again, never from
// what the failed read left in the block's memory.
TEST(FileBlocks, AFailedReadLeavesNoBlockForASeekBack) {
  Blocks run;
  for (std::size_t index = 0; index < 3 * kReadBlock; ++index) {
    run.file->content += static_cast<char>('a' + index % 26);
  }
  EXPECT_EQ(run.read(10), run.file->content.substr(0, 10));
  run.file->unreadable_from = 2 * kReadBlock;
  run.blocks.seek(2 * kReadBlock);
  EXPECT_EQ(run.read(10), "failed");
  run.file->unreadable_from.reset();
  run.blocks.seek(20);
  EXPECT_EQ(run.read(10), run.file->content.substr(20, 10));
}

// Bytes that the write-behind has no memory to gather go to the file at
// once, after what it gathered before them: none is dropped. (A write too
// large for any memory stands for one that finds none left; the memory
// system is not asked to copy it.)
TEST(FileBlocks, AWriteBehindWithoutMemoryWritesTheBytesAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer stops an allocation this large instead of failing it";
#else
  Blocks run;
  run.file->largest_stored = 1 << 20;
  const std::string gathered(100, 'g');
  ASSERT_EQ(run.blocks.write(std::span<const char>(gathered)), DiskStatus::kOk);
  EXPECT_EQ(run.file->content, "") << "gathered";
  // No memory holds this many bytes; their address is never read.
  volatile std::size_t huge = std::size_t{1} << 60;
  const std::span<const char> too_many(gathered.data(), huge);
  EXPECT_EQ(run.blocks.write(too_many), DiskStatus::kOk);
  EXPECT_EQ(run.file->content, gathered) << "what was gathered goes first";
  EXPECT_EQ(run.file->unstored_writes, std::vector<std::uint64_t>{huge});
  EXPECT_EQ(run.blocks.position(), gathered.size() + huge);
#endif
}

// What a file keeps of many whole writes, written until one fails, as one
// write each would leave it: the whole writes that fit, none cut.
std::string whole_writes_that_fit(const std::vector<std::string>& writes,
                                  std::optional<std::uint64_t> capacity) {
  std::string kept;
  for (const std::string& write : writes) {
    if (capacity && kept.size() + write.size() > *capacity) break;
    kept += write;
  }
  return kept;
}

// Whole writes of many sizes, held and handed over in batches, with the
// disk full at several places: by the caller and on a worker, the file
// keeps exactly the whole writes that fit, and a failure is reported.
TEST(FileBlocks, AWorkerKeepsWhatTheCallerWouldHaveKept) {
  std::vector<std::string> writes;
  for (int index = 0; index < 600; ++index) {
    writes.emplace_back(100 + (index * 7919) % 3000, static_cast<char>('a' + index % 26));
  }
  for (const std::optional<std::uint64_t> capacity :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1),
        std::optional<std::uint64_t>(70'000), std::optional<std::uint64_t>(300'001),
        std::optional<std::uint64_t>(900'000), std::optional<std::uint64_t>(2'000'000)}) {
    for (const bool on_a_worker : {false, true}) {
      SCOPED_TRACE(std::string(on_a_worker ? "on a worker" : "by the caller") + ", room for " +
                   (capacity ? std::to_string(*capacity) : std::string("all")));
      testing::ThreadWorker worker;
      Blocks run;
      run.file->capacity = capacity;
      if (on_a_worker) run.blocks.hand_over_on(&worker);
      DiskStatus status = DiskStatus::kOk;
      for (const std::string& write : writes) {
        status = run.write_whole(write);
        if (status != DiskStatus::kOk) break;
      }
      if (status == DiskStatus::kOk) status = run.blocks.flush();
      const std::string kept = whole_writes_that_fit(writes, capacity);
      EXPECT_EQ(run.file->content.size(), kept.size());
      EXPECT_TRUE(run.file->content == kept);
      const bool all_fit = kept == whole_writes_that_fit(writes, std::nullopt);
      EXPECT_EQ(status, all_fit ? DiskStatus::kOk : DiskStatus::kDiskFull);
      if (on_a_worker) {
        for (const std::thread::id writer : run.file->writers) EXPECT_EQ(writer, worker.id());
      }
    }
  }
}

// Held whole writes handed to the worker are the worker's until they are
// settled: the file keeps them whole and in order however the run's calls
// and the worker's interleave, and a read after them sees them.
TEST(FileBlocks, AReadAfterWholeWritesOnAWorkerSeesThemAll) {
  testing::ThreadWorker worker;
  Blocks run;
  run.blocks.hand_over_on(&worker);
  std::string expected;
  for (int index = 0; index < 2000; ++index) {
    const std::string write = std::to_string(index) + std::string(40, '.') + "\r\n";
    ASSERT_EQ(run.write_whole(write), DiskStatus::kOk);
    expected += write;
  }
  ASSERT_EQ(run.blocks.flush(), DiskStatus::kOk);
  run.blocks.seek(0);
  std::string read;
  for (std::string piece = run.read(kReadBlock); !piece.empty(); piece = run.read(kReadBlock)) {
    read += piece;
  }
  EXPECT_TRUE(read == expected);
}

struct NoPreparation final : BlockPreparation {
  void prepare_ahead(std::span<const char> /*block*/) override {}
  void block_lent(bool /*prepared*/) override {}
};

// A followed file is read in large blocks while it is far ahead of the
// run, and once a read has found its end in small ones, read ahead or not:
// whatever its writer appends at once then. A file that is not followed
// keeps its large blocks.
TEST(FileBlocks, AFollowedFileOnceCaughtUpWithIsReadInSmallBlocks) {
  for (const bool followed : {false, true}) {
    SCOPED_TRACE(followed ? "followed" : "not followed");
    NoPreparation preparation;
    Blocks run;
    if (followed) run.blocks.read_in_small_blocks_once_caught_up();
    run.blocks.give_reader(std::make_unique<testing::ThreadWorker>());
    run.blocks.read_ahead(&preparation);
    const auto grow = [&](std::size_t bytes) {
      for (std::size_t index = 0; index < bytes; ++index) {
        run.file->content += static_cast<char>('a' + run.file->content.size() % 26);
      }
    };
    const auto read_to_the_end = [&] {
      std::string read;
      std::span<const char> bytes;
      do {
        EXPECT_EQ(run.blocks.serve(kReadAheadBlock, bytes, FileBlocks::kLent), DiskStatus::kOk);
        read.append(bytes.begin(), bytes.end());
      } while (!bytes.empty());
      run.blocks.settle_reading_ahead();
      return read;
    };
    grow(2 * kReadAheadBlock + 100);
    std::string read = read_to_the_end();
    EXPECT_EQ(run.file->read_sizes.front(), kReadAheadBlock);
    run.file->read_sizes.clear();
    grow(3 * kReadAheadBlock);
    read += read_to_the_end();
    EXPECT_TRUE(read == run.file->content);
    const std::size_t largest =
        *std::max_element(run.file->read_sizes.begin(), run.file->read_sizes.end());
    EXPECT_EQ(largest, followed ? kReadBlock : kReadAheadBlock);
  }
}

}  // namespace
}  // namespace kelpix::io
