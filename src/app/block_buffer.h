// The lines of the current on-line block. The first 1000 stay in memory; a
// longer block keeps the rest in an unnamed temporary file, so a post of any
// length is written whole while memory stays bounded by the 1000 lines (the
// rest gather in a buffer of 64 KiB first, and go to the file as it fills). When
// the temporary file's folder is full, the lines move on to the next place
// (TMPDIR, the output file's folder, /tmp); only when none keeps them is the
// block cut short. Lines lent by the file table are kept as views, and
// copied only when the bytes under them are about to be reused, so most
// lines are never copied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/lent_lines.h"
#include "host/disk.h"

namespace kelpix::app {

class BlockBuffer final : public files::LentLineHolder {
 public:
  static constexpr std::size_t kLinesHeld = 1000;

  // Spilled lines go to temporary files of `disk`; `beside` gives the open
  // file whose folder is one of the places for them (-1: none).
  BlockBuffer(host::Disk& disk, std::function<host::HostFile()> beside);
  // The temporary file, if one was made, is closed.
  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // Begins a block with its starting line. Raises error 14 when it cannot
  // be kept (no memory for a copy); the block then holds no line.
  void start(files::LineRead starting_line);
  // The line becomes the block's next line; a line that failed to read is
  // never given, so none stands in for another. Raises error 14 when it
  // cannot be kept (no memory for a copy, no place for a temporary file, or
  // every place full); the line is then not part of the block, and neither
  // is any later one.
  void keep_next(files::LineRead line);
  // The lines of the run become the block's next lines: kept as one view
  // while the block holds fewer than kLinesHeld (at most kLinesHeld - count()
  // of them then), each spilled as keep_next would spill it once it holds
  // that many. Raises error 14 like keep_next.
  void keep_run(files::LineRun run);

  // The lines lent are copied: their bytes are about to go.
  void keep_lent_lines() override;

  // The number of lines of the block (the block index).
  std::size_t count() const { return count_; }
  // The memory that the block's lines and their copies take, for a writer
  // that holds them again meanwhile: the copies' memory as far as any block
  // has used it, and the buffers of the spilled lines.
  std::size_t bytes_held() const {
    return copies_.bytes() + spill_buffer_.capacity() + read_buffer_.capacity() +
           overflow_line_.capacity();
  }
  // Whether the block holds every line that keep_next() was given: false
  // once a line could not be kept, or spilled lines could not be read back.
  bool kept_whole() const { return !lines_lost_; }

  // Hands every line of the block to `write_line` in order, or a run of
  // them, kept together, to `write_lines` with their line ends (a LineRun's
  // bytes) and their number. A spilled line that cannot be read back ends the hand-over
  // (error 14 is raised) rather than let another line stand in its place.
  template <class WriteLine, class WriteLines>
  void for_each_piece(WriteLine&& write_line, WriteLines&& write_lines) {
    for (std::size_t index = 0; index < entries_used_; ++index) {
      const Entry& entry = entries_[index];
      if (entry.run) {
        write_lines(entry.text, entry.lines);
      } else {
        write_line(entry.text);
      }
    }
    if (count_ <= kLinesHeld) return;
    start_reading_spill();
    for (std::size_t index = kLinesHeld; index < count_; ++index) {
      write_line(next_spilled_line());
    }
  }

  // The same, every line on its own.
  template <class Write>
  void for_each_line(Write&& write) {
    for_each_piece(write, [&](std::string_view lines, std::uint32_t /*count*/) {
      files::for_each_line_of_run(lines, write);
    });
  }

 private:
  void spill(std::string_view line);
  bool flush_spill();
  bool move_to_next_place();
  bool copy_spill(host::HostFile from, host::HostFile to);
  void close_spill_file();
  void start_reading_spill();
  // The next spilled line: from the temporary file while lines there are
  // left, then from the spill buffer. The view lasts until the next call.
  std::string_view next_spilled_line();
  bool take_from_file(char* into, std::size_t size);

  // The copies of a block's lines, one after the other in pieces of memory
  // that never move and that the next block fills again from the first: it
  // takes no more than the largest block's copies, whatever entries their
  // lines fall on, and never holds a copy twice while it grows. (A string
  // an entry took as much as that entry ever held: 56 MB after two blocks
  // of 1100 lines of 31,000 and 20,000 bytes; one string for all doubled,
  // which held 64 MB at once for 33 MB of lines.)
  class Copies {
   public:
    // The copy lasts until clear(); std::bad_alloc when there is no memory.
    std::string_view copy(std::string_view text);
    void clear() {
      piece_ = 0;
      used_ = 0;
    }
    // The memory the pieces take: as much of each as a block has filled.
    std::size_t bytes() const { return bytes_; }

   private:
    struct Piece {
      std::unique_ptr<char[]> bytes;
      std::size_t size = 0;
      std::size_t filled = 0;  // the most any block filled
    };
    std::vector<Piece> pieces_;
    std::size_t piece_ = 0;  // the piece being filled
    std::size_t used_ = 0;   // of it
    std::size_t bytes_ = 0;  // filled of all pieces
  };

  // A line of the block, or a run of lines with their line ends: a view of
  // the bytes lent for it, or of its copy.
  struct Entry {
    std::string_view text;
    bool lent = false;
    bool run = false;
    std::uint32_t lines = 1;
  };
  void keep(Entry& entry, files::LineRead line);

  // The lines held in memory: the first entries_used_ entries, count_ lines
  // in all up to kLinesHeld; the lines past it are spilled.
  std::vector<Entry> entries_;
  std::size_t entries_used_ = 0;
  std::size_t count_ = 0;
  std::string overflow_line_;
  // The copies of the lines not lent, or lent no longer.
  Copies copies_;

  host::Disk& disk_;
  std::function<host::HostFile()> beside_;
  host::HostFile spill_file_ = -1;
  // The place that a full temporary file moves on to.
  std::size_t next_place_ = 0;
  // Spilled lines on their way to the temporary file: each is its length in
  // four bytes, then its bytes. The ones still here when the block is
  // written are read back from here: a block whose spilled lines fit in it
  // never needs the file.
  std::vector<char> spill_buffer_;
  std::size_t spill_used_ = 0;
  std::size_t spill_taken_ = 0;
  // The lines read back from the temporary file, in parts.
  std::vector<char> read_buffer_;
  std::size_t read_used_ = 0;
  std::size_t read_taken_ = 0;
  std::size_t lines_to_read_ = 0;
  // Lines that reached the temporary file, and their bytes there.
  std::size_t lines_on_file_ = 0;
  std::uint64_t bytes_on_file_ = 0;
  // No place kept lines of this block: it takes no more.
  bool spill_refused_ = false;
  // A line of this block could not be kept or given back: it takes no more
  // and is not whole.
  bool lines_lost_ = false;
};

}  // namespace kelpix::app
