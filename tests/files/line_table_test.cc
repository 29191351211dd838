/*
 * Checks the line table made from a block's marks against a plain reading of the same bytes.
 * mark_block fills the marks, LineTable::make builds its entries from them, and lines_of finds the
 * expected lines without the marks; expect_table_of then compares the two for every line and every
 * other place. One test feeds it random blocks, the other hand-made edge cases.
 */
#include "files/line_table.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "files/block_mark_pass.h"
#include "files/special_byte_scan.h"
#include "host/vector_unit.h"
#include "support/marker_pairs.h"

namespace kelpix::files {
namespace {

using testing::marker_pairs;

constexpr std::size_t kWords = 1024;  // 64 KiB of marks

// What the table must say of every line, worked out from the bytes alone.
struct Line {
  std::size_t start = 0;
  // Offset of the CR or LF that ends the line, so end - start is the length without the line end.
  std::size_t end = 0;
  // Within kLongestLine and with no special byte before its end. In Unix text the CR of a CR LF
  // counts as one, so that line is not whole.
  bool whole = false;
  bool paired = false;
};

std::vector<Line> lines_of(const std::string& bytes, bool lf_ends_lines) {
  const ProbePairs pairs = marker_pairs();
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool line_end = lf_ends_lines
                              ? bytes[i] == '\n'
                              : bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    if (!line_end) continue;
    Line line{start, i, i - start <= kLongestLine, false};
    for (std::size_t at = start; at < i; ++at) {
      if (is_special_byte(static_cast<unsigned char>(bytes[at]), true)) line.whole = false;
      for (std::size_t k = 0; k < pairs.count; ++k) {
        // The second byte may lie past this line's end but must be inside the block, so the bound
        // is tested before pair_at looks at it.
        if (at + pairs.pairs[k].distance < bytes.size() &&
            probe_pair_detail::pair_at(bytes.data(), at, pairs.pairs[k])) {
          line.paired = true;
        }
      }
    }
    lines.push_back(line);
    start = i + (lf_ends_lines ? 1 : 2);
  }
  return lines;
}

void expect_table_of(const std::string& bytes, bool lf_ends_lines, bool wide) {
  std::array<std::uint64_t, kWords> special{}, places{}, line_ends{};
  mark_block(bytes.data(), bytes.size(), marker_pairs(), lf_ends_lines, special, places, line_ends,
             wide);
  LineTable table;
  table.make(bytes.size(), special, places, line_ends, lf_ends_lines);
  const std::vector<Line> lines = lines_of(bytes, lf_ends_lines);
  std::vector<std::size_t> entry_at(bytes.size() + 1, LineTable::kNone);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Line& line = lines[k];
    // Fatal on a mismatch, because the checks below read entry k, which a table that missed a line
    // may not have.
    ASSERT_EQ(table.line_at(line.start), k) << "the line from " << line.start;
    EXPECT_EQ(table.start_of(k), line.start);
    EXPECT_EQ(table[k].end, line.end) << "line " << k;
    EXPECT_EQ(table[k].whole(), line.whole) << "line " << k << " from " << line.start;
    EXPECT_EQ(table[k].may_hold_pair(), line.paired) << "line " << k << " from " << line.start;
    // Counts the plain lines from k on, k included: for plain, plain, paired, plain the runs are
    // 2, 1, 0, 1. The expected value is capped at kMostRun.
    std::size_t run = 0;
    while (k + run < lines.size() && lines[k + run].whole && !lines[k + run].paired) ++run;
    EXPECT_EQ(table[k].plain_run, std::min<std::size_t>(run, LineEntry::kMostRun)) << "line " << k;
    entry_at[line.start] = k;
  }
  // Every other place is one the table knows no line at.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (entry_at[at] == LineTable::kNone) {
      EXPECT_EQ(table.line_at(at), LineTable::kNone) << "at " << at;
    }
  }
}

// Random blocks of the bytes that matter (line ends, lone CRs and LFs, NULs,
// Ctrl-Z, the pairs' letters) between runs of plain letters, so lines end
// anywhere in a word, across words, and next to each other.
std::string random_block(std::mt19937& random, std::size_t size) {
  // CR LF fills three of the twelve slots, so lines end often. The NUL is built by length because
  // a "\0" literal would convert to an empty string.
  static const std::string pieces[] = {
      "\r\n", "\r\n", "\r\n", "\r",     "\n",      std::string(1, '\0'),
      "\x1a", "-L",   "-l",   "PxxxxD", "ON-LINE", "POSTED"};
  std::string bytes;
  std::uniform_int_distribution<int> plain(0, 90);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  while (bytes.size() < size) {
    bytes.append(static_cast<std::size_t>(plain(random)), 'a');
    bytes += pieces[piece(random)];
  }
  // The cut can fall inside the last piece, leaving a CR without its LF or half a pair at the
  // block's end.
  bytes.resize(size);
  return bytes;
}

TEST(LineTable, SaysOfEveryLineWhatItsBytesSay) {
  std::mt19937 random(7);
  for (const bool lf_ends_lines : {false, true}) {
    for (const bool wide : {false, host::has_wide_vector_unit()}) {
      for (int block = 0; block < 40; ++block) {
        std::uniform_int_distribution<std::size_t> size(1, 6000);
        const std::string bytes = random_block(random, size(random));
        SCOPED_TRACE(::testing::Message() << (lf_ends_lines ? "Unix" : "DOS") << " text, block "
                                          << block << (wide ? ", marked 32 bytes at a time" : ""));
        expect_table_of(bytes, lf_ends_lines, wide);
        // A failed ASSERT returns only from expect_table_of, so without this the loops would go on
        // through the remaining blocks.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(LineTable, EdgesOfTheBlockAndOfTheLongestLine) {
  const std::string longest(kLongestLine, 'x');
  // Marks hold 64 places a word: after 63 letters the CR is bit 63 of the first word and its LF
  // bit 0 of the second; after 62 the next line starts at place 64.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty lines only", "\r\n\r\n\r\n"},
      {"a CR LF across two words", std::string(63, 'a') + "\r\n" + std::string(10, 'b') + "\r\n"},
      {"a line starting on a word's first byte", std::string(62, 'a') + "\r\nab\r\n"},
      {"a CR at the last byte", "ab\r\ncd\r"},
      {"a line without its end", "ab\r\ncd"},
      {"a line starting with Ctrl-Z",
       "ab\r\n\x1a"
       "cd\r\nef\r\n"},
      {"the longest line taken whole", longest + "\r\nab\r\n"},
      {"one byte more is not", longest + "x\r\nab\r\n"},
      {"a pair across a line end", "abcP\r\nD\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    if (bytes.size() > kWords * 64) bytes.resize(kWords * 64);
    for (const bool lf_ends_lines : {false, true}) expect_table_of(bytes, lf_ends_lines, false);
  }
}

}  // namespace
}  // namespace kelpix::files
