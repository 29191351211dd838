// The engine's side of a disk, the part that every host shares: the open
// files by their handle (a handle is the index of the file's slot, and a
// closed file's slot is given to the next file opened), the blocks of each
// regular file, the worker that hands held whole writes to the system, what
// the disk does to the blocks of all its files at once, and the wait of a
// followed file at its end. A host's disk
// keeps, beside this, only what its system needs: its names, its devices
// and streams, and the system calls.
//
// `File` is the host's own record of an open file, an EngineFile with what
// its system needs beside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host/disk.h"
#include "io/block_preparation.h"
#include "io/file_blocks.h"
#include "io/file_calls.h"
#include "io/file_lock.h"
#include "io/followed_file.h"
#include "io/growth_wait.h"
#include "io/worker.h"

namespace kelpix::io {

// Starts a worker, or gives none when the system has no thread for it.
using StartWorker = std::function<std::unique_ptr<Worker>()>;

// What the engine keeps of every open file.
struct EngineFile {
  // A regular file's blocks: it is read and written at their position.
  // None for anything else, a stream read and written as it comes.
  std::unique_ptr<FileBlocks> blocks;
  // Set before the blocks are made: whether their whole writes are held
  // (see FileBlocks::hold_whole_writes).
  bool holds_whole_writes = true;
  // A file opened by its name for writing, which the run has written to (or
  // cut): its bytes go to the disk itself before it is closed, so a run that
  // ends well has its output there and not only in the system's cache.
  bool kept_on_the_disk = false;
  bool written = false;
  // A regular file that the run follows (see OpenFiles::follow).
  std::optional<FollowedFile> followed;

  DiskStatus flush() { return blocks ? blocks->flush() : DiskStatus::kOk; }
};

template <class File>
class OpenFiles {
 public:
  // Without a way to start them there are no workers: held whole writes
  // are handed over by the call that hands them over, and nothing is read
  // ahead.
  explicit OpenFiles(StartWorker start_hand_over_worker = {}, StartWorker start_reader = {})
      : start_hand_over_worker_(std::move(start_hand_over_worker)),
        start_reader_(std::move(start_reader)) {}
  // The files go first (their blocks wait for the worker), then the worker.
  ~OpenFiles() { slots_.clear(); }
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  // Null for a handle that names no open file.
  File* find(host::HostFile handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size()) return nullptr;
    return slots_[static_cast<std::size_t>(handle)].get();
  }
  host::HostFile add(std::unique_ptr<File> file) {
    auto free_slot = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free_slot == slots_.end()) free_slot = slots_.insert(slots_.end(), nullptr);
    *free_slot = std::move(file);
    return static_cast<host::HostFile>(free_slot - slots_.begin());
  }
  void remove(host::HostFile handle) { slots_[static_cast<std::size_t>(handle)].reset(); }

  // A regular file's blocks, over `calls`. `hands_over`: its held whole
  // writes go to the system on the hand-over worker (started with the
  // first such file; it outlives every file).
  void give_blocks(File& file, std::unique_ptr<FileCalls> calls, bool holds_whole_writes,
                   bool hands_over) {
    file.blocks = std::make_unique<FileBlocks>(std::move(calls));
    file.blocks->hold_whole_writes(holds_whole_writes);
    if (hands_over) file.blocks->hand_over_on(hand_over_worker());
  }

  // Whole writes held too long go out, in every file: the disk looks at
  // them whenever it reads a block or a stream, as the run reads on while
  // it gathers posts. `at_once`: all of them go, as the disk is about to
  // wait.
  void keep_up(bool at_once) {
    for (const std::unique_ptr<File>& file : slots_) {
      if (file && file->blocks) file->blocks->keep_up(at_once);
    }
  }

  // The bytes at a regular file's position, up to `most`, from its block
  // (see FileBlocks::serve); a block read first keeps the other files'
  // whole writes fresh.
  DiskStatus serve(File& file, std::size_t most, std::span<const char>& bytes,
                   FileBlocks::Serving serving = FileBlocks::kCopied) {
    if (!file.blocks->block_holds_position()) keep_up(false);
    return file.blocks->serve(most, bytes, serving);
  }

  // From now on a read of the regular file at its end waits there for it to
  // grow (serve_followed), on the host's `watch`; `named_now` says which
  // file the file's path names now. A file already followed keeps its
  // watch.
  void follow(File& file, std::unique_ptr<LogWatch> watch, FollowedFile::NamedNow named_now,
              std::chrono::milliseconds quiet_before_final = kQuietBeforeFinal) {
    if (file.followed || !file.blocks) return;
    file.blocks->read_in_small_blocks_once_caught_up();
    file.followed.emplace(std::move(watch), std::move(named_now), identity(file),
                          quiet_before_final);
  }

  // The bytes at a regular file's position, as serve gives them. A followed
  // file met at its end waits for it to grow and reads on; whatever else
  // the wait finds (the path names another file, the file was cut, the run
  // was interrupted) leaves the end where it is, the end of what there was
  // to read, and final from then on.
  DiskStatus serve_followed(File& file, std::size_t most, std::span<const char>& bytes,
                            FileBlocks::Serving serving, const FollowedWaitHooks& hooks) {
    for (;;) {
      const DiskStatus status = serve(file, most, bytes, serving);
      if (!file.followed || status != DiskStatus::kOk || most == 0) return status;
      FollowedFile& followed = *file.followed;
      if (!bytes.empty()) {
        followed.remember_read(bytes);
        return status;
      }
      if (followed.end_is_final()) return status;
      switch (wait_at_the_end(file, hooks)) {
        case LogChange::kGrown:
          continue;
        case LogChange::kUnreadable:
          // The read again meets the failure (or finds the end once more).
          return serve(file, most, bytes, serving);
        case LogChange::kInterrupted:
          // A followed run is meant to end so: its input ends there, and
          // the run finishes as any run does.
          if (hooks.take_interruption_as_the_end) hooks.take_interruption_as_the_end();
          followed.came_to_its_end(FollowedEnd::kInterrupted);
          return DiskStatus::kOk;
        case LogChange::kReplaced:
        case LogChange::kCut:
          followed.came_to_its_end(FollowedEnd::kReplaced);
          return DiskStatus::kOk;
      }
    }
  }

  // Whether a followed file's read came to its end because its path names
  // another file or it was cut.
  static bool followed_file_replaced(const File& file) {
    return file.followed && file.followed->end() == FollowedEnd::kReplaced;
  }

  // From now on the block after the one lent is read ahead and prepared on
  // a reader of the file's own, started with the first preparation; without
  // readers every block is read, unprepared, when it is needed.
  void read_ahead(File& file, BlockPreparation* preparation) {
    file.blocks->read_ahead(preparation);
    if (preparation != nullptr && !file.blocks->has_reader() && start_reader_) {
      file.blocks->give_reader(start_reader_());
    }
  }

  // Bytes written at a regular file's position (FileBlocks::write and
  // write_whole).
  DiskStatus write(File& file, std::span<const char> bytes) {
    file.written = true;
    return file.blocks->write(bytes);
  }
  DiskStatus write_whole(File& file, std::span<const char> bytes) {
    file.written = true;
    return file.blocks->write_whole(bytes);
  }
  // What is written goes out first; a stream has no position to move.
  DiskStatus seek(File& file, std::uint64_t position) {
    // What was read last lies elsewhere now.
    if (file.followed) file.followed->forget_read();
    if (const DiskStatus flushed = file.flush(); flushed != DiskStatus::kOk) return flushed;
    if (file.blocks) file.blocks->seek(position);
    return DiskStatus::kOk;
  }
  // What is written goes out first, and nothing read or known of the end is
  // kept; the position where the system is to cut the file, or nothing for
  // a stream, which is not cut.
  DiskStatus before_cut(File& file, std::optional<std::uint64_t>& cut_at) {
    cut_at.reset();
    if (const DiskStatus flushed = file.flush(); flushed != DiskStatus::kOk) return flushed;
    if (!file.blocks) return DiskStatus::kOk;
    file.blocks->forget_contents();
    file.written = true;
    cut_at = file.blocks->position();
    return DiskStatus::kOk;
  }
  // Everything written so far goes out and, for a file kept on the disk,
  // to the disk itself, while the file stays open: a failure that no call
  // has reported yet, else what the flush or the write to the disk finds.
  template <class StreamToTheDisk>
  DiskStatus keep_on_the_disk(File& file, StreamToTheDisk stream_to_the_disk) {
    DiskStatus status = file.blocks ? file.blocks->take_unreported() : DiskStatus::kOk;
    if (const DiskStatus flushed = file.flush(); status == DiskStatus::kOk) status = flushed;
    if (status == DiskStatus::kOk && file.kept_on_the_disk && file.written) {
      status = file.blocks ? file.blocks->calls().write_to_the_disk() : stream_to_the_disk();
    }
    return status;
  }
  // The first part of a close, before the system closes the file: the
  // failure that no call has reported yet, else what the flush finds, else,
  // for a file kept on the disk and written, what the write to the disk
  // finds (`stream_to_the_disk` for one without blocks). Nothing is read
  // ahead after it.
  template <class StreamToTheDisk>
  DiskStatus before_close(File& file, StreamToTheDisk stream_to_the_disk) {
    DiskStatus status = file.blocks ? file.blocks->take_unreported() : DiskStatus::kOk;
    if (const DiskStatus flushed = file.flush(); status == DiskStatus::kOk) status = flushed;
    if (status == DiskStatus::kOk && file.kept_on_the_disk && file.written) {
      status = file.blocks ? file.blocks->calls().write_to_the_disk() : stream_to_the_disk();
    }
    if (file.blocks) file.blocks->settle_reading_ahead();
    return status;
  }

  // The run's lock on a regular file (see take_lock), once what is written
  // has gone out; a stream is not locked. No whole write waits out the
  // wait: they all go before `wait.waiting` is called.
  DiskStatus lock(File& file, const LockWait& wait) {
    if (const DiskStatus flushed = file.flush(); flushed != DiskStatus::kOk) return flushed;
    if (!file.blocks) return DiskStatus::kOk;
    const LockWait kept_up{wait.interrupted, [this, &wait] {
                             keep_up(true);
                             if (wait.waiting) wait.waiting();
                           }};
    return take_lock(file.blocks->calls(), kept_up);
  }

  // Which file an open file is: a regular file's calls say; none for a
  // stream, which a disk asks its system about itself.
  std::optional<host::FileIdentity> identity(File& file) {
    if (!file.blocks) return std::nullopt;
    return file.blocks->calls().identity();
  }

  // Returns once the system has every whole write handed over to it.
  void wait_for_hand_overs() {
    if (hand_over_worker_) hand_over_worker_->wait();
  }

 private:
  // The wait of a followed file at its end, no whole write held through it.
  LogChange wait_at_the_end(File& file, const FollowedWaitHooks& hooks) {
    keep_up(true);
    FollowedFile& followed = *file.followed;
    const FollowedLog log{
        .calls = file.blocks->calls(),
        .named_now = followed.named_now(),
        .identity = followed.identity(),
        .read_length = file.blocks->position(),
        .last_bytes_read = followed.last_bytes_read(),
        .quiet_before_final = followed.quiet_before_final(),
    };
    return wait_for_change(log, followed.watch(),
                           {.before_sleeping =
                                [this, &hooks] {
                                  keep_up(true);
                                  if (hooks.before_waiting) hooks.before_waiting();
                                },
                            .woke = {},
                            .now = {}});
  }

  Worker* hand_over_worker() {
    if (!hand_over_worker_tried_ && start_hand_over_worker_) {
      hand_over_worker_tried_ = true;
      hand_over_worker_ = start_hand_over_worker_();
    }
    return hand_over_worker_.get();
  }

  StartWorker start_hand_over_worker_;
  StartWorker start_reader_;
  std::unique_ptr<Worker> hand_over_worker_;
  bool hand_over_worker_tried_ = false;
  std::vector<std::unique_ptr<File>> slots_;
};

}  // namespace kelpix::io
