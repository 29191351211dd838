// The lines of a marked block, one entry per written line end (a line end
// that written_line_end_at finds, in line_end_rule.h), made where
// the block is marked (on the disk's thread when it reads ahead). The scan
// then takes a line, or a run of plain lines, from one entry instead of
// walking three arrays of marks and touching the line's first byte: on the
// scan's thread every line of memory touched first is a wait for the core
// that marked it, and the entries are a tenth of the marks.
//
// The table is only a faster answer for lines that start where a line end
// of the block is followed (or at its first byte): take_whole_line and
// find_plain_run give the same answer from the marks for every such start,
// and any other position is answered from the marks as before.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "files/line_end_rule.h"

namespace kelpix::files {

// A text holds at most 32,767 bytes: a line longer than this fails when its
// end is read, and is never taken whole.
inline constexpr std::size_t kLongestLine = 32766;

// No byte-sized member: a store of one may alias anything, and the table's
// making would reload its own state after every entry.
struct LineEntry {
  // Where the line's end (its CR, or in Unix text its LF) stands.
  std::uint32_t end;
  // The plain lines from this one on (see plain_runs.h), at most kMostRun.
  std::uint16_t plain_run;
  std::uint16_t flags;

  // No special byte before its end (so it does not start with a Ctrl-Z),
  // and not too long.
  static constexpr std::uint16_t kWhole = 1;
  // A marker pair stands on it.
  static constexpr std::uint16_t kMayHoldPair = 2;
  static constexpr std::uint16_t kMostRun = 0xFFFF;

  bool whole() const { return (flags & kWhole) != 0; }
  bool may_hold_pair() const { return (flags & kMayHoldPair) != 0; }
};

class LineTable {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Makes the table from the marks of `size` bytes as mark_block leaves
  // them. Without memory for the entries the table stays empty, and knows
  // no line.
  template <std::size_t Words>
  void make(std::size_t size, const std::array<std::uint64_t, Words>& special,
            const std::array<std::uint64_t, Words>& places,
            const std::array<std::uint64_t, Words>& line_ends, bool lf_ends_lines) {
    forget();
    line_end_size_ = written_line_end_size(lf_ends_lines);
    // At most one line end in every line_end_size bytes.
    const std::size_t most = size / line_end_size_ + 1;
    if (capacity_ < most) {
      entries_.reset();
      capacity_ = 0;
      try {
        entries_ = std::make_unique_for_overwrite<LineEntry[]>(most);
      } catch (const std::bad_alloc&) {
        return;
      }
      capacity_ = most;
    }
    count_ =
        add_entries(entries_.get(), (size + 63) / 64, special, places, line_ends, lf_ends_lines);
    // The runs, from the last line back; without a branch on each line's
    // kind, which no predictor guesses.
    std::uint32_t run = 0;
    for (std::size_t k = count_; k-- > 0;) {
      LineEntry& entry = entries_[k];
      const auto plain = static_cast<std::uint32_t>(entry.flags == LineEntry::kWhole);
      run = std::min<std::uint32_t>((run + 1) * plain, LineEntry::kMostRun);
      entry.plain_run = static_cast<std::uint16_t>(run);
    }
  }
  void forget() {
    count_ = 0;
    next_ = 0;
  }

  // The entry of the line that starts at `position`; kNone when no line of
  // the table starts there. The entry after the one taken last is looked at
  // first: that is where the scan goes on.
  std::size_t line_at(std::size_t position) const {
    if (next_ < count_ && start_of(next_) == position) return next_;
    const LineEntry* const first = entries_.get();
    const LineEntry* const after =
        std::lower_bound(first, first + count_, position,
                         [](const LineEntry& entry, std::size_t at) { return entry.end < at; });
    if (after == first + count_) return kNone;
    const auto k = static_cast<std::size_t>(after - first);
    return start_of(k) == position ? k : kNone;
  }
  // The lines up to entry `k` are taken; the next one starts after it.
  void taken_up_to(std::size_t k) const { next_ = k + 1; }

  const LineEntry& operator[](std::size_t k) const { return entries_[k]; }
  std::size_t start_of(std::size_t k) const {
    return k == 0 ? 0 : entries_[k - 1].end + line_end_size_;
  }
  std::size_t line_end_size() const { return line_end_size_; }

 private:
  // The entries of the line ends in `words` words of marks, into `out`;
  // returns how many. Each line's bytes are tested a word at a time: the
  // part of it in the word, and whether the words before held a special
  // byte (other than a line end's) or a pair.
  template <std::size_t Words>
  static std::size_t add_entries(LineEntry* out, std::size_t words,
                                 const std::array<std::uint64_t, Words>& special,
                                 const std::array<std::uint64_t, Words>& places,
                                 const std::array<std::uint64_t, Words>& line_ends,
                                 bool lf_ends_lines) {
    const std::size_t line_end_size = written_line_end_size(lf_ends_lines);
    std::size_t count = 0;
    std::size_t start = 0;  // where the line now read starts
    bool stop_before = false;
    bool pair_before = false;
    std::uint64_t carried_lf = 0;  // the LF of a CR LF whose CR ends the word before
    for (std::size_t word = 0; word < words; ++word) {
      std::uint64_t ends = line_ends[word];
      const std::uint64_t line_end_bytes = lf_ends_lines ? ends : ends | ends << 1 | carried_lf;
      carried_lf = lf_ends_lines ? 0 : ends >> 63;
      const std::uint64_t stops = special[word] & ~line_end_bytes;
      const std::uint64_t pairs = places[word];
      const std::size_t base = word * 64;
      // The word's bytes from the line's start on (a line starts at most
      // one line end's size into the word after its end).
      const auto from_start = [&] {
        return start <= base ? ~std::uint64_t{0} : ~std::uint64_t{0} << (start - base);
      };
      // Mostly a word holds no byte but its lines' ends and no pair, and
      // its lines are whole and hold none; only the first can be too long.
      if ((stops | pairs) == 0 && !stop_before && !pair_before && ends != 0) {
        const auto first = static_cast<std::size_t>(std::countr_zero(ends));
        if (base + first - start <= kLongestLine) {
          for (; ends != 0; ends &= ends - 1) {
            const auto end = static_cast<std::uint32_t>(base + std::countr_zero(ends));
            out[count++] = {end, 0, LineEntry::kWhole};
          }
          start = out[count - 1].end + line_end_size;
          continue;
        }
      }
      for (; ends != 0; ends &= ends - 1) {
        const auto bit = static_cast<unsigned>(std::countr_zero(ends));
        const std::uint64_t line = ((std::uint64_t{1} << bit) - 1) & from_start();
        const std::size_t end = base + bit;
        const bool whole = !stop_before && (stops & line) == 0 && end - start <= kLongestLine;
        const bool paired = pair_before || (pairs & line) != 0;
        out[count++] = {static_cast<std::uint32_t>(end), 0,
                        static_cast<std::uint16_t>((whole ? LineEntry::kWhole : 0) |
                                                   (paired ? LineEntry::kMayHoldPair : 0))};
        start = end + line_end_size;
        stop_before = false;
        pair_before = false;
      }
      // What the line that goes on into the next word holds in this one.
      if (start < base + 64) {
        const std::uint64_t rest = from_start();
        stop_before = stop_before || (stops & rest) != 0;
        pair_before = pair_before || (pairs & rest) != 0;
      }
    }
    return count;
  }

  std::unique_ptr<LineEntry[]> entries_;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
  std::size_t line_end_size_ = written_line_end_size(false);
  // The entry after the one taken last.
  mutable std::size_t next_ = 0;
};

}  // namespace kelpix::files
