#include "io/file_blocks.h"

#include <algorithm>

namespace kelpix::io {

FileBlocks::~FileBlocks() {
  settle_reading_ahead();
  handing_.settle(hand_over_worker_);
}

DiskStatus FileBlocks::serve(std::size_t most, std::span<const char>& bytes, Serving serving) {
  std::size_t available = 0;
  if (block_holds_position()) {
    available = block_.size() - static_cast<std::size_t>(position_ - block_start_);
  } else {
    const bool prepared = serving == kLent && take_block_read_ahead();
    if (prepared) {
      available = block_.size();
    } else {
      block_.resize(block_size());
      block_valid_ = false;
      const DiskStatus status =
          calls_->read_at(position_, std::span<char>(block_.data(), block_.size()), available);
      if (status != DiskStatus::kOk) return status;
      block_start_ = position_;
      block_valid_ = available == block_.size();
      caught_up_ = caught_up_ || (follows_ && !block_valid_);
    }
    if (preparation_ != nullptr && serving == kLent) {
      preparation_->block_lent(prepared);
      if (block_valid_) read_next_block_ahead();
    }
  }
  const std::size_t offset = static_cast<std::size_t>(position_ - block_start_);
  const std::size_t got = std::min(most, available);
  bytes = std::span<const char>(block_.data() + offset, got);
  position_ += got;
  return DiskStatus::kOk;
}

// The block read ahead, when it is the whole block at the position, is now
// the block; false otherwise. No read ahead is under way after it.
bool FileBlocks::take_block_read_ahead() {
  if (!settle_reading_ahead()) return false;
  BlockReadAhead& ahead = read_ahead_.mine();
  if (ahead.status != DiskStatus::kOk || ahead.got != block_.size() || ahead.start != position_) {
    return false;
  }
  std::swap(block_, ahead.bytes);
  block_start_ = ahead.start;
  block_valid_ = true;
  return true;
}

// The block after the one lent is read and prepared on the reader. The job
// holds nothing but the block read ahead, and reads at an offset of its
// own, so the file's position is the run's meanwhile.
void FileBlocks::read_next_block_ahead() {
  if (reader_ == nullptr) return;
  BlockReadAhead& ahead = read_ahead_.mine();
  try {
    ahead.bytes.resize(block_.size());
  } catch (const std::bad_alloc&) {
    return;  // no memory for it: every block is read when it is needed
  }
  ahead.start = block_start_ + block_.size();
  read_ahead_.lend(reader_.get(), [&calls = *calls_,
                                   &preparation = *preparation_](BlockReadAhead& reading) {
    reading.got = 0;
    reading.status = calls.read_at(
        reading.start, std::span<char>(reading.bytes.data(), reading.bytes.size()), reading.got);
    if (reading.status == DiskStatus::kOk && reading.got == reading.bytes.size()) {
      preparation.prepare_ahead(std::span<const char>(reading.bytes.data(), reading.got));
    }
  });
}

DiskStatus FileBlocks::flush() {
  const DiskStatus handed = hand_over(kWait);
  if (pending_.empty()) return handed;
  // The file's length is no longer what whole writes left it.
  whole_end_.reset();
  const DiskStatus status = calls_->write_at(pending_start_, std::span<const char>(pending_));
  pending_.clear();
  return status;
}

DiskStatus FileBlocks::write(std::span<const char> bytes) {
  if (unreported_ != DiskStatus::kOk) return take_unreported();
  if (const DiskStatus handed = hand_over(kWait); handed != DiskStatus::kOk) return handed;
  block_valid_ = false;
  whole_end_.reset();
  if (pending_.empty()) pending_start_ = position_;
  try {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    // No memory to gather them in: they go out now, after what is gathered.
    if (const DiskStatus flushed = flush(); flushed != DiskStatus::kOk) return flushed;
    if (const DiskStatus written = calls_->write_at(position_, bytes); written != DiskStatus::kOk) {
      return written;
    }
    position_ += bytes.size();
    return DiskStatus::kOk;
  }
  position_ += bytes.size();
  if (pending_.size() >= kWriteBlock) return flush();
  return DiskStatus::kOk;
}

DiskStatus FileBlocks::write_whole(std::span<const char> bytes) {
  if (unreported_ != DiskStatus::kOk) return take_unreported();
  // A hand-over that has failed by now is reported here, as soon as the run
  // writes again; one still under way is not waited for.
  if (handing_over_ && hand_over_worker_ != nullptr && hand_over_worker_->finished()) {
    if (const DiskStatus settled = settle(); settled != DiskStatus::kOk) return settled;
  }
  if (!pending_.empty()) {
    if (const DiskStatus flushed = flush(); flushed != DiskStatus::kOk) return flushed;
  }
  block_valid_ = false;
  const Clock::time_point now = Clock::now();
  if (!held_.empty() && held_.size() + bytes.size() > kWriteBlock &&
      !holds_on_meanwhile(held_.size() + bytes.size(), now)) {
    if (const DiskStatus handed = hand_over(kGoOn); handed != DiskStatus::kOk) return handed;
  }
  if (!holds_whole_writes_ || bytes.size() > kLargestHeld || !hold(bytes, now)) {
    if (const DiskStatus handed = hand_over(kWait); handed != DiskStatus::kOk) return handed;
    const DiskStatus status = write_piece(position_, bytes, whole_end_, *calls_);
    if (status == DiskStatus::kOk) position_ += bytes.size();
    return status;
  }
  position_ += bytes.size();
  if ((held_.size() >= kWriteBlock && !holds_on_meanwhile(held_.size(), now)) ||
      now - held_since_ >= kLongestHold) {
    return hand_over(kGoOn);
  }
  return DiskStatus::kOk;
}

// Whether `size` bytes of whole writes may go on being held rather than
// handed over now: the worker is still at the last hand-over, and the run
// would only wait for it. They still go within their time.
bool FileBlocks::holds_on_meanwhile(std::size_t size, Clock::time_point now) {
  return handing_over_ && hand_over_worker_ != nullptr && size <= kLargestHeldMeanwhile &&
         now - held_since_ < kLongestHold && !hand_over_worker_->finished();
}

void FileBlocks::keep_up(bool at_once) {
  if (!at_once && (held_.empty() || Clock::now() - held_since_ < kLongestHold)) return;
  const DiskStatus status = hand_over(at_once ? kWait : kGoOn);
  if (unreported_ == DiskStatus::kOk) unreported_ = status;
}

// The held whole writes go to the system as one write, after the ones
// handed over before them. With kGoOn and a worker the call returns while
// the system takes them, and what becomes of them is known when they are
// settled; with kWait they are settled before it returns. The failure
// returned is the first of those settled in the call.
DiskStatus FileBlocks::hand_over(HandOverWait wait) {
  DiskStatus status = settle();
  if (held_.empty()) return status;
  HandOver& handing = handing_.mine();
  std::swap(handing.bytes, held_);
  std::swap(handing.ends, held_ends_);
  held_.clear();
  held_ends_.clear();
  handing.start = held_start_;
  handing.whole_end = whole_end_;
  handing_over_ = true;
  handing_.lend(hand_over_worker_,
                [&calls = *calls_](HandOver& handed) { write_handed_over(handed, calls); });
  if (wait == kWait || hand_over_worker_ == nullptr) {
    if (const DiskStatus settled = settle(); status == DiskStatus::kOk) status = settled;
  }
  return status;
}

// Waits for the held whole writes last handed over and takes in what became
// of them. When the file could not store them all it ends after the ones it
// kept, and the whole writes held since are dropped: they come after the
// first that did not fit, and the file takes nothing after that until the
// failure is reported (the caller reports it, or keeps it for the next
// write or close).
DiskStatus FileBlocks::settle() {
  if (!handing_over_) return DiskStatus::kOk;
  handing_.settle(hand_over_worker_);
  handing_over_ = false;
  const HandOver& handed = handing_.mine();
  whole_end_ = handed.whole_end;
  if (handed.status == DiskStatus::kOk) return DiskStatus::kOk;
  held_.clear();
  held_ends_.clear();
  position_ = handed.start + handed.kept;
  return handed.status;
}

// Takes the bytes among the held ones; false when there is no memory for
// them, with nothing taken.
bool FileBlocks::hold(std::span<const char> bytes, Clock::time_point now) {
  const std::size_t before = held_.size();
  try {
    if (held_.empty()) {
      held_.reserve(kWriteBlock);
      held_start_ = position_;
      held_since_ = now;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    held_ends_.push_back(held_.size());
  } catch (const std::bad_alloc&) {
    held_.resize(before);
    return false;
  }
  return true;
}

// The hand-over's whole writes as one write. When the file cannot store
// them all, it is cut back to where it ended before and they go again one
// by one, up to the first that fails: the file keeps exactly the ones that
// one write each would have left, and ends after them. It runs on the
// hand-over worker: it touches nothing but the hand-over and the calls.
void FileBlocks::write_handed_over(HandOver& handing, FileCalls& calls) noexcept {
  handing.kept = 0;
  handing.status =
      write_piece(handing.start, std::span<const char>(handing.bytes), handing.whole_end, calls);
  // Cut back already; a file whose length could not be asked, or a single
  // write, is not tried again.
  if (handing.status != DiskStatus::kOk && handing.whole_end && handing.ends.size() > 1) {
    handing.status = DiskStatus::kOk;
    for (const std::size_t end : handing.ends) {
      const std::span<const char> piece(handing.bytes.data() + handing.kept, end - handing.kept);
      handing.status = write_piece(handing.start + handing.kept, piece, handing.whole_end, calls);
      if (handing.status != DiskStatus::kOk) break;
      handing.kept = end;
    }
  }
  if (handing.status == DiskStatus::kOk) handing.kept = handing.bytes.size();
}

// One write that the file keeps whole or not at all: when not all of it can
// be stored, the part that was goes again and the file ends where it ended
// (`whole_end`, asked first when it is not known).
DiskStatus FileBlocks::write_piece(std::uint64_t offset, std::span<const char> bytes,
                                   std::optional<std::uint64_t>& whole_end, FileCalls& calls) {
  if (!whole_end) {
    std::uint64_t length = 0;
    if (const DiskStatus status = calls.length(length); status != DiskStatus::kOk) return status;
    whole_end = length;
  }
  if (const DiskStatus status = calls.write_at(offset, bytes); status != DiskStatus::kOk) {
    calls.cut_at(*whole_end);
    return status;
  }
  whole_end = std::max(*whole_end, offset + bytes.size());
  return DiskStatus::kOk;
}

}  // namespace kelpix::io
