// What the engine keeps for one open regular file: its position, a read
// block that serves the file table's small requests (and the next block,
// read ahead on a worker of the file's own), a write-behind that gathers
// its small writes, and the whole writes held to be handed to a worker
// together. The system is reached only through the file's FileCalls.
//
// Who touches what: everything here is the run's thread's, except the
// hand-over of held whole writes and the block read ahead, each of which is
// a WorkerOwned value that a job on a worker holds from the hand-over (or
// the start of the read) until it is settled.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host/disk.h"
#include "io/block_preparation.h"
#include "io/file_calls.h"
#include "io/worker.h"
#include "runtime/batching_policy.h"

namespace kelpix::io {

// Reads are served from blocks of this size: large enough that the system
// calls cost little, small enough that a block is still in the processor
// cache when the file table takes from it (measured: 64 KiB reads a
// gigabyte in 0.73 s, 128 KiB in 1.05 s).
inline constexpr std::size_t kReadBlock = 64 * 1024;
// Writes are gathered up to a batch's size.
inline constexpr std::size_t kWriteBlock = runtime::BatchingPolicy::kBatchBytes;
// A file read ahead is read in larger blocks: the run then takes a block
// that another core has read and marked, and a large one has left that
// core's cache for the shared one by then (measured on a 1 GiB log: 64 KiB
// blocks read ahead 0.73 s, 512 KiB 0.60 s, 4 MiB 0.64 s; 0.83 s reading
// 64 KiB blocks when they are needed).
inline constexpr std::size_t kReadAheadBlock = host::kLargestLentBlock;
// A whole write up to this size is held too, and goes on its own, so the
// run need not wait for it either; a larger one goes out at once.
inline constexpr std::size_t kLargestHeld = 1024 * 1024;
// While the worker is still writing the whole writes handed over last, the
// run holds on to more rather than wait for it, up to this much.
inline constexpr std::size_t kLargestHeldMeanwhile =
    runtime::BatchingPolicy::kLargestBatchMeanwhile;
// Whole writes wait at most about this long for others to go with them.
// Their age is looked at whenever the disk is used (each whole write, each
// block read), so a run that reads on keeps its output this fresh.
inline constexpr std::chrono::milliseconds kLongestHold = runtime::BatchingPolicy::kLongestHold;

// The read block's memory, starting on a page of its own. The system's
// copy into a buffer that starts just past a page boundary ran at a third
// of its speed here (measured: a terminal run's read copies took 18% of the
// run instead of 5.5% when an unrelated object 16 bytes larger moved the
// block there), so where the block lies is not left to the allocator.
class PageAlignedBytes {
 public:
  static constexpr std::size_t kPage = 4096;

  // Takes the memory (std::bad_alloc when there is none); the same size
  // again keeps what there is, another gives the old memory back first.
  void resize(std::size_t size) {
    if (bytes_ && size_ == size) return;
    bytes_.reset();
    size_ = 0;
    bytes_.reset(static_cast<char*>(::operator new (size, std::align_val_t{kPage})));
    size_ = size;
  }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Release {
    void operator()(char* bytes) const { ::operator delete (bytes, std::align_val_t{kPage}); }
  };
  std::unique_ptr<char, Release> bytes_;
  std::size_t size_ = 0;
};

// Held whole writes on their way to the system, and what became of them:
// a job on the hand-over worker holds them until they are settled.
struct HandOver {
  std::vector<char> bytes;
  std::vector<std::size_t> ends;
  std::uint64_t start = 0;
  // The file's length as whole writes left it, taken along and brought back.
  std::optional<std::uint64_t> whole_end;
  DiskStatus status = DiskStatus::kOk;
  // The bytes stored, from `start` on, when it failed.
  std::size_t kept = 0;
};

// The block after the one lent, read (and prepared) by a job on the file's
// reader.
struct BlockReadAhead {
  PageAlignedBytes bytes;
  std::uint64_t start = 0;
  std::size_t got = 0;
  DiskStatus status = DiskStatus::kOk;
};

class FileBlocks {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FileBlocks(std::unique_ptr<FileCalls> calls) : calls_(std::move(calls)) {}
  // Waits for any job still holding the file's state; what it wrote is not
  // flushed (the disk flushes before it closes).
  ~FileBlocks();
  FileBlocks(const FileBlocks&) = delete;
  FileBlocks& operator=(const FileBlocks&) = delete;

  FileCalls& calls() { return *calls_; }

  std::uint64_t position() const { return position_; }
  // The caller has flushed first.
  void seek(std::uint64_t position) { position_ = position; }
  // The file was cut or changed behind the blocks: nothing read or known
  // of its end is kept.
  void forget_contents() {
    block_valid_ = false;
    whole_end_.reset();
  }

  // Whole writes go out at once where holding them would change what they
  // mean: a temporary file's user must know which of them failed, and the
  // console writes among the bytes of the file that standard output goes to.
  void hold_whole_writes(bool holds) { holds_whole_writes_ = holds; }
  // Held whole writes are handed over on `worker` (the disk's, which
  // outlives the file); without one, by the call that hands them over.
  void hand_over_on(Worker* worker) { hand_over_worker_ = worker; }
  // From now on the block after the one lent is read ahead on `reader`, a
  // worker of the file's own, and `preparation` runs on it there (null
  // stops it). Blocks are then read in kReadAheadBlock's size.
  void read_ahead(BlockPreparation* preparation) {
    settle_reading_ahead();
    preparation_ = preparation;
  }
  bool has_reader() const { return reader_ != nullptr; }
  void give_reader(std::unique_ptr<Worker> reader) { reader_ = std::move(reader); }

  // The block holds the byte at the position: serving it reads nothing.
  bool block_holds_position() const {
    return block_valid_ && position_ >= block_start_ && position_ < block_start_ + block_.size();
  }

  // Whether the bytes served come from a block that is lent (and so told to
  // the preparation) or are copied by the caller.
  enum Serving { kCopied, kLent };
  // The bytes at the position, up to `most`, from the block; the view lasts
  // until the next call on the file. A full block is kept; a short read is
  // never kept, so data appended to the file later are still seen.
  DiskStatus serve(std::size_t most, std::span<const char>& bytes, Serving serving = kCopied);

  // Everything written and held goes to the disk, before anything else is
  // done to the file.
  DiskStatus flush();
  // The bytes written at the position are gathered, and go to the disk once
  // a block's worth waits.
  DiskStatus write(std::span<const char> bytes);
  // Bytes that the file keeps whole or not at all. They are held with the
  // whole writes before them and go out together, as one write, once a
  // batch's worth is held or the first of them has waited its time.
  DiskStatus write_whole(std::span<const char> bytes);
  // The held whole writes go out when the first has waited its time, or
  // `at_once` (the disk is about to wait: they are on the disk before it
  // does); a failure waits for the next write or close of the file.
  void keep_up(bool at_once);
  // The failure that no call has reported yet, now reported.
  DiskStatus take_unreported() { return std::exchange(unreported_, DiskStatus::kOk); }
  // A followed file: once a read has found its end, its blocks, read ahead
  // or not, are kReadBlock's size. From then on the run takes the pieces
  // that the file's writer appends, and what it holds for them stays small
  // however much comes at once (measured: a million followed posts held
  // 1.5 MiB more than the first thousand did in blocks of 512 KiB, 0.15 MiB
  // so); a log far ahead of the run is still read in large blocks until
  // then (in small blocks from the start, a 1 GiB log took 1.1 s instead
  // of 0.3 s to catch up with).
  void read_in_small_blocks_once_caught_up() { follows_ = true; }
  // Waits for the read ahead under way; false when there was none.
  bool settle_reading_ahead() { return read_ahead_.settle(reader_.get()); }

 private:
  enum HandOverWait { kGoOn, kWait };
  std::size_t block_size() const {
    if (caught_up_) return kReadBlock;
    if (block_.size() != 0) return block_.size();
    return reader_ != nullptr ? kReadAheadBlock : kReadBlock;
  }
  bool take_block_read_ahead();
  void read_next_block_ahead();
  bool holds_on_meanwhile(std::size_t size, Clock::time_point now);
  DiskStatus hand_over(HandOverWait wait);
  DiskStatus settle();
  bool hold(std::span<const char> bytes, Clock::time_point now);
  static void write_handed_over(HandOver& handing, FileCalls& calls) noexcept;
  static DiskStatus write_piece(std::uint64_t offset, std::span<const char> bytes,
                                std::optional<std::uint64_t>& whole_end, FileCalls& calls);

  std::unique_ptr<FileCalls> calls_;
  std::uint64_t position_ = 0;
  // A full block read at `block_start_`.
  PageAlignedBytes block_;
  std::uint64_t block_start_ = 0;
  bool block_valid_ = false;
  // Followed, and its end found by a read (see
  // read_in_small_blocks_once_caught_up).
  bool follows_ = false;
  bool caught_up_ = false;
  // Bytes written and not yet on the disk, from `pending_start_` on.
  std::vector<char> pending_;
  std::uint64_t pending_start_ = 0;
  // Whole writes not yet handed over, one after the other from
  // `held_start_` on; `held_ends_` marks where each ends, so they can go one
  // by one when the disk cannot take them together. Only one of `pending_`
  // and `held_` holds bytes at a time: each goes out before the other takes
  // any.
  std::vector<char> held_;
  std::vector<std::size_t> held_ends_;
  std::uint64_t held_start_ = 0;
  Clock::time_point held_since_;
  bool holds_whole_writes_ = true;
  // The held whole writes last handed over, and what became of them not yet
  // taken in (`handing_over_`): on the hand-over worker when there is one,
  // so the run goes on while the system copies them.
  Worker* hand_over_worker_ = nullptr;
  WorkerOwned<HandOver> handing_;
  bool handing_over_ = false;
  // The failure of a hand-over that came about in a call on another file or
  // before a wait, for the next write or close of this file to report; the
  // file takes nothing more until then.
  DiskStatus unreported_ = DiskStatus::kOk;
  // The file's length as whole writes left it, while nothing else has
  // written to it since: a failed whole write is cut back to it. It is asked
  // once for a run of whole writes, not for each.
  std::optional<std::uint64_t> whole_end_;
  // Reading ahead, for a regular file only read whose reader prepares its
  // blocks: while the run works on a block lent, the next one is read and
  // prepared on `reader_`. Only a whole block read ahead is taken; a short
  // one (the end of the file, which may grow), a failed one, or one the
  // position has not come to is read again when it is needed, so what the
  // run gets is what a read then gives.
  BlockPreparation* preparation_ = nullptr;
  std::unique_ptr<Worker> reader_;
  WorkerOwned<BlockReadAhead> read_ahead_;
};

}  // namespace kelpix::io
