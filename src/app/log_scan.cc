#include "app/log_scan.h"

#include <new>

#include "app/diagnostics.h"
#include "files/line_end_rule.h"
#include "report/report.h"
#include "runtime/counting.h"
#include "runtime/run_error.h"

namespace kelpix::app {
LogScan::LogScan(runtime::ErrorTrap& trap, files::FileTable& files, console::Console& console,
                 RunState& state, PlainLines plain_lines, ResumedScan* resumed)
    : trap_(trap),
      files_(files),
      console_(console),
      state_(state),
      plain_runs_(plain_lines == PlainLines::taken_together),
      starting_marker_({state.markers.on_line}),
      block_markers_(block_marker_texts(state.markers)),
      block_(files.disk(), [&files] { return files.host_file(kOutputFile); }),
      sessions_(state.block_rule == BlockRule::sessions),
      resumed_(resumed) {}

void LogScan::tell_line_read() {
  if (resumed_ == nullptr) return;
  const auto end = [&] {
    switch (files_.last_line_end(kInputFile)) {
      case files::LineEndSeen::certain:
        return job::LineEnd::certain;
      case files::LineEndSeen::may_grow:
        return job::LineEnd::may_grow;
      case files::LineEndSeen::none:
        break;
    }
    return job::LineEnd::none;
  }();
  resumed_->work_end.line_read(files_.input_offset(kInputFile), end);
}

void LogScan::tell_lines_read(std::uint32_t lines) {
  if (resumed_ != nullptr) resumed_->work_end.lines_read(lines, files_.input_offset(kInputFile));
}

void LogScan::tell_between_blocks() {
  if (resumed_ == nullptr) return;
  resumed_->work_end.between_blocks();
  if (resumed_->at_rest) resumed_->at_rest();
}

std::array<std::string, LogScan::kBlockMarkerCount> LogScan::block_marker_texts(
    const Markers& markers) {
  std::array<std::string, kBlockMarkerCount> texts;
  texts[kPosted] = markers.posted;
  texts[kOffLine] = markers.off_line;
  texts[kOnLine] = markers.on_line;
  return texts;
}

LogScan::~LogScan() { files_.forget_lent_line_holder(block_); }

void LogScan::look_for_probe_pairs() {
  // The file table marks where the markers' pairs stand as it reads, so the
  // lines on which none stands are never searched.
  if (const auto pairs = joined(starting_marker_.probe_pairs(), block_markers_.probe_pairs())) {
    files_.look_for_probe_pairs(kInputFile, *pairs);  // not a statement of the scan
  }
}

void LogScan::run() {
  look_for_probe_pairs();
  while (next_session_ || !input_at_end()) {
    // An interruption waits for the outer step to finish, so a post is either
    // written whole or not begun.
    runtime::ErrorTrap::InterruptionHold hold(trap_);
    if (next_session_) {
      const files::LineRead starting_line = *next_session_;
      next_session_.reset();
      session_steps(starting_line);
    } else if (!plain_outer_steps()) {
      outer_step();
    }
    if (end_test_failed_) return;
  }
}

void LogScan::note_loss(Losses& losses, float number) {
  if (losses.count++ > 0) return;
  losses.first = number;
  losses.failure = failure_now(trap_, files_);
}

bool LogScan::input_at_end() {
  for (;;) {
    bool at_end = false;
    if (!trap_.run([&] { at_end = files_.end_test(kInputFile) != 0; })) {
      end_test_failed_ = true;
      state_.job_done = false;
      note_loss(state_.failed_end_tests, state_.line_number);
      return true;
    }
    if (!at_end || resumed_ == nullptr || !resumed_->next_log || !resumed_->next_log()) {
      return at_end;
    }
    went_on_in_next_log();
  }
}

void LogScan::went_on_in_next_log() {
  look_for_probe_pairs();
  // The line numbers are each log's own.
  state_.line_number = 0.0f;
  resumed_->work_end.went_on_in_next_log();
}

void LogScan::outer_step() {
  trap_.run([&] { state_.line_number = runtime::count_up(state_.line_number); });
  trap_.run([&] { posted_ = false; });
  trap_.run([&] { block_end_ = false; });
  // A line that fails to read is counted and shown, but never tested. The
  // raw copy is the line as the file table lends it: no copy is made.
  files::LineRead raw_copy;
  const bool line_read = trap_.run([&] { raw_copy = files_.read_line_lent(kInputFile, block_); });
  if (!line_read) {
    state_.job_done = false;
    note_loss(state_.unread_lines, state_.line_number);
  }
  tell_line_read();
  show_progress();
  if (line_read && trap_.holds([&] {
        return raw_copy.may_hold_marker && starting_marker_.found_in(raw_copy.text()) != 0;
      })) {
    block_steps(raw_copy);
  } else {
    tell_between_blocks();
  }
}

// The outer step of a line that was read, counted and tested already.
void LogScan::session_steps(files::LineRead starting_line) {
  trap_.run([&] { posted_ = false; });
  trap_.run([&] { block_end_ = false; });
  show_progress();
  block_steps(starting_line);
}

namespace {

// The line numbers of a run's lines as their progress displays take them:
// each line is counted as its text is handed out.
class RunLineNumbers final : public console::TextsInPlace {
 public:
  RunLineNumbers(float& line_number, runtime::CountedNumberText& texts, std::uint32_t lines)
      : line_number_(line_number), texts_(texts), lines_(lines) {}

  bool next(std::string_view& text) override {
    if (counted_ == lines_) return false;
    count_one();
    text = texts_.text_of(line_number_);
    return true;
  }
  // The lines counted so far.
  std::uint32_t counted() const { return counted_; }
  void count_one() {
    ++counted_;
    line_number_ = runtime::count_up(line_number_);
  }

 private:
  float& line_number_;
  runtime::CountedNumberText& texts_;
  std::uint32_t lines_;
  std::uint32_t counted_ = 0;
};

}  // namespace

bool LogScan::plain_outer_steps() {
  if (!plain_runs_) return false;
  const files::LineRun run = files_.take_plain_lines(kInputFile, kMostPlainLines, block_);
  if (run.lines == 0) return false;
  tell_lines_read(run.lines);
  tell_between_blocks();
  // Each line's progress is a statement of its own. They are shown together,
  // as one; when one of them fails, that line's statement is the one that
  // failed, and the lines after it are shown one by one.
  RunLineNumbers line_numbers(state_.line_number, line_number_text_, run.lines);
  if (trap_.run([&] { report::show_progress_of_lines(console_, line_numbers); })) {
    trap_.count_statements(run.lines - 1);
  } else {
    if (line_numbers.counted() == 0) line_numbers.count_one();
    trap_.count_statements(line_numbers.counted() - 1);
    for (std::uint32_t line = line_numbers.counted(); line < run.lines; ++line) {
      state_.line_number = runtime::count_up(state_.line_number);
      show_progress();
    }
  }
  // The first line's end test has run, and so has each line's progress.
  trap_.count_statements(kOuterStepStatements * run.lines - 1 - run.lines);
  return true;
}

void LogScan::show_progress() {
  trap_.run(
      [&] { report::show_progress(console_, line_number_text_.text_of(state_.line_number)); });
}

void LogScan::block_steps(files::LineRead starting_line) {
  trap_.run([&] { block_.start(starting_line); });
  while (!block_end_) {
    if (input_at_end()) break;
    if (!plain_block_steps()) read_block_line();
  }
  // A line end that may still grow at the end of a log that another takes
  // the place of is final: the test finds the text going on in the next
  // log, and the block ended.
  if (resumed_ != nullptr && block_end_ && !resumed_->work_end.last_line_ended() &&
      resumed_->next_log) {
    input_at_end();
  }
  // A resumed run leaves a block whose end it has not seen for good (open
  // at the log's end, or ended by a line that may still grow) to the next
  // run, which reads it again from its start.
  if (resumed_ != nullptr && (!block_end_ || !resumed_->work_end.last_line_ended())) {
    return;
  }
  // A failed end test ends the block where its end was never read.
  // The block ends after its terminating line or at the end of the input
  // file; both are judged alike.
  if (posted_) write_post();
  if (resumed_ != nullptr) {
    if (next_session_) {
      resumed_->work_end.block_ended_before_last_line();
      if (resumed_->at_rest) resumed_->at_rest();
    } else {
      tell_between_blocks();
    }
  }
}

void LogScan::read_block_line() {
  trap_.run([&] { state_.line_number = runtime::count_up(state_.line_number); });
  files::LineRead line;
  if (!trap_.run([&] { line = files_.read_line_lent(kInputFile, block_); })) {
    state_.job_done = false;
    note_loss(state_.unread_lines, state_.line_number);
    tell_line_read();
    return;
  }
  tell_line_read();
  // The three tests, each on its own, answered by one pass over the line.
  unsigned found = 0;
  const auto search = [&] {
    trap_.run([&] { found = line.may_hold_marker ? block_markers_.found_in(line.text()) : 0; });
  };
  if (sessions_) {
    // By sessions a line holding ON-LINE is never part of the block it
    // ends: it begins the next one. Its test comes first and stands for
    // the last one, so a line takes as many statements as by blocks.
    search();
    if (trap_.holds([&] { return holds(found, kOnLine); })) {
      trap_.run([&] { block_end_ = true; });
      next_session_ = line;
      return;
    }
  }
  // The line is tested even when it cannot be kept, so the block still ends
  // where its terminating line says.
  trap_.run([&] { block_.keep_next(line); });
  if (!sessions_) search();
  if (trap_.holds([&] { return holds(found, kPosted); })) {
    trap_.run([&] { posted_ = true; });
  }
  if (trap_.holds([&] { return holds(found, kOffLine); })) {
    trap_.run([&] { block_end_ = true; });
  }
  if (!sessions_ && trap_.holds([&] { return holds(found, kOnLine); })) {
    trap_.run([&] { block_end_ = true; });
  }
}

bool LogScan::plain_block_steps() {
  // A block that lost a line takes no more. A run ends where the lines held
  // in memory do; past them its lines go to the temporary file.
  if (!plain_runs_ || !block_.kept_whole()) return false;
  const std::size_t room = block_.count() < BlockBuffer::kLinesHeld
                               ? BlockBuffer::kLinesHeld - block_.count()
                               : kMostPlainLines;
  const files::LineRun run = files_.take_plain_lines(kInputFile, room, block_);
  if (run.lines == 0) return false;
  state_.line_number = runtime::count_up(state_.line_number, run.lines);
  tell_lines_read(run.lines);
  trap_.run([&] { block_.keep_run(run); });
  // The first line's end test has run, and so has the keeping.
  trap_.count_statements(kBlockStepStatements * run.lines - 2);
  return true;
}

// The post is reported before any of its lines is written; every write is a
// statement of its own, so a failing one is skipped and the rest are tried.
// The post's lines reach the output file together, as one group, so the file
// grows by the whole post or not at all.
void LogScan::write_post() {
  const float post_number = state_.post_number;
  trap_.run([&] { report::show_post_found(console_, state_.post_number); });
  trap_.run([&] { state_.post_number = runtime::count_up(state_.post_number); });
  // The group holds what the block leaves of the memory a post may take;
  // the first write that fails says why the post was not written.
  std::optional<Failure> write_failure;
  const auto write = [&](auto&& statement) {
    const bool done = trap_.run(statement);
    if (!done && !write_failure) write_failure = failure_now(trap_, files_);
    return done;
  };
  bool written = true;
  if (resumed_ == nullptr || !write_matched_post(written, write_failure)) {
    written = write([&] { files_.begin_group(kOutputFile, block_.bytes_held()); });
    written &= write([&] {
      block_.for_each_piece(
          [&](std::string_view line) {
            written &= write([&] { files_.write_line(kOutputFile, line); });
          },
          [&](std::string_view lines, std::uint32_t count) {
            written &= write([&] { files_.write_lines(kOutputFile, lines); });
            trap_.count_statements(count - 1);
          });
    });
    written &= write([&] { files_.write_line(kOutputFile, " "); });
    written &= write([&] { files_.write_line(kOutputFile, " "); });
    // A post that is not whole (a line it could not keep or give back, or a
    // block whose end was never read) never reaches the file: the file only
    // grows by whole posts.
    if (written && block_.kept_whole() && !end_test_failed_) {
      written = write([&] { files_.end_group(kOutputFile); });
    } else {
      written = false;
      trap_.run([&] { files_.drop_group(kOutputFile); });
    }
  }
  // The scan counts a post that could not be written too.
  if (resumed_ != nullptr) resumed_->work_end.post_found();
  if (!written) {
    state_.job_done = false;
    Losses& posts = state_.unwritten_posts;
    if (posts.count++ == 0) {
      posts.first = post_number;
      // A write that failed says why; otherwise the post was not whole (a
      // failed end test says so on its own).
      posts.not_whole = !write_failure && !block_.kept_whole();
      if (write_failure) posts.failure = *write_failure;
      if (!write_failure && !posts.not_whole) posts.failure = state_.failed_end_tests.failure;
    }
  }
}

}  // namespace kelpix::app

namespace kelpix::app {

// While the output may hold posts that a run killed before it recorded them
// wrote already, the post's bytes, as they would be written, are held
// against the output's: a post there whole is skipped, one cut short is
// completed, and one that differs is appended, as is every later one. The
// bytes go by twice, piece by piece from the block, so that holding a post
// against the output costs no more memory than writing it.
bool LogScan::write_matched_post(bool& written, std::optional<Failure>& write_failure) {
  job::OutputMatcher& matcher = resumed_->matcher;
  if (!matcher.matching() || !block_.kept_whole() || end_test_failed_) return false;
  const std::string_view line_end = files::written_line_end(files_.lf_ends_lines());
  std::string blank_line(1, ' ');
  blank_line += line_end;
  const auto for_each_written_piece = [&](auto&& take) {
    block_.for_each_piece(
        [&](std::string_view line) {
          take(line);
          take(line_end);
        },
        [&](std::string_view lines, std::uint32_t /*count*/) { take(lines); });
    take(blank_line);
    take(blank_line);
  };
  matcher.begin_post();
  const bool fed = trap_.run(
      [&] { for_each_written_piece([&](std::string_view piece) { matcher.feed(piece); }); });
  if (!fed || !block_.kept_whole()) {
    written = false;
    return true;
  }
  const job::PostWrite how = matcher.end_post();
  if (how.action == job::PostAction::skip) return true;
  const auto write = [&](auto&& statement) {
    const bool done = trap_.run(statement);
    if (!done && !write_failure) write_failure = failure_now(trap_, files_);
    return done;
  };
  written = write([&] { files_.begin_group(kOutputFile, block_.bytes_held()); });
  written &= write([&] {
    // The bytes before `from` are in the output already.
    std::uint64_t at = 0;
    for_each_written_piece([&](std::string_view piece) {
      const std::uint64_t end = at + piece.size();
      if (end > how.from) {
        const std::uint64_t skipped = how.from > at ? how.from - at : 0;
        files_.write_lines(kOutputFile, piece.substr(static_cast<std::size_t>(skipped)));
      }
      at = end;
    });
  });
  if (written && block_.kept_whole()) {
    written = write([&] { files_.end_group(kOutputFile); });
  } else {
    written = false;
    trap_.run([&] { files_.drop_group(kOutputFile); });
  }
  return true;
}

}  // namespace kelpix::app
