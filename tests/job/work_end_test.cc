#include "job/work_end.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "job/reference_scan.h"
#include "support/file_table_fixture.h"

namespace kelpix::job {
namespace {

using namespace reference;

// ---- The logs ---------------------------------------------------------------

struct Case {
  std::string name;
  std::string log;
  // Where a run over the whole log ends its work, in DOS and Unix text.
  std::uint64_t settled_dos;
  std::uint64_t settled_unix;
};

// The last place of `text` in the log.
std::uint64_t at(const std::string& log, std::string_view text) { return log.rfind(text); }

std::vector<Case> cases() {
  using namespace std::string_literals;
  std::vector<Case> all;
  const auto add = [&](std::string name, std::string log, auto settled_dos, auto settled_unix) {
    all.push_back({std::move(name), log, settled_dos(log), settled_unix(log)});
  };
  const auto whole = [](const std::string& log) { return log.size(); };
  const auto start = [](const std::string&) { return std::uint64_t{0}; };
  const auto before = [](std::string_view text) {
    return [text](const std::string& log) { return at(log, text); };
  };
  add("ended sessions",
      "a\r\nON-LINE 1\r\nx\r\nPOSTED\r\nOFF-LINE\r\nb\r\nON-LINE POSTED\r\nOFF-LINE\r\n"
      "ON-LINE 2\r\nposted\r\noff-line\r\n",
      whole, whole);
  add("sessions that lost their OFF-LINE",
      "ON-LINE a\r\nposted\r\nON-LINE b\r\nPOSTED\r\nON-LINE c\r\nx\r\n", before("ON-LINE c"),
      before("ON-LINE c"));
  add("a block ended by ON-LINE", "ON-LINE\r\nPOSTED\r\nON-LINE\r\nPOSTED\r\nOFF-LINE\r\n", whole,
      whole);
  add("lone CRs and LFs", "ON-LINE\rPOSTED\n\rmore\rOFF-LINE\r", start, start);
  add("a last CR that may get its LF", "x\r\nON-LINE\r\nPOSTED\r\nOFF-LINE\r", before("ON-LINE"),
      before("ON-LINE"));
  add("text that a Ctrl-Z ends",
      "ON-LINE\r\nPOSTED\r\nOFF-LINE\r\nnext\r\n\x1aON-LINE\r\nPOSTED\r\nOFF-LINE\r\n",
      before("\x1a"), before("\x1a"));
  add("NUL bytes and small letters", "on-line\0 x\r\n\0posted\r\noff-\0line\r\n"s, whole, whole);
  add("Unix text", "ON-LINE\nPOSTED\nOFF-LINE\nx\nON-LINE\nPOSTED\n", start,
      before("ON-LINE\nPOSTED\n"));
  add("Unix and DOS text mixed", "ON-LINE\n\rPOSTED\r\nOFF-LINE\n\nend\r\nON-LINE\r\nx\r\n",
      before("ON-LINE\r\nx"), before("ON-LINE\r\nx"));
  add("a last line without its line end", "ON-LINE\r\nPOSTED\r\nOFF-LINE\r\ntail", before("tail"),
      before("tail"));
  add("a session open at the end", "x\r\nON-LINE\r\nPOSTED\r\n", before("ON-LINE"),
      before("ON-LINE"));
  add("an empty log", "", start, start);
  return all;
}

std::vector<Rules> all_rules() {
  return {{Text::dos, Rule::blocks},
          {Text::dos, Rule::sessions},
          {Text::unix, Rule::blocks},
          {Text::unix, Rule::sessions}};
}

std::string named(const std::string& name, Rules rules) {
  return name + (rules.text == Text::unix ? ", Unix text" : ", DOS text") +
         (rules.rule == Rule::sessions ? ", by sessions" : ", by blocks");
}

std::vector<Post> joined(std::vector<Post> first, const std::vector<Post>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// ---- The tests --------------------------------------------------------------

// The lines that the file table reads from `offset` on, as a run that
// seeks there reads them.
std::vector<std::string> file_table_lines(const std::string& log, std::uint64_t offset, Text text) {
  fakes::FakeDisk disk;
  files::RecordingScreen screen;
  files::FileTable table(
      disk, screen, text == Text::unix ? files::LineEnds::unix_text : files::LineEnds::dos_text);
  disk.add("C:\\LOG.TXT", log.substr(offset));
  table.open("I", 1, "log.txt");
  return files::read_lines(table, 1);
}

std::vector<std::string> reference_lines(const std::string& log, std::uint64_t offset, Text text) {
  std::vector<std::string> lines;
  LineReader reader(log, offset, text);
  while (const std::optional<Line> line = reader.next()) lines.push_back(line->text);
  return lines;
}

// The reference scan reads the lines that the file table reads, from the
// log's start and from every place where a run ended its work.
TEST(WorkEnd, TheReferenceScanReadsTheLinesOfTheFileTable) {
  for (const Case& test : cases()) {
    for (const Rules rules : all_rules()) {
      for (std::size_t cut = 0; cut <= test.log.size(); ++cut) {
        const std::uint64_t offset =
            scan(test.log.substr(0, cut), {}, rules, false).boundary.offset;
        EXPECT_EQ(reference_lines(test.log, offset, rules.text),
                  file_table_lines(test.log, offset, rules.text))
            << named(test.name, rules) << ", from " << offset;
      }
    }
  }
}

// Run once on the log cut at any byte, then again from where the first run
// ended its work on the whole log: every post of a whole run, once, whole,
// with its own number and line number.
TEST(WorkEnd, AResumedRunGivesTheWholeRunsPostsWhereverTheLogWasCut) {
  for (const Case& test : cases()) {
    for (const Rules rules : all_rules()) {
      const ScanResult whole = scan(test.log, {}, rules, true);
      for (std::size_t cut = 0; cut <= test.log.size(); ++cut) {
        const ScanResult first = scan(test.log.substr(0, cut), {}, rules, false);
        const ScanResult rest = scan(test.log, first.boundary, rules, true);
        EXPECT_EQ(joined(first.posts, rest.posts), whole.posts)
            << named(test.name, rules) << ", cut at " << cut;
        EXPECT_LE(first.boundary.offset, cut);
        // Every post that the run wrote lies before the place it ended.
        EXPECT_EQ(first.boundary.post, first.posts.size());
      }
    }
  }
}

// A log that grows a byte at a time, a resumed run after each byte.
TEST(WorkEnd, RunsAfterEveryByteOfAGrowingLogGiveEachPostOnce) {
  for (const Case& test : cases()) {
    for (const Rules rules : all_rules()) {
      std::vector<Post> posts;
      Boundary boundary;
      for (std::size_t length = 0; length <= test.log.size(); ++length) {
        const ScanResult run = scan(test.log.substr(0, length), boundary, rules, false);
        EXPECT_GE(run.boundary.offset, boundary.offset);
        posts = joined(posts, run.posts);
        boundary = run.boundary;
      }
      const ScanResult last = scan(test.log, boundary, rules, true);
      EXPECT_EQ(joined(posts, last.posts), scan(test.log, {}, rules, true).posts)
          << named(test.name, rules);
    }
  }
}

// The tracker ends the work as late as it may: after the last line whose
// end is certain outside an open block.
TEST(WorkEnd, EndsTheWorkAfterTheLastCertainLineOutsideABlock) {
  for (const Case& test : cases()) {
    for (const Rules rules : all_rules()) {
      const ScanResult run = scan(test.log, {}, rules, false);
      EXPECT_EQ(run.boundary.offset,
                rules.text == Text::unix ? test.settled_unix : test.settled_dos)
          << named(test.name, rules);
      // The next run over the same log finds nothing new and ends there too.
      const ScanResult again = scan(test.log, run.boundary, rules, false);
      EXPECT_TRUE(again.posts.empty()) << named(test.name, rules);
      EXPECT_EQ(again.boundary, run.boundary) << named(test.name, rules);
    }
  }
}

// Logs of random lines (markers, plain text, each line end, NUL, a CR or
// an LF alone), cut at random places several times over.
TEST(WorkEnd, RandomLogsResumedAtRandomCutsGiveEachPostOnce) {
  std::mt19937 random(2027);
  const std::vector<std::string> texts = {
      "ON-LINE", "posted", "OFF-LINE", "text", "", "on-line posted", std::string("a\0b", 3),
      "x\ny"};
  const std::vector<std::string> ends = {"\r\n", "\r", "\n", "\r\n", "\n\r", "\n\n"};
  for (int log_number = 0; log_number < 300; ++log_number) {
    std::string log;
    const int lines = 1 + static_cast<int>(random() % 24);
    for (int k = 0; k < lines; ++k) {
      log += texts[random() % texts.size()] + ends[random() % ends.size()];
    }
    for (const Rules rules : all_rules()) {
      std::vector<Post> posts;
      Boundary boundary;
      std::size_t length = 0;
      while (length < log.size()) {
        length = std::min<std::size_t>(log.size(), length + random() % 9);
        const ScanResult run =
            scan(std::string_view(log).substr(0, length), boundary, rules, false);
        posts = joined(posts, run.posts);
        boundary = run.boundary;
      }
      ASSERT_EQ(reference_lines(log, boundary.offset, rules.text),
                file_table_lines(log, boundary.offset, rules.text))
          << named("random log " + std::to_string(log_number), rules);
      const ScanResult last = scan(log, boundary, rules, true);
      ASSERT_EQ(joined(posts, last.posts), scan(log, {}, rules, true).posts)
          << named("random log " + std::to_string(log_number), rules);
    }
  }
}

TEST(WorkEnd, LinesReadTogetherCountAsEachOnItsOwn) {
  WorkEnd apart({100, 10, 3});
  for (std::uint64_t end : {110, 120, 130}) {
    apart.line_read(end, LineEnd::certain);
    apart.between_blocks();
  }
  WorkEnd together({100, 10, 3});
  together.lines_read(3, 130);
  together.between_blocks();
  EXPECT_EQ(together.boundary(), apart.boundary());
  EXPECT_EQ(together.boundary(), (Boundary{130, 13, 3}));
}

TEST(WorkEnd, CountsStopWhereTheRunsCountersStop) {
  WorkEnd work({0, kHighestCount - 1, kHighestCount});
  work.line_read(5, LineEnd::certain);
  work.line_read(9, LineEnd::certain);
  work.post_found();
  work.block_ended_before_last_line();
  EXPECT_EQ(work.boundary(), (Boundary{5, kHighestCount, kHighestCount}));
  work.line_read(12, LineEnd::certain);
  work.between_blocks();
  EXPECT_EQ(work.boundary(), (Boundary{12, kHighestCount, kHighestCount}));
}

// A block open at an old log's end goes on in the next log: until it ends
// there, the work ends where it did in the old log, before the block.
TEST(WorkEnd, ABlockGoingOnInTheNextLogKeepsTheWorkInTheOldOneUntilItEnds) {
  for (const bool by_sessions : {false, true}) {
    SCOPED_TRACE(by_sessions ? "by sessions" : "by blocks");
    WorkEnd work({100, 10, 3});
    work.line_read(110, LineEnd::certain);  // between blocks
    work.between_blocks();
    work.line_read(120, LineEnd::certain);   // ON-LINE
    work.line_read(130, LineEnd::may_grow);  // POSTED, its CR the old log's last byte
    work.went_on_in_next_log();
    EXPECT_FALSE(work.ends_in_this_log());
    EXPECT_EQ(work.boundary(), (Boundary{110, 11, 3}));
    EXPECT_TRUE(work.last_line_ended()) << "the old log's end is final";
    work.line_read(8, LineEnd::certain);
    work.post_found();
    if (by_sessions) {
      // The next session's ON-LINE ended the block.
      work.line_read(20, LineEnd::certain);
      work.block_ended_before_last_line();
      EXPECT_EQ(work.boundary(), (Boundary{8, 1, 4}));
    } else {
      work.between_blocks();
      EXPECT_EQ(work.boundary(), (Boundary{8, 1, 4}));
    }
    EXPECT_TRUE(work.ends_in_this_log());
  }
}

}  // namespace
}  // namespace kelpix::job
