#include "app/block_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/run_error.h"

namespace kelpix::app {
namespace {

constexpr std::size_t kSpillBufferBytes = 64 * 1024;
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);

}  // namespace

BlockBuffer::BlockBuffer(host::Disk& disk) : entries_(kLinesHeld), disk_(disk) {}

BlockBuffer::~BlockBuffer() { drop_spill_file(); }

bool BlockBuffer::open_spill_file() {
  const host::Opened opened = disk_.open_temporary();
  if (opened.status != host::DiskStatus::kOk) return false;
  spill_file_ = opened.file;
  return true;
}

void BlockBuffer::drop_spill_file() {
  if (spill_file_) disk_.close(*spill_file_);
  spill_file_.reset();
}

// Empty again, the position at the start.
bool BlockBuffer::clear_spill_file() {
  return disk_.seek(*spill_file_, 0) == host::DiskStatus::kOk &&
         disk_.cut(*spill_file_) == host::DiskStatus::kOk;
}

void BlockBuffer::start(files::LineRead starting_line) {
  keep(entries_[0], starting_line);
  count_ = 1;
  // A refused spill may have left part of its bytes on the file.
  const bool file_used = lines_on_file_ > 0 || spill_used_ > 0 || spill_refused_;
  spill_refused_ = false;
  lent_line_lost_ = false;
  if (file_used) {
    spill_used_ = 0;
    lines_on_file_ = 0;
    bytes_on_file_ = 0;
    if (spill_file_ && !clear_spill_file()) drop_spill_file();
  }
}

void BlockBuffer::keep_next(files::LineRead line) {
  if (lent_line_lost_) runtime::raise(runtime::kOutOfStringSpace);
  if (count_ >= kLinesHeld) {
    spill(line.text());
  } else {
    keep(entries_[count_], line);
  }
  ++count_;
}

// A lent line is kept as it is; any other lives only until the next read and
// is copied at once.
void BlockBuffer::keep(Entry& entry, files::LineRead line) {
  entry.lent = line.lent;
  if (line.lent) {
    entry.text = line.text();
    return;
  }
  entry.copy.assign(line.text());
  entry.text = entry.copy;
}

// A line that cannot be copied (no memory) is lost with its bytes: the block
// ends before it and takes no later line, so none stands in its place.
void BlockBuffer::keep_lent_lines() {
  const std::size_t held = count_ < kLinesHeld ? count_ : kLinesHeld;
  for (std::size_t index = 0; index < held; ++index) {
    Entry& entry = entries_[index];
    if (!entry.lent) continue;
    try {
      keep(entry, {entry.text.data(), static_cast<std::uint32_t>(entry.text.size()), false});
    } catch (const std::bad_alloc&) {
      count_ = index;
      lent_line_lost_ = true;
      return;
    }
  }
}

void BlockBuffer::spill(std::string_view line) {
  if (spill_refused_) runtime::raise(runtime::kOutOfStringSpace);
  if (!spill_file_) {
    if (!open_spill_file()) {
      spill_refused_ = true;
      runtime::raise(runtime::kOutOfStringSpace);
    }
    spill_buffer_.resize(kSpillBufferBytes);
  }
  const std::size_t record = kLengthBytes + line.size();
  if (spill_used_ + record > spill_buffer_.size() && !flush_spill()) {
    runtime::raise(runtime::kOutOfStringSpace);
  }
  if (record > spill_buffer_.size()) spill_buffer_.resize(record);
  const auto length = static_cast<std::uint32_t>(line.size());
  std::memcpy(spill_buffer_.data() + spill_used_, &length, kLengthBytes);
  std::memcpy(spill_buffer_.data() + spill_used_ + kLengthBytes, line.data(), line.size());
  spill_used_ += record;
}

// The lines waiting in the buffer go to the file. When the file refuses them
// they are lost to the block: the block then ends where the file ends, and
// the lines after them are given up too, so none is written out of its place.
bool BlockBuffer::flush_spill() {
  const std::size_t waiting = spill_used_;
  spill_used_ = 0;
  if (waiting == 0) return true;
  // The disk may hold written bytes back; the seek after the write sends
  // them, so a full disk is known here and not later.
  if (disk_.write(*spill_file_, std::span<const char>(spill_buffer_.data(), waiting)) ==
          host::DiskStatus::kOk &&
      disk_.seek(*spill_file_, bytes_on_file_ + waiting) == host::DiskStatus::kOk) {
    bytes_on_file_ += waiting;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < waiting; ++lines) {
      std::uint32_t length = 0;
      std::memcpy(&length, spill_buffer_.data() + at, kLengthBytes);
      at += kLengthBytes + length;
    }
    lines_on_file_ += lines;
    return true;
  }
  count_ = kLinesHeld + lines_on_file_;
  spill_refused_ = true;
  return false;
}

// Lines that the file refused are not part of the block any more (flush_spill
// cut the count to what the file holds); a file that cannot be read from its
// start keeps none.
void BlockBuffer::start_reading_spill() {
  flush_spill();
  if (disk_.seek(*spill_file_, 0) != host::DiskStatus::kOk) count_ = kLinesHeld;
  spill_used_ = 0;
  spill_taken_ = 0;
}

void BlockBuffer::read_spilled_line(std::string& line) {
  std::uint32_t length = 0;
  if (!take_spilled(reinterpret_cast<char*>(&length), kLengthBytes)) {
    runtime::raise(runtime::kOutOfStringSpace);
  }
  line.resize(length);
  if (!take_spilled(line.data(), length)) runtime::raise(runtime::kOutOfStringSpace);
}

bool BlockBuffer::take_spilled(char* into, std::size_t size) {
  while (size > 0) {
    if (spill_taken_ == spill_used_) {
      std::size_t got = 0;
      if (disk_.read(*spill_file_, std::span<char>(spill_buffer_.data(), spill_buffer_.size()),
                     got) != host::DiskStatus::kOk ||
          got == 0) {
        return false;
      }
      spill_used_ = got;
      spill_taken_ = 0;
    }
    const std::size_t part = std::min(size, spill_used_ - spill_taken_);
    std::memcpy(into, spill_buffer_.data() + spill_taken_, part);
    spill_taken_ += part;
    into += part;
    size -= part;
  }
  return true;
}

}  // namespace kelpix::app
