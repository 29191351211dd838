// The search for markers in a line whose letters a to z count as capitals:
// the same answers as searching the line's upper-cased copy for each marker,
// without making the copy.
//
// Where the processor has SSE2, each marker is looked for through two of its
// bytes, a pair that is rare in text where it has one ("-L" in "ON-LINE"),
// its first and last byte otherwise. Sixteen places of the line are tested
// at once against each pair; markers with the same pair ("ON-LINE" and
// "OFF-LINE") share the test, and only the few places that pass are checked
// exactly. A line so costs a few steps rather than one per byte and marker.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/block_mark_pass.h"
#include "host/vector_unit.h"
#include "runtime/text.h"

namespace kelpix::app {

namespace marker_detail {

// runtime::upper_case_letter as a table, for the exact check's inner loop.
inline constexpr std::array<unsigned char, 256> kRaised = [] {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<unsigned char>(runtime::upper_case_letter(static_cast<char>(byte)));
  }
  return table;
}();

// A byte with bit 5 cleared, as the pair tests compare it.
inline unsigned char folded(char byte) {
  return static_cast<unsigned char>(static_cast<unsigned char>(byte) & ~0x20u);
}

inline unsigned char raised(char byte) { return kRaised[static_cast<unsigned char>(byte)]; }

// Whether the marker stands at `text`, which has room for it.
inline bool matches_at(const std::string& marker, const char* text) {
  for (std::size_t index = 0; index < marker.size(); ++index) {
    if (raised(text[index]) != static_cast<unsigned char>(marker[index])) return false;
  }
  return true;
}

bool holds_small_letter(const std::string& marker);

// The places of the two bytes a marker of two bytes or more is looked for
// by, at most 15 apart: a byte that is not a letter or digit and the one
// after it, where the marker has such a byte before its last, as those are
// rare in text; its first and last otherwise (or its sixteenth, in a longer
// marker).
std::pair<std::size_t, std::size_t> probe_places(const std::string& marker);

}  // namespace marker_detail

// N markers; marker k answers in bit k.
template <std::size_t N>
class MarkerSearch {
 public:
  static_assert(N >= 1 && N <= 8);

  explicit MarkerSearch(std::array<std::string, N> markers) : markers_(std::move(markers)) {
#if KELPIX_SSE2
    for (std::size_t k = 0; k < N; ++k) {
      const std::string& marker = markers_[k];
      // A marker of one byte is left to the search one place at a time, and
      // so is one with a small letter, which is never found in an
      // upper-cased line.
      if (marker.size() < 2 || marker_detail::holds_small_letter(marker)) continue;
      searched_ |= 1u << k;
      exact_ &= ~(1u << k);
      const auto [first, second] = marker_detail::probe_places(marker);
      const Pair pair{marker_detail::folded(marker[first]), marker_detail::folded(marker[second]),
                      second - first};
      std::size_t group = 0;
      while (group < groups_ && !(pairs_[group] == pair)) ++group;
      if (group == groups_) {
        pairs_[group] = pair;
        lanes_[group] = {_mm_set1_epi8(static_cast<char>(pair.first)),
                         _mm_set1_epi8(static_cast<char>(pair.second))};
        widest_ = std::max(widest_, pair.distance);
        ++groups_;
      }
      members_[group] |= 1u << k;
      offsets_[k] = first;
    }
#endif
  }

  // The pairs of bytes the markers are looked for by, for a pass that marks
  // where they stand (files::ProbePairs): a line on which none stands holds
  // no marker. Nothing when some marker that can be found is looked for
  // without a pair (one of a single byte, or the empty one).
  std::optional<files::ProbePairs> probe_pairs() const {
    files::ProbePairs all;
    for (const std::string& marker : markers_) {
      // A marker with a small letter is never found in a raised line.
      if (marker_detail::holds_small_letter(marker)) continue;
      if (marker.size() < 2) return std::nullopt;
      const auto [first, second] = marker_detail::probe_places(marker);
      const files::ProbePair pair{marker_detail::folded(marker[first]),
                                  marker_detail::folded(marker[second]),
                                  static_cast<std::uint8_t>(second - first)};
      const auto end = all.pairs.begin() + static_cast<std::ptrdiff_t>(all.count);
      if (std::find(all.pairs.begin(), end, pair) != end) continue;
      if (all.count == all.pairs.size()) return std::nullopt;
      all.pairs[all.count++] = pair;
    }
    return all;
  }

  // Bit k is set when runtime::find(runtime::upper_case(line), marker k) > 0.
  unsigned found_in(std::string_view line) const {
    if (line.empty()) return 0;
    unsigned found = 0;
#if KELPIX_SSE2
    if (searched_ != 0) found = search_by_pairs(line);
#endif
    return search_exactly(line, found);
  }

 private:
  static constexpr std::size_t kLanes = 16;
  // Bit 5 tells a small letter a to z from its capital.
  static constexpr unsigned char kCaseBit = 0x20;

#if KELPIX_SSE2
  // Two bytes with bit 5 cleared, `distance` places apart. The test with bit
  // 5 cleared takes letters in either case and lets a few other bytes
  // through, never loses one.
  struct Pair {
    unsigned char first = 0;
    unsigned char second = 0;
    std::size_t distance = 0;
    friend bool operator==(const Pair&, const Pair&) = default;
  };

  static __m128i folded(const char* text) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)),
                         _mm_set1_epi8(static_cast<char>(~kCaseBit)));
  }

  // The places text + 0 to text + 15 where the group's pair stands; reads
  // text[0] to text[distance + 15].
  unsigned pair_places(std::size_t group, const char* text) const {
    const __m128i first = _mm_cmpeq_epi8(folded(text), lanes_[group].first);
    const __m128i second =
        _mm_cmpeq_epi8(folded(text + pairs_[group].distance), lanes_[group].second);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)));
  }

  // The markers of a group found where its pair stands at `places`, counted
  // from `anchor` in the line; each must fit in the line.
  unsigned confirm(std::size_t group, std::string_view line, std::size_t anchor, unsigned places,
                   unsigned found) const {
    for (; places != 0; places &= places - 1) {
      const std::size_t at = anchor + static_cast<std::size_t>(std::countr_zero(places));
      for (unsigned members = members_[group] & ~found; members != 0; members &= members - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(members));
        const std::string& marker = markers_[k];
        if (at < offsets_[k] || at - offsets_[k] + marker.size() > line.size()) continue;
        if (marker_detail::matches_at(marker, line.data() + at - offsets_[k])) found |= 1u << k;
      }
    }
    return found;
  }

  // One pass: the pairs of every group at places text + 0 to text + 15,
  // which are places `anchor` on in the line. Pairs are rare, so the pass
  // costs one branch in all.
  unsigned pass(std::string_view line, const char* text, std::size_t anchor, unsigned found) const {
    std::array<unsigned, N> places{};
    unsigned any = 0;
    for (std::size_t group = 0; group < groups_; ++group) {
      places[group] = pair_places(group, text);
      any |= places[group];
    }
    if (any == 0) return found;
    for (std::size_t group = 0; group < groups_; ++group) {
      if (places[group] != 0) found = confirm(group, line, anchor, places[group], found);
    }
    return found;
  }

  // The pairs are tested sixteen places at a time while the widest fits
  // sixteen places ahead, then once more where the widest ends the line,
  // overlapping the pass before, and for each narrower pair once where it
  // ends the line. A line too short for one pass is tested in a padded copy.
  unsigned search_by_pairs(std::string_view line) const {
    const std::size_t size = line.size();
    const std::size_t span = widest_ + kLanes;
    unsigned found = 0;
    if (size < span) {
      // Pairs are at most 15 places apart, so a line that gets here is
      // shorter than 31 bytes and two passes over the copy reach all of it.
      std::array<char, 4 * kLanes> padded{};
      std::memcpy(padded.data(), line.data(), size);
      for (std::size_t anchor = 0; anchor < size; anchor += kLanes) {
        found = pass(line, padded.data() + anchor, anchor, found);
      }
      return found;
    }
    for (std::size_t anchor = 0; anchor + span <= size; anchor += kLanes) {
      found = pass(line, line.data() + anchor, anchor, found);
      if (found == searched_) return found;
    }
    found = pass(line, line.data() + size - span, size - span, found);
    for (std::size_t group = 0; group < groups_; ++group) {
      const std::size_t distance = pairs_[group].distance;
      if (distance == widest_ || (members_[group] & ~found) == 0) continue;
      const std::size_t anchor = size - distance - kLanes;
      found = confirm(group, line, anchor, pair_places(group, line.data() + anchor), found);
    }
    return found;
  }

  unsigned searched_ = 0;
  std::size_t groups_ = 0;
  std::size_t widest_ = 0;
  std::array<Pair, N> pairs_{};
  // Each group's pair of bytes in every lane.
  struct Lanes {
    __m128i first;
    __m128i second;
  };
  std::array<Lanes, N> lanes_{};
  // The markers of each group, and where in each marker its pair starts.
  std::array<unsigned, N> members_{};
  std::array<std::size_t, N> offsets_{};
#endif

  static bool exactly_in(const std::string& marker, std::string_view line) {
    for (std::size_t position = 0; position + marker.size() <= line.size(); ++position) {
      if (marker_detail::matches_at(marker, line.data() + position)) return true;
    }
    return false;
  }

  // One place at a time, for the markers the pairs do not take. A marker
  // with a small letter never matches a raised byte.
  unsigned search_exactly(std::string_view line, unsigned found) const {
    for (unsigned left = exact_; left != 0; left &= left - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(left));
      const std::string& marker = markers_[k];
      if (marker.empty() || exactly_in(marker, line)) found |= 1u << k;
    }
    return found;
  }

  std::array<std::string, N> markers_;
  // The markers searched one place at a time.
  unsigned exact_ = (1u << N) - 1;
};

// The pairs of both, once each; nothing when either has none or they are
// too many to mark.
inline std::optional<files::ProbePairs> joined(const std::optional<files::ProbePairs>& one,
                                               const std::optional<files::ProbePairs>& other) {
  if (!one || !other) return std::nullopt;
  files::ProbePairs all = *one;
  for (std::size_t k = 0; k < other->count; ++k) {
    const files::ProbePair& pair = other->pairs[k];
    const auto end = all.pairs.begin() + static_cast<std::ptrdiff_t>(all.count);
    if (std::find(all.pairs.begin(), end, pair) != end) continue;
    if (all.count == all.pairs.size()) return std::nullopt;
    all.pairs[all.count++] = pair;
  }
  return all;
}

}  // namespace kelpix::app
