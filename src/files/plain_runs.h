// Runs of plain lines, found in the marks of a block: from a line's start,
// the whole lines that follow when each ends as a written line ends
// (written_line_end_at in line_end_rule.h), holds no other special byte and
// no marker pair, and
// is not too long. Such lines need no look at their bytes: the scan counts
// them, and a block keeps them as they stand. The marks are read a word (64
// bytes) at a time: the lines that end in a word are counted with one
// popcount up to the first byte that stops the run, so a run costs a few
// operations per word instead of a search per line.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "files/line_end_rule.h"
#include "host/vector_unit.h"

namespace kelpix::files {

struct PlainRunLimits {
  std::size_t start = 0;  // where a line starts
  std::size_t fill = 0;   // the bytes marked end here
  std::size_t most = 0;   // lines at most
  std::size_t longest_line = 0;
  bool lf_ends_lines = false;
};

struct PlainRun {
  std::size_t end = 0;  // where the line after the run starts
  std::size_t lines = 0;
};

// `special`, `places` and `line_ends` as mark_block leaves them: the special
// bytes, where the marker pairs stand, and where lines end.
template <std::size_t Words>
PlainRun find_plain_run(const std::array<std::uint64_t, Words>& special,
                        const std::array<std::uint64_t, Words>& places,
                        const std::array<std::uint64_t, Words>& line_ends,
                        const PlainRunLimits& limits) {
  const std::size_t line_end_size = written_line_end_size(limits.lf_ends_lines);
  const std::size_t words_used = (limits.fill + 63) / 64;
  PlainRun run{limits.start, 0};
  if (limits.most == 0) return run;
  // The LF of a CR LF whose CR ends the word before.
  std::uint64_t carried_lf = 0;
  std::uint64_t from = ~std::uint64_t{0} << (limits.start % 64);
  for (std::size_t word = limits.start / 64; word < words_used; ++word, from = ~std::uint64_t{0}) {
    std::uint64_t ends = line_ends[word] & from;
    // The bytes of the line ends themselves are special and do not stop it.
    const std::uint64_t line_end_bytes =
        limits.lf_ends_lines ? ends : ends | ends << 1 | carried_lf;
    carried_lf = limits.lf_ends_lines ? 0 : ends >> 63;
    const std::uint64_t stops = (special[word] | places[word]) & ~line_end_bytes & from;
    // Only the lines that end before the first stop are whole and plain.
    if (stops != 0) ends &= (stops & (~stops + 1)) - 1;
    if (ends != 0) {
      // Lines end less than 64 bytes apart within the word: only the first
      // line ending in it can be too long.
      const std::size_t word_start = word * 64;
      const std::size_t first_end = word_start + static_cast<std::size_t>(std::countr_zero(ends));
      if (first_end - run.end > limits.longest_line) break;
      std::size_t ending = static_cast<std::size_t>(host::count_ones(ends));
      if (run.lines + ending > limits.most) {
        ending = limits.most - run.lines;
        std::uint64_t left = ends;
        for (std::size_t taken = 0; taken < ending; ++taken) left &= left - 1;
        ends &= ~left;
      }
      run.lines += ending;
      run.end = word_start + 63 - static_cast<std::size_t>(std::countl_zero(ends)) + line_end_size;
      if (run.lines == limits.most) break;
    }
    if (stops != 0) break;
  }
  return run;
}

}  // namespace kelpix::files
