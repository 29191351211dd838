// Every quick way of finding lines against the plain reading of the
// line-end rule, on one table of cases, in DOS and in Unix text: the marks
// of a block (sixteen and thirty-two bytes at a time), its line table, the
// runs of plain lines found in the marks, and the file table's lines taken
// whole or together from the blocks a disk lends or the buffer it fills.
#include "files/line_end_rule.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "files/block_mark_pass.h"
#include "files/file_table.h"
#include "files/line_table.h"
#include "files/plain_runs.h"
#include "host/vector_unit.h"
#include "support/file_table_fixture.h"
#include "support/kept_lines.h"
#include "support/marker_pairs.h"
#include "support/one_file_disk.h"
#include "support/plain_line_reader.h"

namespace kelpix::files {
namespace {

using testing::Lending;
using testing::marker_pairs;

struct Case {
  const char* name;
  std::string bytes;
};

std::vector<Case> cases() {
  const std::string longest(kLongestLine, 'x');
  return {
      {"nothing", ""},
      {"one line", "ab\r\n"},
      {"empty lines", "\r\n\r\n\n\n"},
      {"a line without its end", "ab\r\ncd"},
      {"a CR at the last byte", "ab\r\ncd\r"},
      {"a lone CR", "ab\rcd\r\nef\r\n"},
      {"a lone LF", "ab\ncd\r\nef\r\n"},
      {"LFs then one CR", "ab\n\n\rcd\r\nef\r\n"},
      {"LFs then a CR LF", "ab\n\n\r\ncd\r\n"},
      {"a CR before a CR LF", "ab\r\r\ncd\r\n"},
      {"an LF CR LF", "ab\n\r\ncd\r\n"},
      {"a NUL in a line", std::string("a\0b\r\ncd\r\n", 9)},
      {"a NUL before the line end", std::string("ab\0\r\ncd\r\n", 9)},
      {"a Ctrl-Z ends the text",
       "ab\r\ncd\x1a"
       "ef\r\n"},
      {"a Ctrl-Z first",
       "\x1a"
       "ab\r\n"},
      {"a CR LF across two words", std::string(63, 'a') + "\r\n" + std::string(10, 'b') + "\r\n"},
      {"an LF first in a word", std::string(63, 'a') + "\n" + std::string(10, 'b') + "\n"},
      {"a line from a word's first byte", std::string(62, 'a') + "\r\nab\r\n"},
      {"the longest line", longest + "\r\nab\r\n"},
      {"one byte longer", longest + "x\r\nab\r\n"},
      {"markers among plain lines", "2026-11-01 00:00:01 disk ok\r\nx ON-LINE\r\ny posted\r\n" +
                                        std::string(200, 'z') + "\r\nP    D\r\n-l\r\n"},
      {"many plain lines",
       [] {
         std::string lines;
         for (int n = 0; n < 300; ++n) lines += "2026-11-01 00:00:01.377 system: ok\r\n";
         return lines + "last\n";
       }()},
  };
}

// A line as the plain reading gives it: where it starts, its text, where
// the next one starts.
struct PlainLine {
  std::size_t start;
  std::string text;
  std::size_t next;
};

// The lines of `bytes` read plainly, up to the first that fails.
std::vector<PlainLine> plain_lines(const std::string& bytes, bool lf_ends_lines) {
  testing::PlainLineReader reader(bytes, false, lf_ends_lines);
  std::vector<PlainLine> lines;
  while (true) {
    const std::size_t start = reader.position();
    auto [error, text] = reader.read_line();
    if (error != 0) break;
    lines.push_back({start, std::move(text), reader.position()});
  }
  return lines;
}

// The plain lines that `count` lines from the one at `first` taken
// together in `bytes` must be, ending at `end`.
void expect_run_is_plain(const std::vector<PlainLine>& plain, std::size_t first, std::size_t count,
                         std::string_view bytes, std::size_t end, bool lf_ends_lines) {
  ASSERT_LE(first + count, plain.size());
  std::vector<std::string> taken;
  for_each_line_of_run(bytes, [&](std::string_view line) { taken.emplace_back(line); });
  ASSERT_EQ(taken.size(), count);
  for (std::size_t k = 0; k < count; ++k) {
    EXPECT_EQ(taken[k], plain[first + k].text) << "line " << first + k;
    EXPECT_EQ(plain[first + k].text + std::string(written_line_end(lf_ends_lines)),
              bytes.substr(plain[first + k].start - plain[first].start,
                           plain[first + k].next - plain[first + k].start))
        << "line " << first + k << " as it would be written";
  }
  if (count != 0) {
    EXPECT_EQ(end, plain[first + count - 1].next);
  }
}

struct Marks {
  static constexpr std::size_t kWords = 1024;  // 64 KiB of bytes
  std::array<std::uint64_t, kWords> special;
  std::array<std::uint64_t, kWords> places;
  std::array<std::uint64_t, kWords> line_ends;
};

bool bit(const std::array<std::uint64_t, Marks::kWords>& words, std::size_t place) {
  return ((words[place / 64] >> (place % 64)) & 1u) != 0;
}

void expect_marks_and_tables_keep_to_the_rule(const std::string& bytes, bool lf_ends_lines,
                                              bool wide) {
  const auto marks = std::make_unique<Marks>();
  marks->special.fill(~std::uint64_t{0});
  marks->places.fill(~std::uint64_t{0});
  marks->line_ends.fill(~std::uint64_t{0});
  mark_block(bytes.data(), bytes.size(), marker_pairs(), lf_ends_lines, marks->special,
             marks->places, marks->line_ends, wide);
  for (std::size_t place = 0; place < (bytes.size() + 63) / 64 * 64; ++place) {
    const bool inside = place < bytes.size();
    ASSERT_EQ(bit(marks->line_ends, place),
              inside && written_line_end_at(bytes.data(), place, bytes.size(), lf_ends_lines) != 0)
        << "line end at " << place;
    ASSERT_EQ(bit(marks->special, place),
              inside && is_special_byte(static_cast<unsigned char>(bytes[place]), true))
        << "special byte at " << place;
  }

  const std::vector<PlainLine> plain = plain_lines(bytes, lf_ends_lines);
  LineTable table;
  table.make(bytes.size(), marks->special, marks->places, marks->line_ends, lf_ends_lines);
  for (std::size_t first = 0; first < plain.size(); ++first) {
    const std::size_t start = plain[first].start;
    SCOPED_TRACE(::testing::Message() << "from line " << first << " at " << start);
    const PlainRun run =
        find_plain_run(marks->special, marks->places, marks->line_ends,
                       {start, bytes.size(), plain.size() + 1, kLongestLine, lf_ends_lines});
    expect_run_is_plain(plain, first, run.lines,
                        std::string_view(bytes).substr(start, run.end - start), run.end,
                        lf_ends_lines);
    const std::size_t k = table.line_at(start);
    if (k == LineTable::kNone || !table[k].whole()) continue;
    EXPECT_EQ(bytes.substr(start, table[k].end - start), plain[first].text) << "a whole line";
    EXPECT_EQ(table[k].end + table.line_end_size(), plain[first].next);
    if (const std::size_t lines = table[k].plain_run; lines != 0) {
      const std::size_t end = table[k + lines - 1].end + table.line_end_size();
      expect_run_is_plain(plain, first, lines, std::string_view(bytes).substr(start, end - start),
                          end, lf_ends_lines);
    }
  }
}

TEST(LineEndRule, BlockMarksLineTablesAndPlainRunsKeepToIt) {
  for (const Case& c : cases()) {
    for (const bool lf_ends_lines : {false, true}) {
      for (const bool wide : {false, host::has_wide_vector_unit()}) {
        SCOPED_TRACE(::testing::Message() << c.name << (lf_ends_lines ? ", Unix text" : "")
                                          << (wide ? ", 32 bytes at a time" : ""));
        expect_marks_and_tables_keep_to_the_rule(c.bytes, lf_ends_lines, wide);
      }
    }
  }
}

// How the file table is given the bytes and finds its lines.
struct Reading {
  const char* name;
  Lending lending;
  std::size_t chunk;
  LineTables line_tables;
};

constexpr Reading kReadings[] = {
    {"the buffer filled", Lending::copies, 512, LineTables::made},
    {"pieces lent", Lending::lends_pieces, 13, LineTables::made},
    {"one block lent", Lending::lends_blocks, 1 << 16, LineTables::made},
    {"blocks of 7 bytes", Lending::lends_blocks, 7, LineTables::made},
    {"one block, no line table", Lending::lends_blocks, 1 << 16, LineTables::not_made},
    {"blocks of 100 bytes, no line table", Lending::lends_blocks, 100, LineTables::not_made},
};

// Where the line just read ends in the file, and how: a resumed run ends
// its work only after a line whose end is certain.
std::string ending_of(const FileTable& table) {
  const char* kinds[] = {"certain", "may grow", "none"};
  return " ending at " + std::to_string(table.input_offset(1)) + ", " +
         kinds[static_cast<int>(table.last_line_end(1))];
}

// Every read of the file, each as its text or its error and where it ends, with the end test
// before it ("end 0"); with `takes_runs` up to three lines are taken
// together before each read, and stand as their lines without end tests.
std::vector<std::string> read_by_file_table(const std::string& bytes, bool lf_ends_lines,
                                            const Reading& reading, bool takes_runs,
                                            std::uint64_t start = 0) {
  testing::OneFileDisk disk(bytes, reading.chunk, reading.lending);
  RecordingScreen screen;
  FileTable table(disk, screen, lf_ends_lines ? LineEnds::unix_text : LineEnds::dos_text, nullptr,
                  reading.line_tables);
  testing::KeptLines kept;
  table.open("I", 1, "LOG.TXT");
  if (start > 0) table.seek_input(1, start);
  table.look_for_probe_pairs(1, marker_pairs());
  std::vector<std::string> seen;
  std::vector<std::string> read_one_by_one;
  for (int round = 0; round < 100000; ++round) {
    if (takes_runs) {
      std::uint64_t place = table.input_offset(1);
      const LineRun run = table.take_plain_lines(1, 3, kept);
      std::size_t lines = 0;
      for (std::string_view rest = run.bytes(); !rest.empty(); ++lines) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        place += lf + 1;
        seen.push_back("line " + std::string(line) + " ending at " + std::to_string(place) +
                       ", certain");
        rest.remove_prefix(lf + 1);
      }
      EXPECT_EQ(lines, run.lines);
      if (run.lines > 0) {
        EXPECT_EQ(table.input_offset(1), place);
        EXPECT_EQ(table.last_line_end(1), LineEndSeen::certain);
      }
    }
    seen.push_back("end " + std::to_string(table.end_test(1)));
    std::string line;
    const int error = error_of([&] {
      const LineRead read = table.read_line_lent(1, kept);
      kept.keep(read);
      line.assign(read.text());
    });
    seen.push_back((error == 0 ? "line " + line : "error " + std::to_string(error)) +
                   (error == runtime::kInputPastEnd ? "" : ending_of(table)));
    if (error == 0) read_one_by_one.push_back(line);
    if (error == runtime::kInputPastEnd) break;
  }
  EXPECT_EQ(kept.texts(), read_one_by_one) << "lent lines kept whole after their blocks went";
  return seen;
}

// From `start` on, which a resumed run seeks to; the places are the file's.
std::vector<std::string> read_plainly(const std::string& bytes, bool lf_ends_lines,
                                      std::size_t start = 0) {
  testing::PlainLineReader reader(std::string_view(bytes).substr(start), false, lf_ends_lines);
  std::vector<std::string> seen;
  while (true) {
    seen.push_back("end " + std::to_string(reader.end_test()));
    const auto [error, line] = reader.read_line();
    seen.push_back((error == 0 ? "line " + line : "error " + std::to_string(error)) +
                   (error == runtime::kInputPastEnd
                        ? ""
                        : " ending at " + std::to_string(start + reader.position()) + ", " +
                              reader.last_line_end()));
    if (error == runtime::kInputPastEnd) break;
  }
  return seen;
}

std::vector<std::string> without_end_tests(std::vector<std::string> seen) {
  std::erase_if(seen, [](const std::string& entry) { return entry.starts_with("end "); });
  return seen;
}

TEST(LineEndRule, FileTableLinesKeepToItHoweverTheBytesCome) {
  for (const Case& c : cases()) {
    for (const bool lf_ends_lines : {false, true}) {
      const std::vector<std::string> plain = read_plainly(c.bytes, lf_ends_lines);
      for (const Reading& reading : kReadings) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << (lf_ends_lines ? ", Unix text, " : ", ") << reading.name);
        EXPECT_EQ(read_by_file_table(c.bytes, lf_ends_lines, reading, false), plain);
        EXPECT_EQ(without_end_tests(read_by_file_table(c.bytes, lf_ends_lines, reading, true)),
                  without_end_tests(plain))
            << "lines taken together";
      }
    }
  }
}

// A resumed run seeks the log to where the last run ended its work, the
// start of a line, and reads on from there as a run from the start would.
TEST(LineEndRule, AFileSoughtToALineReadsOnAsFromTheStart) {
  for (const Case& c : cases()) {
    for (const bool lf_ends_lines : {false, true}) {
      testing::PlainLineReader starts(c.bytes, false, lf_ends_lines);
      std::vector<std::size_t> line_starts;
      while (starts.read_line().first == 0) line_starts.push_back(starts.position());
      for (const std::size_t start : line_starts) {
        const std::vector<std::string> plain = read_plainly(c.bytes, lf_ends_lines, start);
        for (const Reading& reading : kReadings) {
          SCOPED_TRACE(::testing::Message() << c.name << (lf_ends_lines ? ", Unix text, " : ", ")
                                            << reading.name << ", from " << start);
          EXPECT_EQ(read_by_file_table(c.bytes, lf_ends_lines, reading, false, start), plain);
          EXPECT_EQ(
              without_end_tests(read_by_file_table(c.bytes, lf_ends_lines, reading, true, start)),
              without_end_tests(plain))
              << "lines taken together";
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelpix::files
