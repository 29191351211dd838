// The marks of the bytes a file lends at a refill, one bit per byte: its
// special bytes, where the markers' pairs stand, and where lines end as
// written lines end. A block is marked once, in one pass, as it comes; the
// line functions then find lines and runs of plain lines with bit scans.
//
// A disk that reads the next block ahead has it marked there too, beside
// the run (io::BlockPreparation): the marks of that block are made in a
// second set, and swapped in when the block is lent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "files/block_mark_pass.h"
#include "files/line_table.h"
#include "files/special_byte_scan.h"
#include "host/disk.h"
#include "io/block_preparation.h"

namespace kelpix::files {

// A disk that reads in blocks of its own lends up to a whole block at
// once, so the bytes are marked once per block and a line is found in them
// with a bit scan and handed on as a view (see lent_lines.h).
inline constexpr std::size_t kLentBytes = host::kLargestLentBlock;
// The bytes are marked in whole 64-bit words.
static_assert(kLentBytes % 64 == 0);

struct BlockMarks {
  static constexpr std::size_t kWords = kLentBytes / 64;
  std::array<std::uint64_t, kWords> special{};
  std::array<std::uint64_t, kWords> probe_pair_places{};
  std::array<std::uint64_t, kWords> line_ends{};
  // Made from the marks once the pairs are given.
  LineTable lines;
};

// How a file's blocks are marked. Until the pairs are given only the
// special bytes are.
struct MarkSettings {
  bool lf_ends_lines = false;
  bool wide_vectors = false;
  bool tables_lines = true;
  bool marks_probe_pairs = false;
  ProbePairs probe_pairs;

  friend bool operator==(const MarkSettings&, const MarkSettings&) = default;
};

inline void mark_bytes(const char* bytes, std::size_t size, const MarkSettings& settings,
                       BlockMarks& marks) {
  if (!settings.marks_probe_pairs) {
    mark_special_bytes(bytes, size, true, marks.special);
  } else {
    mark_block(bytes, size, settings.probe_pairs, settings.lf_ends_lines, marks.special,
               marks.probe_pair_places, marks.line_ends, settings.wide_vectors);
  }
  // The table needs the line ends and the pairs' places.
  if (settings.marks_probe_pairs && settings.tables_lines) {
    marks.lines.make(size, marks.special, marks.probe_pair_places, marks.line_ends,
                     settings.lf_ends_lines);
  } else {
    marks.lines.forget();
  }
}

// The marks of one input file: those of the bytes lent now, and, while the
// disk reads ahead, those it makes of the next block on its own thread.
class BlockMarking final : public io::BlockPreparation {
 public:
  // std::bad_alloc when there is no memory for the marks.
  explicit BlockMarking(const MarkSettings& settings)
      : settings_(settings), marks_(std::make_unique<BlockMarks>()) {}

  const BlockMarks& marks() const { return *marks_; }
  const MarkSettings& settings() const { return settings_; }

  // The bytes lent now are marked, unless they came marked already.
  void mark_lent(const char* bytes, std::size_t size) {
    if (std::exchange(lent_marked_, false) && bytes == lent_block_.data() &&
        size == lent_block_.size()) {
      return;
    }
    mark_bytes(bytes, size, settings_, *marks_);
  }
  // The pairs are given: the bytes lent now are marked again with them.
  void mark_probe_pairs(const ProbePairs& pairs, const char* bytes, std::size_t size) {
    settings_.marks_probe_pairs = true;
    settings_.probe_pairs = pairs;
    mark_bytes(bytes, size, settings_, *marks_);
  }

  // Whether the marks of a block read ahead can be made: false when there
  // is no memory for a second set.
  bool takes_blocks_read_ahead() {
    if (ahead_) return true;
    try {
      ahead_ = std::make_unique<BlockMarks>();
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // On the disk's thread: with the settings taken when the block before it
  // was lent, into the second set.
  void prepare_ahead(std::span<const char> block) override {
    mark_bytes(block.data(), block.size(), ahead_settings_, *ahead_);
    ahead_block_ = block;
  }
  // The marks of a block prepared with the settings of now are swapped in
  // before the disk reads ahead again; any other block is marked as it is
  // lent. The next block is marked with the settings of now.
  void block_lent(bool prepared) override {
    lent_marked_ = prepared && ahead_ && ahead_settings_ == settings_;
    if (lent_marked_) {
      std::swap(marks_, ahead_);
      lent_block_ = ahead_block_;
    }
    ahead_settings_ = settings_;
  }

 private:
  MarkSettings settings_;
  std::unique_ptr<BlockMarks> marks_;
  // The lent bytes' marks were made ahead, for these bytes.
  bool lent_marked_ = false;
  std::span<const char> lent_block_;
  std::unique_ptr<BlockMarks> ahead_;
  MarkSettings ahead_settings_;
  std::span<const char> ahead_block_;
};

}  // namespace kelpix::files
