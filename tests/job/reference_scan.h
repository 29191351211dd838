// A small reference scan for the tests of the resumable job. It reads lines
// as the file table does (a CR ends a line and an LF right after it belongs
// to the line end; in DOS text an LF is a byte of the line, and so is a CR
// right after a run of LFs; in Unix text a lone LF ends a line; NUL is
// dropped; the first Ctrl-Z ends the text), finds the blocks by either
// rule, and tells the work-end tracker what it reads, as the log scan does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/work_end.h"

namespace kelpix::job::reference {

enum class Text { dos, unix };
enum class Rule { blocks, sessions };

struct Line {
  std::string text;
  std::uint64_t end = 0;
  LineEnd line_end = LineEnd::certain;
};

class LineReader {
 public:
  LineReader(std::string_view log, std::uint64_t offset, Text text)
      : log_(log.substr(0, log.find('\x1a', offset))),
        position_(offset),
        unix_(text == Text::unix) {}

  // Whether a line is left to read.
  bool next_is_there() const { return position_ < log_.size(); }
  std::optional<Line> next() {
    if (position_ >= log_.size()) return std::nullopt;
    Line line;
    line.line_end = LineEnd::none;
    while (position_ < log_.size()) {
      const char byte = log_[position_++];
      if (byte == '\r') {
        if (at('\n')) ++position_;
        line.line_end = position_ < log_.size() || log_[position_ - 1] == '\n' ? LineEnd::certain
                                                                               : LineEnd::may_grow;
        break;
      }
      if (byte == '\n' && unix_) {
        line.line_end = LineEnd::certain;
        break;
      }
      if (byte == '\n') {
        line.text += byte;
        while (at('\n')) line.text += log_[position_++];
        if (at('\r')) line.text += log_[position_++];
        continue;
      }
      if (byte != '\0') line.text += byte;
    }
    line.end = position_;
    return line;
  }

 private:
  bool at(char byte) const { return position_ < log_.size() && log_[position_] == byte; }

  std::string_view log_;
  std::uint64_t position_;
  bool unix_;
};

inline bool holds(const std::string& line, std::string_view marker) {
  std::string upper = line;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find(marker) != std::string::npos;
}

struct Post {
  std::uint64_t number = 0;
  std::uint64_t first_line = 0;
  std::string bytes;
  friend bool operator==(const Post&, const Post&) = default;
};

struct ScanResult {
  std::vector<Post> posts;
  Boundary boundary;
};

struct Rules {
  Text text;
  Rule rule;
};

// What a run does as it goes: a post to write, and a place where it may
// end its work (the boundary so far), where the job's state may be written.
struct ScanSteps {
  std::function<void(const Post&)> write_post = [](const Post&) {};
  std::function<void(const Boundary&)> at_rest = [](const Boundary&) {};
  // The text went on in the next log: what is read from now on is its.
  std::function<void()> went_on_in_next_log = [] {};
  // Where the work ends once the text has: told only when that is in the
  // last log read.
  std::function<void(const Boundary&)> at_end = [](const Boundary&) {};
};

// A run over `log` from `start`. A log whose end is final (the whole log)
// ends its open block there, as a plain run does; otherwise a block whose
// end is not certain is left to the next run. With `next_log` (an old log
// after a rotation, then the log that took its place) the text goes on in
// it from its start at the old log's end, a block open there with it, and
// places of rest are told only once the work ends in the next log.
inline Boundary scan_with(std::string_view log, Boundary start, Rules rules, bool final_end,
                          const ScanSteps& steps,
                          std::optional<std::string_view> next_log = std::nullopt) {
  WorkEnd work(start);
  LineReader reader(log, start.offset, rules.text);
  const std::string line_end = rules.text == Text::unix ? "\n" : "\r\n";
  std::uint64_t line_number = start.line;
  std::uint64_t post_number = start.post;
  // At the log's end, whether the text goes on in the next log.
  const auto went_on = [&] {
    if (!next_log) return false;
    reader = LineReader(*next_log, 0, rules.text);
    next_log.reset();
    line_number = 0;
    work.went_on_in_next_log();
    steps.went_on_in_next_log();
    return true;
  };
  const auto next = [&] {
    std::optional<Line> line = reader.next();
    if (!line && went_on()) line = reader.next();
    if (line) {
      ++line_number;
      work.line_read(line->end, line->line_end);
    }
    return line;
  };
  const auto at_rest = [&] {
    // Not while the next log is still to come: the work would be the old
    // log's.
    if (work.ends_in_this_log() && !next_log) {
      steps.at_rest(work.boundary());
    }
  };
  std::optional<Line> next_session;
  while (true) {
    std::optional<Line> first = std::move(next_session);
    next_session.reset();
    if (!first) {
      first = next();
      if (!first) break;
      if (!holds(first->text, "ON-LINE")) {
        work.between_blocks();
        at_rest();
        continue;
      }
    }
    // A session's first line read by the block before it was counted then.
    const std::uint64_t first_line = line_number;
    std::string bytes = first->text + line_end;
    bool posted = false;
    bool ended = false;
    while (!ended) {
      std::optional<Line> line = next();
      if (!line) break;
      if (rules.rule == Rule::sessions && holds(line->text, "ON-LINE")) {
        next_session = std::move(line);
        break;
      }
      bytes += line->text + line_end;
      posted |= holds(line->text, "POSTED");
      ended = holds(line->text, "OFF-LINE") ||
              (rules.rule == Rule::blocks && holds(line->text, "ON-LINE"));
    }
    // A line end that may still grow at the old log's end is final.
    if (ended && !work.last_line_ended() && next_log && !reader.next_is_there()) went_on();
    const bool block_over = next_session || (ended && work.last_line_ended());
    if (posted && (final_end || block_over)) {
      steps.write_post({post_number++, first_line, bytes + " " + line_end + " " + line_end});
      work.post_found();
    }
    if (next_session) {
      work.block_ended_before_last_line();
      at_rest();
    } else if (ended) {
      work.between_blocks();
      at_rest();
    }
  }
  if (final_end) work.text_ended_for_good();
  if (work.ends_in_this_log() && !next_log) steps.at_end(work.boundary());
  return work.boundary();
}

inline ScanResult scan(std::string_view log, Boundary start, Rules rules, bool final_end) {
  ScanResult run;
  run.boundary = scan_with(log, start, rules, final_end,
                           {.write_post = [&](const Post& post) { run.posts.push_back(post); }});
  return run;
}

}  // namespace kelpix::job::reference
