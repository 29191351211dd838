#include "app/block_buffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "runtime/run_error.h"

namespace kelpix::app {
namespace {

constexpr std::size_t kSpillBufferBytes = 64 * 1024;
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
// The copies of lines go in pieces of this size, which hold the lines of a
// lent block whole (a run is lent from one block).
constexpr std::size_t kCopyPiece = 4 * 1024 * 1024;

}  // namespace

BlockBuffer::BlockBuffer(host::Disk& disk, std::function<host::HostFile()> beside)
    : entries_(kLinesHeld), disk_(disk), beside_(std::move(beside)) {}

BlockBuffer::~BlockBuffer() { close_spill_file(); }

void BlockBuffer::close_spill_file() {
  if (spill_file_ >= 0) disk_.close(spill_file_);
  spill_file_ = -1;
}

void BlockBuffer::start(files::LineRead starting_line) {
  count_ = 0;
  // After a block that no place would keep, every place is tried again.
  if (spill_refused_) {
    close_spill_file();
    next_place_ = 0;
  }
  spill_refused_ = false;
  lines_lost_ = false;
  copies_.clear();
  // The temporary file is written again from its start. It is not cut: a
  // block reads back only what it wrote, and cutting the file before each
  // long block cost a system call that gave room back only to take it again.
  if (lines_on_file_ > 0 || spill_used_ > 0) {
    spill_used_ = 0;
    lines_on_file_ = 0;
    bytes_on_file_ = 0;
    if (spill_file_ >= 0 && disk_.seek(spill_file_, 0) != host::DiskStatus::kOk) {
      close_spill_file();
    }
  }
  entries_used_ = 1;
  keep(entries_[0], starting_line);
  count_ = 1;
}

void BlockBuffer::keep_next(files::LineRead line) {
  if (lines_lost_) runtime::raise(runtime::kOutOfStringSpace);
  if (count_ >= kLinesHeld) {
    spill(line.text());
  } else {
    keep(entries_[entries_used_++], line);
  }
  ++count_;
}

void BlockBuffer::keep_run(files::LineRun run) {
  if (lines_lost_) runtime::raise(runtime::kOutOfStringSpace);
  if (run.lines == 0) return;
  // Past the lines held, each line of the run is spilled as keep_next would.
  if (count_ >= kLinesHeld) {
    files::for_each_line_of_run(run.bytes(), [&](std::string_view line) {
      spill(line);
      ++count_;
    });
    return;
  }
  Entry& entry = entries_[entries_used_++];
  entry.text = run.bytes();
  entry.lent = true;
  entry.run = true;
  entry.lines = run.lines;
  count_ += run.lines;
}

// A lent line is kept as it is; any other lives only until the next read and
// is copied at once. A copy that finds no memory loses the line: the block
// takes no later one, so none stands in its place.
void BlockBuffer::keep(Entry& entry, files::LineRead line) {
  entry.lent = line.lent;
  entry.run = false;
  entry.lines = 1;
  if (line.lent) {
    entry.text = line.text();
    return;
  }
  try {
    entry.text = copies_.copy(line.text());
  } catch (const std::bad_alloc&) {
    --entries_used_;
    lines_lost_ = true;
    runtime::raise(runtime::kOutOfStringSpace);
  }
}

std::string_view BlockBuffer::Copies::copy(std::string_view text) {
  while (piece_ < pieces_.size() && used_ + text.size() > pieces_[piece_].size) {
    ++piece_;
    used_ = 0;
  }
  if (piece_ == pieces_.size()) {
    const std::size_t size = std::max(kCopyPiece, text.size());
    pieces_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
  }
  Piece& piece = pieces_[piece_];
  char* const at = piece.bytes.get() + used_;
  std::copy(text.begin(), text.end(), at);
  used_ += text.size();
  // Memory is taken as it is first written to.
  if (used_ > piece.filled) {
    bytes_ += used_ - piece.filled;
    piece.filled = used_;
  }
  return {at, text.size()};
}

// A line that cannot be copied (no memory) is lost with its bytes: the block
// ends before it and takes no later line.
void BlockBuffer::keep_lent_lines() {
  std::size_t lines_before = 0;
  for (std::size_t index = 0; index < entries_used_; lines_before += entries_[index++].lines) {
    Entry& entry = entries_[index];
    if (!entry.lent) continue;
    try {
      entry.text = copies_.copy(entry.text);
    } catch (const std::bad_alloc&) {
      count_ = lines_before;
      entries_used_ = index;
      lines_lost_ = true;
      return;
    }
    entry.lent = false;
  }
}

void BlockBuffer::spill(std::string_view line) {
  if (spill_refused_) runtime::raise(runtime::kOutOfStringSpace);
  if (spill_buffer_.empty()) spill_buffer_.resize(kSpillBufferBytes);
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

// The lines waiting in the buffer go to the file, as one write that it keeps
// whole or not at all. When it cannot take them the next place is tried. When
// no place keeps them they are lost to the block: the block then ends where
// the file ends, and the lines after them are given up too, so none is
// written out of its place.
bool BlockBuffer::flush_spill() {
  const std::size_t waiting = spill_used_;
  spill_used_ = 0;
  if (waiting == 0) return true;
  const std::span<const char> bytes(spill_buffer_.data(), waiting);
  while (spill_file_ < 0 || disk_.write_whole(spill_file_, bytes) != host::DiskStatus::kOk) {
    if (!move_to_next_place()) {
      count_ = kLinesHeld + lines_on_file_;
      spill_refused_ = true;
      lines_lost_ = true;
      return false;
    }
  }
  std::size_t lines = 0;
  for (std::size_t at = 0; at < waiting; ++lines) {
    std::uint32_t length = 0;
    std::memcpy(&length, spill_buffer_.data() + at, kLengthBytes);
    at += kLengthBytes + length;
  }
  lines_on_file_ += lines;
  bytes_on_file_ += waiting;
  return true;
}

// A temporary file at the next place that takes one, holding what the
// current file holds; false when no place is left.
bool BlockBuffer::move_to_next_place() {
  static constexpr std::array kPlaces = {host::TemporaryPlace::kTemporaryFolder,
                                         host::TemporaryPlace::kBesideFile,
                                         host::TemporaryPlace::kSystemFolder};
  while (next_place_ < kPlaces.size()) {
    const host::Opened opened = disk_.open_temporary(kPlaces[next_place_++], beside_());
    if (opened.status != host::DiskStatus::kOk) continue;
    if (spill_file_ < 0 || copy_spill(spill_file_, opened.file)) {
      close_spill_file();
      spill_file_ = opened.file;
      return true;
    }
    disk_.close(opened.file);
  }
  return false;
}

bool BlockBuffer::copy_spill(host::HostFile from, host::HostFile to) {
  if (disk_.seek(from, 0) != host::DiskStatus::kOk) return false;
  std::vector<char> piece;
  try {
    piece.resize(kSpillBufferBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The bytes past what this block wrote are an earlier block's.
  for (std::uint64_t left = bytes_on_file_; left > 0;) {
    std::size_t got = 0;
    const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    if (disk_.read(from, std::span<char>(piece.data(), most), got) != host::DiskStatus::kOk ||
        got == 0) {
      return false;
    }
    if (disk_.write_whole(to, std::span<const char>(piece.data(), got)) != host::DiskStatus::kOk) {
      return false;
    }
    left -= got;
  }
  return true;
}

// Lines that the file refused are not part of the block any more (flush_spill
// cut the count to what the file holds); a file that cannot be read from its
// start keeps none of its lines, and so none after them either.
void BlockBuffer::start_reading_spill() {
  spill_taken_ = 0;
  read_used_ = 0;
  read_taken_ = 0;
  lines_to_read_ = lines_on_file_;
  if (lines_on_file_ == 0) return;
  if (spill_file_ < 0 || disk_.seek(spill_file_, 0) != host::DiskStatus::kOk) {
    count_ = kLinesHeld;
    lines_lost_ = true;
    lines_to_read_ = 0;
  }
}

std::string_view BlockBuffer::next_spilled_line() {
  std::uint32_t length = 0;
  if (lines_to_read_ == 0) {
    // In the spill buffer every record is whole.
    if (spill_taken_ + kLengthBytes > spill_used_) runtime::raise(runtime::kOutOfStringSpace);
    std::memcpy(&length, spill_buffer_.data() + spill_taken_, kLengthBytes);
    const std::string_view line(spill_buffer_.data() + spill_taken_ + kLengthBytes, length);
    spill_taken_ += kLengthBytes + length;
    return line;
  }
  --lines_to_read_;
  if (!take_from_file(reinterpret_cast<char*>(&length), kLengthBytes)) {
    runtime::raise(runtime::kOutOfStringSpace);
  }
  // A line that lies whole in the part read is lent from it.
  if (read_used_ - read_taken_ >= length) {
    const std::string_view line(read_buffer_.data() + read_taken_, length);
    read_taken_ += length;
    return line;
  }
  overflow_line_.resize(length);
  if (!take_from_file(overflow_line_.data(), length)) runtime::raise(runtime::kOutOfStringSpace);
  return overflow_line_;
}

bool BlockBuffer::take_from_file(char* into, std::size_t size) {
  while (size > 0) {
    if (read_taken_ == read_used_) {
      std::size_t got = 0;
      if (read_buffer_.empty()) read_buffer_.resize(kSpillBufferBytes);
      if (disk_.read(spill_file_, read_buffer_, got) != host::DiskStatus::kOk || got == 0) {
        lines_lost_ = true;
        return false;
      }
      read_used_ = got;
      read_taken_ = 0;
    }
    const std::size_t part = std::min(size, read_used_ - read_taken_);
    std::memcpy(into, read_buffer_.data() + read_taken_, part);
    read_taken_ += part;
    into += part;
    size -= part;
  }
  return true;
}

}  // namespace kelpix::app
