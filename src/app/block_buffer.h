// The lines of the current on-line block. The first 1000 stay in memory; a
// longer block keeps the rest in an unnamed temporary file, so a post of any
// length is written whole while memory stays bounded by the 1000 lines. When
// the temporary file's folder is full, the lines move on to the next place
// (TMPDIR, the output file's folder, /tmp); only when none keeps them is the
// block cut short.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/disk.h"

namespace kelpix::app {

class BlockBuffer {
 public:
  static constexpr std::size_t kLinesHeld = 1000;

  // Spilled lines go to temporary files of `disk`; `beside` gives the open
  // file whose folder is one of the places for them (-1: none).
  BlockBuffer(host::Disk& disk, std::function<host::HostFile()> beside);
  // The temporary file, if one was made, is closed.
  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // Begins a block with its starting line. The line's text is taken over (the
  // string gets an old entry's storage back, so nothing is allocated).
  void start(std::string& starting_line);

  // Where the next line of the block is read to. It belongs to the block only
  // once keep_next() has been called, so a line that failed to read is never
  // stored and never stands in for another.
  std::string& next_slot() { return count_ < kLinesHeld ? entries_[count_] : overflow_line_; }
  // The line in next_slot() becomes the block's next line. Raises error 14 when
  // it cannot be kept (no temporary file, or it is full); the line is then not
  // part of the block, and neither is any later one.
  void keep_next();

  // The number of lines of the block (the block index).
  std::size_t count() const { return count_; }
  // Whether the block holds every line that keep_next() was given: false
  // once a line could not be kept, or spilled lines could not be read back.
  bool kept_whole() const { return !lines_lost_; }

  // Hands every line of the block to `write`, in order. A spilled line that
  // cannot be read back ends the hand-over (error 14 is raised) rather than
  // let another line stand in its place.
  template <class Write>
  void for_each_line(Write&& write) {
    const std::size_t held = count_ < kLinesHeld ? count_ : kLinesHeld;
    for (std::size_t index = 0; index < held; ++index) write(std::string_view(entries_[index]));
    if (count_ <= kLinesHeld) return;
    start_reading_spill();
    for (std::size_t index = kLinesHeld; index < count_; ++index) {
      read_spilled_line(overflow_line_);
      write(std::string_view(overflow_line_));
    }
  }

 private:
  void spill(std::string_view line);
  bool flush_spill();
  bool move_to_next_place();
  bool copy_spill(host::HostFile from, host::HostFile to);
  void close_spill_file();
  void start_reading_spill();
  void read_spilled_line(std::string& line);
  bool take_spilled(char* into, std::size_t size);

  std::vector<std::string> entries_;
  std::size_t count_ = 0;
  std::string overflow_line_;

  host::Disk& disk_;
  std::function<host::HostFile()> beside_;
  host::HostFile spill_file_ = -1;
  // The place that a full temporary file moves on to.
  std::size_t next_place_ = 0;
  // Spilled lines on their way to (or back from) the temporary file: each is
  // its length in four bytes, then its bytes.
  std::vector<char> spill_buffer_;
  std::size_t spill_used_ = 0;
  std::size_t spill_taken_ = 0;
  // Lines that reached the temporary file.
  std::size_t lines_on_file_ = 0;
  // No place kept lines of this block: it takes no more.
  bool spill_refused_ = false;
  bool lines_lost_ = false;
};

}  // namespace kelpix::app
