// The log scan: one pass over the input file (file 1) that finds the on-line
// blocks, keeps each until its end is known, and writes every message post to
// the output file (file 2) after reporting it on the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/block_buffer.h"
#include "app/marker_search.h"
#include "app/run_state.h"
#include "console/console.h"
#include "files/file_table.h"
#include "job/output_matcher.h"
#include "job/work_end.h"
#include "runtime/counted_number_text.h"
#include "runtime/error_trap.h"

namespace kelpix::app {

// How the lines that the file table can take together are stepped over: as
// runs, or one by one like every other line (the plain steps, which the runs
// must match in every effect).
enum class PlainLines { taken_together, one_by_one };

// What a resumed run's scan keeps of its work: where it may end (told of
// every line and post), and the output's bytes that earlier posts may hold
// already. A block still open at the log's end waits for the next run.
struct ResumedScan {
  job::WorkEnd& work_end;
  job::OutputMatcher& matcher;
  // Asked at the log's end: whether the text goes on in another log, now
  // open as the input from its start (the old log of a rotation read to its
  // end, which is final, and then the log that took its place). The scan
  // reads on there as though the two were one text: a session open at the
  // old log's end goes on in the new one, and its post holds the lines of
  // both.
  std::function<bool()> next_log = nullptr;
  // Called whenever the scan stands between blocks, the posts before it
  // written: the run may record its work there.
  std::function<void()> at_rest = nullptr;
};

class LogScan {
 public:
  LogScan(runtime::ErrorTrap& trap, files::FileTable& files, console::Console& console,
          RunState& state, PlainLines plain_lines = PlainLines::taken_together,
          ResumedScan* resumed = nullptr);
  // The file table lends no more lines to the block buffer.
  ~LogScan();
  LogScan(const LogScan&) = delete;
  LogScan& operator=(const LogScan&) = delete;

  // Returns when the input file is at its end, or when its end test fails.
  void run();

 private:
  // Whether file 1 has no text left; a failing test is taken as the end.
  // At a log's end the text may go on in the next log (ResumedScan::next_log).
  bool input_at_end();
  // The input is the next log now, read from its start.
  void went_on_in_next_log();
  void outer_step();
  void block_steps(files::LineRead starting_line);
  void read_block_line();
  // The steps of lines that the file table takes together (whole, plain,
  // no marker pair on them), run as one: each line is counted, and shown or
  // kept, as its own step would, and counts the statements its step runs.
  // False when the next line is not such a line.
  bool plain_outer_steps();
  bool plain_block_steps();
  void write_post();
  // Whether the post was held against the output's bytes and written so
  // (false: it is to be written as any post is).
  bool write_matched_post(bool& written, std::optional<Failure>& write_failure);
  void show_progress();
  // The file table is given the markers' pairs for the input.
  void look_for_probe_pairs();
  // A resumed run: the line just read (or the lines of a run), for where
  // the work may end.
  void tell_line_read();
  void tell_lines_read(std::uint32_t lines);
  void tell_between_blocks();
  // By sessions: the block that begins with a line read by the last block.
  void session_steps(files::LineRead starting_line);
  // A loss for the diagnostics: the first one's number and failure, and
  // the count.
  void note_loss(Losses& losses, float number);

  // The statements of an outer step and of a block step on a line without
  // a marker, each with the end test before it.
  static constexpr std::uint32_t kOuterStepStatements = 7;
  static constexpr std::uint32_t kBlockStepStatements = 8;
  // Lines taken together at most, so an interruption is seen soon.
  static constexpr std::size_t kMostPlainLines = 512;

  runtime::ErrorTrap& trap_;
  files::FileTable& files_;
  console::Console& console_;
  RunState& state_;
  const bool plain_runs_;

  // Where each block marker stands in block_markers_; the search answers for
  // marker k in bit k.
  enum BlockMarker : std::size_t { kPosted, kOffLine, kOnLine, kBlockMarkerCount };
  static std::array<std::string, kBlockMarkerCount> block_marker_texts(const Markers& markers);
  static bool holds(unsigned found, BlockMarker marker) { return (found >> marker & 1u) != 0; }

  // The markers, searched for in the lines as though their letters were
  // raised to capitals: that is the matching copy, without the copying.
  MarkerSearch<1> starting_marker_;  // ON-LINE
  MarkerSearch<kBlockMarkerCount> block_markers_;
  BlockBuffer block_;
  // The progress display's line number text, counted up in place.
  runtime::CountedNumberText line_number_text_;
  bool posted_ = false;
  bool block_end_ = false;
  bool end_test_failed_ = false;
  const bool sessions_;
  ResumedScan* const resumed_;
  // By sessions: the line holding ON-LINE that ended the last block, which
  // begins the next one; it stays lent until the next read of the file.
  std::optional<files::LineRead> next_session_;
};

}  // namespace kelpix::app
