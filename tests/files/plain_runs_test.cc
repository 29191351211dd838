/*
 * Checks how far a run of plain lines reaches from a given start, using marks made by mark_block
 * and read by find_plain_run. run_in does both steps at each marking width and returns the run
 * once the two agree; the tests compare it with line counts and end offsets worked out by hand.
 */
#include "files/plain_runs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "files/block_mark_pass.h"
#include "support/marker_pairs.h"

namespace kelpix::files {
namespace {

using testing::marker_pairs;

struct Case {
  const char* name;
  std::string bytes;
  std::size_t start;
  std::size_t most;
  bool lf_ends_lines;
  std::size_t lines;  // the run found
  // Offset in the whole block, not from start, just past the last line's line end; equal to start
  // when the run is empty.
  std::size_t end;
};

// The run in the marks of the bytes, marked sixteen bytes at a time and,
// where the processor can, thirty-two: both must find the same run.
PlainRun run_in(const Case& c, std::size_t longest_line = 32766) {
  std::optional<PlainRun> found;
  for (const bool wide : {false, host::has_wide_vector_unit()}) {
    std::array<std::uint64_t, 1024> special{}, places{}, line_ends{};
    mark_block(c.bytes.data(), c.bytes.size(), marker_pairs(), c.lf_ends_lines, special, places,
               line_ends, wide);
    const PlainRun run =
        find_plain_run(special, places, line_ends,
                       {c.start, c.bytes.size(), c.most, longest_line, c.lf_ends_lines});
    // Empty in the first round, so only the second compares. Without a wide unit both rounds mark
    // sixteen bytes at a time.
    if (found) {
      EXPECT_EQ(run.lines, found->lines) << "marked thirty-two bytes at a time";
      EXPECT_EQ(run.end, found->end) << "marked thirty-two bytes at a time";
    }
    found = run;
  }
  return *found;
}

TEST(PlainRuns, EndWhereALineIsNotPlainOrNotWhole) {
  const std::string line = "2026-11-01 00:00:01.377 system: disk check ok\r\n";  // 47 bytes
  const std::string many = [&] {
    std::string lines;
    for (int n = 0; n < 40; ++n) lines += line;
    return lines;
  }();
  // A line that stops the run is left out entirely: in "up to a lone LF in DOS text" the run is
  // "ab" and its CR LF, 1 line ending at 4. With `most` at 7 it ends at 7 * 47 = 329, though more
  // plain lines follow.
  const Case cases[] = {
      {"every line plain", many, 0, 100, false, 40, many.size()},
      {"from a later line", many, 47, 100, false, 39, many.size()},
      {"at most `most` lines", many, 0, 7, false, 7, 7 * 47},
      {"up to a marker pair", many + "a x ON-LINE\r\n" + many, 0, 100, false, 40, many.size()},
      {"a pair in either case", many + "a Off-line\r\n", 0, 100, false, 40, many.size()},
      {"the other pair", "ab\r\np1234d\r\ncd\r\n", 0, 100, false, 1, 4},
      {"up to a lone LF in DOS text", "ab\r\ncd\nef\r\ngh\r\n", 0, 100, false, 1, 4},
      {"up to a CR without its LF", "ab\r\ncd\ref\r\n", 0, 100, false, 1, 4},
      {"up to a NUL", "ab\r\nc\0d\r\n", 0, 100, false, 1, 4},
      {"up to a Ctrl-Z",
       "ab\r\ncd\r\n\x1a"
       "ef\r\n",
       0, 100, false, 2, 8},
      {"a line without its end", "ab\r\ncd", 0, 100, false, 1, 4},
      {"a CR at the last byte", "ab\r\ncd\r", 0, 100, false, 1, 4},
      {"an empty line", "\r\n\r\nab\r\n", 0, 100, false, 3, 8},
      {"nothing when the first line stops", "x ON-LINE\r\nab\r\n", 0, 100, false, 0, 0},
      {"Unix text: LF lines", "ab\ncd\nef\n", 0, 100, true, 3, 9},
      {"Unix text: up to a CR LF", "ab\ncd\r\nef\n", 0, 100, true, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlainRun run = run_in(c);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.end, c.end);
  }
}

TEST(PlainRuns, ALineEndAcrossTwoWordsOfTheMarks) {
  // The CR is byte 63, its LF byte 64: the LF does not stop the run.
  for (const std::size_t length : {61u, 62u, 63u, 64u}) {
    SCOPED_TRACE(length);
    const std::string bytes = std::string(length, 'a') + "\r\n" + "bc\r\n" + std::string(90, 'd');
    const PlainRun run = run_in({"", bytes, 0, 100, false, 0, 0});
    EXPECT_EQ(run.lines, 2u);
    // The first line takes length + 2 bytes and "bc" with its CR LF 4 more; the 90 letters after
    // them have no line end and are not counted.
    EXPECT_EQ(run.end, length + 6);
  }
}

TEST(PlainRuns, ALineOverTheLongestEndsTheRunBeforeIt) {
  const std::string bytes = "ab\r\n" + std::string(300, 'x') + "\r\ncd\r\n";
  // The limit counts a line's bytes without its CR LF: 300 letters pass at 300, while at 299 the
  // run stops at 4, where that line starts, and does not skip ahead to "cd".
  EXPECT_EQ(run_in({"", bytes, 0, 100, false, 0, 0}, 300).lines, 3u);
  const PlainRun run = run_in({"", bytes, 0, 100, false, 0, 0}, 299);
  EXPECT_EQ(run.lines, 1u);
  EXPECT_EQ(run.end, 4u);
}

}  // namespace
}  // namespace kelpix::files
