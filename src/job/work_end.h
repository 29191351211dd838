// Where a run ends its work: after the last line whose line end is certain
// and that leaves the scan between blocks, not inside one still open. The
// scan tells the tracker what it reads as it goes; the tracker keeps the
// last such place, with the line and post numbers there, for the job's
// state. The next run begins there, so a block that was still open, a last
// line without its line end, or one whose line end may still grow, are
// read again by it, and every post is written by the run that sees its
// block end.
#pragma once

#include <cstdint>

#include "job/job_state.h"

namespace kelpix::job {

enum class LineEnd {
  // A CR followed by a byte, a CR LF, or (Unix text) a lone LF.
  certain,
  // A CR that is the last byte of the text so far: an LF after it would
  // belong to this line end, and another byte would begin a line.
  may_grow,
  // The text ended before the line did.
  none,
};

class WorkEnd {
 public:
  // `start` is where the run began: the last run's boundary, or the log's
  // start.
  explicit WorkEnd(Boundary start);

  // A line was read, and the next one begins at `end_offset`.
  void line_read(std::uint64_t end_offset, LineEnd end);
  // Lines read together, each with a certain line end, the last ending at
  // `end_offset`.
  void lines_read(std::uint64_t count, std::uint64_t end_offset);
  // A post was found (and its number counted).
  void post_found();
  // The scan stands between blocks after the last line read, the post of a
  // block that it ended found.
  void between_blocks();
  // By sessions: the last line read holds ON-LINE and begins a block, so
  // the block before it ended at the line before it (its post found), and
  // the place before the last line is between blocks. It follows the
  // line_read of that line.
  void block_ended_before_last_line();

  // The text's end is final: the work ends after everything read, the
  // posts found at the end included.
  void text_ended_for_good() { boundary_ = reading_; }

  // The text goes on in another log, from its start (an old log read to its
  // end, and then the log that took its place): what is read from now on
  // is counted in that log. A block still open goes on in it, so the work
  // ends in the earlier log until the scan stands between blocks again.
  void went_on_in_next_log();
  // Whether the boundary is in the log read now (else in an earlier one).
  bool ends_in_this_log() const { return boundary_log_ == reading_log_; }

  Boundary boundary() const { return boundary_; }
  // Whether the last line read ended for good: a block that it ends may be
  // written now. Otherwise the next run reads the line again.
  bool last_line_ended() const { return last_line_end_ == LineEnd::certain; }

 private:
  Boundary boundary_;
  // After the last line read.
  Boundary reading_;
  // Before the last line read (line_read's, not lines_read's).
  Boundary before_last_line_;
  LineEnd last_line_end_ = LineEnd::certain;
  // Which log, counted from the first read, holds the boundary, and which
  // is read now.
  unsigned boundary_log_ = 0;
  unsigned reading_log_ = 0;
};

}  // namespace kelpix::job
