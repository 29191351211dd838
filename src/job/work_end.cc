#include "job/work_end.h"

#include <algorithm>

namespace kelpix::job {
namespace {

// The run's counters stop counting where a single-precision number does.
std::uint64_t counted_up(std::uint64_t count, std::uint64_t by) {
  return std::min(count + by, kHighestCount);
}

}  // namespace

WorkEnd::WorkEnd(Boundary start) : boundary_(start), reading_(start), before_last_line_(start) {}

void WorkEnd::line_read(std::uint64_t end_offset, LineEnd end) {
  before_last_line_ = reading_;
  reading_.offset = end_offset;
  reading_.line = counted_up(reading_.line, 1);
  last_line_end_ = end;
}

void WorkEnd::lines_read(std::uint64_t count, std::uint64_t end_offset) {
  if (count == 0) return;
  // No line of such a run holds a marker, so none begins a block: the
  // place before the last one is never asked for.
  before_last_line_ = reading_;
  reading_.offset = end_offset;
  reading_.line = counted_up(reading_.line, count);
  last_line_end_ = LineEnd::certain;
}

void WorkEnd::post_found() { reading_.post = counted_up(reading_.post, 1); }

void WorkEnd::between_blocks() {
  if (!last_line_ended()) return;
  boundary_ = reading_;
  boundary_log_ = reading_log_;
}

void WorkEnd::block_ended_before_last_line() {
  // The last line's own bytes follow the line before it, so that line's
  // end is certain.
  boundary_ = {
      .offset = before_last_line_.offset, .line = before_last_line_.line, .post = reading_.post};
  boundary_log_ = reading_log_;
}

void WorkEnd::went_on_in_next_log() {
  // The old log's last line ended for good: its end is final.
  reading_ = {.offset = 0, .line = 0, .post = reading_.post};
  before_last_line_ = reading_;
  last_line_end_ = LineEnd::certain;
  ++reading_log_;
}

}  // namespace kelpix::job
