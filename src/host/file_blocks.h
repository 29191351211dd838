// What every host's disk keeps for a regular file: its position, a read
// block that serves the file table's small requests, a write-behind that
// gathers its small writes, and the whole writes held to be handed over
// together. The system's own calls come in as a small object:
//   read_at(offset, into, got) -> DiskStatus
//   write_at(offset, bytes) -> DiskStatus  every byte, or a failure
//   length(length) -> DiskStatus           the file's length now
//   cut_at(length)                         the file ends there again
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host/background_work.h"
#include "host/block_preparation.h"
#include "host/disk.h"

namespace kelpix::host {

// Reads are served from blocks of this size: large enough that the system
// calls cost little, small enough that a block is still in the processor
// cache when the file table takes from it (measured: 64 KiB reads a
// gigabyte in 0.73 s, 128 KiB in 1.05 s). Writes are gathered up to the same
// size.
inline constexpr std::size_t kReadBlock = 64 * 1024;
inline constexpr std::size_t kWriteBlock = 64 * 1024;
// A file read ahead is read in larger blocks: the run then takes a block
// that another core has read and marked, and a large one has left that
// core's cache for the shared one by then (measured on a 1 GiB log: 64 KiB
// blocks read ahead 0.73 s, 512 KiB 0.60 s, 4 MiB 0.64 s; 0.83 s reading
// 64 KiB blocks when they are needed).
inline constexpr std::size_t kReadAheadBlock = kLargestLentBlock;
// A whole write up to this size is held too, and goes on its own, so the
// run need not wait for it either; a larger one goes out at once.
inline constexpr std::size_t kLargestHeld = 1024 * 1024;
// While the background thread is still writing the whole writes handed over
// last, the run holds on to more rather than wait for it, up to this much.
// A thread that the system wakes late then costs the run nothing (measured
// on a 1 GiB log: the scan's thread waited 77 to 173 ms a run for its post
// writer, 11 to 35 ms holding on; a VM wakes an idle core slowly).
inline constexpr std::size_t kLargestHeldMeanwhile = 512 * 1024;
// Whole writes wait at most about this long for others to go with them, so
// a run that is killed loses little of what it finished. Their age is looked
// at whenever the disk is used (each whole write, each block read), so a
// run that reads on keeps its output this fresh.
inline constexpr std::chrono::milliseconds kLongestHold{40};

// Held whole writes on their way to the system, and what became of them:
// the bytes are the hand-over's own until it has finished.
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

// The read block's memory, starting on a page of its own. The system's
// copy into a buffer that starts just past a page boundary ran at a third
// of its speed here (measured: a terminal run's read copies took 18% of the
// run instead of 5.5% when an unrelated object 16 bytes larger moved the
// block there), so where the block lies is not left to the allocator.
class PageAlignedBytes {
 public:
  static constexpr std::size_t kPage = 4096;

  // The first call takes the memory (std::bad_alloc when there is none);
  // the size never changes after that.
  void resize(std::size_t size) {
    if (bytes_) return;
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

struct FileBlocks {
  using Clock = std::chrono::steady_clock;

  std::uint64_t position = 0;
  // A full block read at `block_start`; a short read is never kept, so data
  // appended to the file later are still seen.
  PageAlignedBytes block;
  std::uint64_t block_start = 0;
  bool block_valid = false;
  // Bytes written and not yet on the disk, from `pending_start` on.
  std::vector<char> pending;
  std::uint64_t pending_start = 0;
  // Whole writes not yet handed over, one after the other from `held_start`
  // on; `held_ends` marks where each ends, so they can go one by one when
  // the disk cannot take them together. Only one of `pending` and `held`
  // holds bytes at a time: each goes out before the other takes any.
  std::vector<char> held;
  std::vector<std::size_t> held_ends;
  std::uint64_t held_start = 0;
  Clock::time_point held_since;
  // The held whole writes last handed over, while `handing_over`: on the
  // disk's background thread when it has one, so the run goes on while the
  // system copies them; done by the caller otherwise. Either way they are
  // settled before anything else is done to the file.
  BackgroundWork* background = nullptr;
  HandOver handing;
  bool handing_over = false;
  // Whole writes go out at once where holding them would change what they
  // mean: a temporary file's user must know which of them failed, and the
  // console writes among the bytes of the file that standard output goes to.
  bool holds_whole_writes = true;
  // The failure of a hand-over that came about in a call on another file or
  // before a wait, for the next write or close of this file to report; the
  // file takes nothing more until then.
  DiskStatus unreported = DiskStatus::kOk;
  // The file's length as whole writes left it, while nothing else has
  // written to it since: a failed whole write is cut back to it. It is asked
  // once for a run of whole writes, not for each.
  std::optional<std::uint64_t> whole_end;

  // Reading ahead, for a regular file only read whose reader prepares its
  // blocks (Disk::read_ahead): while the run works on a block lent, the next
  // one is read into `ahead` and prepared on `reader`, a thread of the
  // file's own. Only a whole block read ahead is taken; a short one (the end
  // of the file, which may grow), a failed one, or one the position has not
  // come to is read again when it is needed, so what the run gets is what a
  // read then gives.
  BlockPreparation* preparation = nullptr;
  std::unique_ptr<BackgroundWork> reader;
  PageAlignedBytes ahead;
  std::uint64_t ahead_start = 0;
  std::size_t ahead_got = 0;
  DiskStatus ahead_status = DiskStatus::kOk;
  bool reading_ahead = false;

  // The block holds the byte at the position: serving it reads nothing.
  bool block_holds_position() const {
    return block_valid && position >= block_start && position < block_start + block.size();
  }

  // The size of this file's blocks, fixed once it is first read.
  std::size_t block_size() const {
    if (block.size() != 0) return block.size();
    return reader != nullptr ? kReadAheadBlock : kReadBlock;
  }

  // Whether the bytes served come from a block that is lent (and so told to
  // the preparation) or are copied by the caller.
  enum Serving { kCopied, kLent };

  // The bytes at the position, up to `most`, from the block; the view lasts
  // until the next call on the file.
  template <class System>
  DiskStatus serve(std::size_t most, std::span<const char>& bytes, const System& system,
                   Serving serving = kCopied) {
    std::size_t available = 0;
    if (block_holds_position()) {
      available = block.size() - static_cast<std::size_t>(position - block_start);
    } else {
      const bool prepared = serving == kLent && take_block_read_ahead();
      if (prepared) {
        available = block.size();
      } else {
        block.resize(block_size());
        block_valid = false;
        const DiskStatus status =
            system.read_at(position, std::span<char>(block.data(), block.size()), available);
        if (status != DiskStatus::kOk) return status;
        block_start = position;
        block_valid = available == block.size();
      }
      if (preparation != nullptr && serving == kLent) {
        preparation->block_lent(prepared);
        if (block_valid) read_next_block_ahead(system);
      }
    }
    const std::size_t offset = static_cast<std::size_t>(position - block_start);
    const std::size_t got = std::min(most, available);
    bytes = std::span<const char>(block.data() + offset, got);
    position += got;
    return DiskStatus::kOk;
  }

  // The block read ahead, when it is the whole block at the position, is
  // now the block; false otherwise. No read ahead is under way after it.
  bool take_block_read_ahead() {
    if (!settle_reading_ahead()) return false;
    if (ahead_status != DiskStatus::kOk || ahead_got != block.size() || ahead_start != position) {
      return false;
    }
    std::swap(block, ahead);
    block_start = ahead_start;
    block_valid = true;
    return true;
  }

  // Waits for the read ahead under way; false when there was none.
  bool settle_reading_ahead() {
    if (!reading_ahead) return false;
    reader->wait();
    reading_ahead = false;
    return true;
  }

  // The block after the one lent is read and prepared on the reader. The
  // job touches nothing but `ahead` and the preparation, and reads at an
  // offset of its own, so the file's position is the caller's meanwhile.
  template <class System>
  void read_next_block_ahead(const System& system) {
    if (reader == nullptr) return;
    try {
      ahead.resize(block.size());
    } catch (const std::bad_alloc&) {
      return;  // no memory for it: every block is read when it is needed
    }
    ahead_start = block_start + block.size();
    reading_ahead = true;
    reader->start([this, system] {
      ahead_got = 0;
      ahead_status =
          system.read_at(ahead_start, std::span<char>(ahead.data(), ahead.size()), ahead_got);
      if (ahead_status == DiskStatus::kOk && ahead_got == ahead.size()) {
        preparation->prepare_ahead(std::span<const char>(ahead.data(), ahead_got));
      }
    });
  }

  // Everything written and held goes to the disk, before anything else is
  // done to the file.
  template <class System>
  DiskStatus flush(const System& system) {
    const DiskStatus handed = hand_over(system, kWait);
    if (pending.empty()) return handed;
    // The file's length is no longer what whole writes left it.
    whole_end.reset();
    const DiskStatus status = system.write_at(pending_start, std::span<const char>(pending));
    pending.clear();
    return status;
  }

  // The failure that no call has reported yet, now reported.
  DiskStatus take_unreported() { return std::exchange(unreported, DiskStatus::kOk); }

  // The bytes written at the position are gathered, and go to the disk once
  // a block's worth waits.
  template <class System>
  DiskStatus write(std::span<const char> bytes, const System& system) {
    if (unreported != DiskStatus::kOk) return take_unreported();
    if (const DiskStatus handed = hand_over(system, kWait); handed != DiskStatus::kOk) {
      return handed;
    }
    block_valid = false;
    whole_end.reset();
    if (pending.empty()) pending_start = position;
    try {
      pending.insert(pending.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
      // No memory to gather them in: they go out now, after what is gathered.
      if (const DiskStatus flushed = flush(system); flushed != DiskStatus::kOk) return flushed;
      if (const DiskStatus written = system.write_at(position, bytes); written != DiskStatus::kOk) {
        return written;
      }
      position += bytes.size();
      return DiskStatus::kOk;
    }
    position += bytes.size();
    if (pending.size() >= kWriteBlock) return flush(system);
    return DiskStatus::kOk;
  }

  // Bytes that the file keeps whole or not at all. They are held with the
  // whole writes before them and go out together, as one write, once a
  // block's worth is held or the first of them has waited its time.
  template <class System>
  DiskStatus write_whole(std::span<const char> bytes, const System& system) {
    if (unreported != DiskStatus::kOk) return take_unreported();
    // A hand-over that has failed by now is reported here, as soon as the
    // run writes again; one still under way is not waited for.
    if (handing_over && background != nullptr && background->finished()) {
      if (const DiskStatus settled = settle(); settled != DiskStatus::kOk) return settled;
    }
    if (!pending.empty()) {
      if (const DiskStatus flushed = flush(system); flushed != DiskStatus::kOk) return flushed;
    }
    block_valid = false;
    const Clock::time_point now = Clock::now();
    if (!held.empty() && held.size() + bytes.size() > kWriteBlock &&
        !holds_on_meanwhile(held.size() + bytes.size(), now)) {
      if (const DiskStatus handed = hand_over(system, kGoOn); handed != DiskStatus::kOk) {
        return handed;
      }
    }
    if (!holds_whole_writes || bytes.size() > kLargestHeld || !hold(bytes, now)) {
      if (const DiskStatus handed = hand_over(system, kWait); handed != DiskStatus::kOk) {
        return handed;
      }
      const DiskStatus status = write_piece(position, bytes, whole_end, system);
      if (status == DiskStatus::kOk) position += bytes.size();
      return status;
    }
    position += bytes.size();
    if ((held.size() >= kWriteBlock && !holds_on_meanwhile(held.size(), now)) ||
        now - held_since >= kLongestHold) {
      return hand_over(system, kGoOn);
    }
    return DiskStatus::kOk;
  }

  // Whether `size` bytes of whole writes may go on being held rather than
  // handed over now: the thread is still at the last hand-over, and the run
  // would only wait for it. They still go within their time.
  bool holds_on_meanwhile(std::size_t size, Clock::time_point now) {
    return handing_over && background != nullptr && size <= kLargestHeldMeanwhile &&
           now - held_since < kLongestHold && !background->finished();
  }

  // The held whole writes go out when the first has waited its time, or
  // `at_once` (the disk is about to wait: they are on the disk before it
  // does); a failure waits for the next write or close of the file.
  template <class System>
  void keep_up(const System& system, bool at_once) {
    if (!at_once && (held.empty() || Clock::now() - held_since < kLongestHold)) return;
    const DiskStatus status = hand_over(system, at_once ? kWait : kGoOn);
    if (unreported == DiskStatus::kOk) unreported = status;
  }

  // The held whole writes go to the system as one write, after the ones
  // handed over before them. With kGoOn and a background thread the call
  // returns while the system takes them, and what becomes of them is known
  // when they are settled; with kWait they are settled before it returns.
  // The failure returned is the first of those settled in the call.
  enum HandOverWait { kGoOn, kWait };
  template <class System>
  DiskStatus hand_over(const System& system, HandOverWait wait) {
    DiskStatus status = settle();
    if (held.empty()) return status;
    std::swap(handing.bytes, held);
    std::swap(handing.ends, held_ends);
    held.clear();
    held_ends.clear();
    handing.start = held_start;
    handing.whole_end = whole_end;
    handing_over = true;
    if (background != nullptr) {
      background->start([this, system] { write_handed_over(handing, system); });
    } else {
      write_handed_over(handing, system);
    }
    if (wait == kWait || background == nullptr) {
      if (const DiskStatus settled = settle(); status == DiskStatus::kOk) status = settled;
    }
    return status;
  }

  // Waits for the held whole writes last handed over and takes in what
  // became of them. When the file could not store them all it ends after
  // the ones it kept, and the whole writes held since are dropped: they come
  // after the first that did not fit, and the file takes nothing after that
  // until the failure is reported (the caller reports it, or keeps it for
  // the next write or close).
  DiskStatus settle() {
    if (!handing_over) return DiskStatus::kOk;
    if (background != nullptr) background->wait();
    handing_over = false;
    whole_end = handing.whole_end;
    if (handing.status == DiskStatus::kOk) return DiskStatus::kOk;
    held.clear();
    held_ends.clear();
    position = handing.start + handing.kept;
    return handing.status;
  }

 private:
  // Takes the bytes among the held ones; false when there is no memory for
  // them, with nothing taken.
  bool hold(std::span<const char> bytes, Clock::time_point now) {
    const std::size_t before = held.size();
    try {
      if (held.empty()) {
        held.reserve(kWriteBlock);
        held_start = position;
        held_since = now;
      }
      held.insert(held.end(), bytes.begin(), bytes.end());
      held_ends.push_back(held.size());
    } catch (const std::bad_alloc&) {
      held.resize(before);
      return false;
    }
    return true;
  }

  // The hand-over's whole writes as one write. When the file cannot store
  // them all, it is cut back to where it ended before and they go again one
  // by one, up to the first that fails: the file keeps exactly the ones that
  // one write each would have left, and ends after them. It may run on the
  // background thread: it touches nothing but the hand-over and the system.
  template <class System>
  static void write_handed_over(HandOver& handing, const System& system) noexcept {
    handing.kept = 0;
    handing.status =
        write_piece(handing.start, std::span<const char>(handing.bytes), handing.whole_end, system);
    // Cut back already; a file whose length could not be asked, or a single
    // write, is not tried again.
    if (handing.status != DiskStatus::kOk && handing.whole_end && handing.ends.size() > 1) {
      handing.status = DiskStatus::kOk;
      for (const std::size_t end : handing.ends) {
        const std::span<const char> piece(handing.bytes.data() + handing.kept, end - handing.kept);
        handing.status =
            write_piece(handing.start + handing.kept, piece, handing.whole_end, system);
        if (handing.status != DiskStatus::kOk) break;
        handing.kept = end;
      }
    }
    if (handing.status == DiskStatus::kOk) handing.kept = handing.bytes.size();
  }

  // One write that the file keeps whole or not at all: when not all of it
  // can be stored, the part that was goes again and the file ends where it
  // ended (`whole_end`, asked first when it is not known).
  template <class System>
  static DiskStatus write_piece(std::uint64_t offset, std::span<const char> bytes,
                                std::optional<std::uint64_t>& whole_end, const System& system) {
    if (!whole_end) {
      std::uint64_t length = 0;
      if (const DiskStatus status = system.length(length); status != DiskStatus::kOk) {
        return status;
      }
      whole_end = length;
    }
    if (const DiskStatus status = system.write_at(offset, bytes); status != DiskStatus::kOk) {
      system.cut_at(*whole_end);
      return status;
    }
    whole_end = std::max(*whole_end, offset + bytes.size());
    return DiskStatus::kOk;
  }
};

}  // namespace kelpix::host
