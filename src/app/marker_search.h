// The search for markers in a line whose letters a to z count as capitals:
// the same answers as searching the line's upper-cased copy for each marker,
// without making the copy. It tests sixteen places of the line at once, for
// all its markers in the same pass, so a line costs a few steps rather than
// one per byte and marker.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace kelpix::app {

namespace marker_detail {

inline constexpr std::array<unsigned char, 256> kRaised = [] {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
  }
  return table;
}();

inline unsigned char raised(char byte) { return kRaised[static_cast<unsigned char>(byte)]; }

// Whether the marker stands at `text`, which has room for it.
inline bool matches_at(const std::string& marker, const char* text) {
  for (std::size_t index = 0; index < marker.size(); ++index) {
    if (raised(text[index]) != static_cast<unsigned char>(marker[index])) return false;
  }
  return true;
}

bool holds_small_letter(const std::string& marker);

}  // namespace marker_detail

// N markers; marker k answers in bit k.
template <std::size_t N>
class MarkerSearch {
 public:
  static_assert(N >= 1 && N <= 8);

  explicit MarkerSearch(std::array<std::string, N> markers) : markers_(std::move(markers)) {
    for (std::size_t k = 0; k < N; ++k) {
      // A marker of one byte has no last byte apart from its first, and one
      // with a small letter is never found in an upper-cased line: both are
      // left to the search one place at a time.
      if (markers_[k].size() < 2 || marker_detail::holds_small_letter(markers_[k])) continue;
      searched_ |= 1u << k;
      longest_ = std::max(longest_, markers_[k].size());
      first_[k] = static_cast<unsigned char>(markers_[k].front() & ~kCaseBit) - Bytes{};
      last_[k] = static_cast<unsigned char>(markers_[k].back() & ~kCaseBit) - Bytes{};
    }
  }

  // Bit k is set when runtime::find(runtime::upper_case(line), marker k) > 0.
  //
  // The line is taken sixteen places at a time while the longest marker fits
  // sixteen places ahead; one more pass, overlapping the one before, ends
  // where the longest marker ends the line. Only the last places of shorter
  // markers, and lines too short for a pass, are searched one place at a time.
  unsigned found_in(std::string_view line) const {
    if (line.empty()) return 0;
    const char* const text = line.data();
    const std::size_t size = line.size();
    const std::size_t span = longest_ - 1 + kLanes;
    if (searched_ == 0 || size < span) return search_exactly(line, 0, 0);
    unsigned found = 0;
    std::size_t position = 0;
    for (; position + span <= size; position += kLanes) {
      found = sixteen_places(text + position, found);
      if (found == searched_) return search_exactly(line, position, found);
    }
    if (position + longest_ <= size) {
      position = size - span;
      found = sixteen_places(text + position, found);
      position += kLanes;
    }
    return search_exactly(line, position, found);
  }

 private:
  static constexpr std::size_t kLanes = 16;
  using Bytes = unsigned char __attribute__((vector_size(kLanes)));
  // Bit 5 tells a small letter a to z from its capital.
  static constexpr unsigned char kCaseBit = 0x20;

  static bool any(const Bytes& lanes) {
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return (halves[0] | halves[1]) != 0;
  }

  // A place can hold a marker only when the bytes under its first and its
  // last byte match them, letters in either case (the test with bit 5
  // cleared lets a few other bytes through, never loses one). The few places
  // that pass are checked exactly.
  unsigned sixteen_places(const char* text, unsigned found) const {
    const Bytes fold = static_cast<unsigned char>(~kCaseBit) - Bytes{};
    Bytes at_first;
    std::memcpy(&at_first, text, kLanes);
    at_first &= fold;
    std::array<Bytes, N> candidates{};
    Bytes any_candidate{};
    for (std::size_t k = 0; k < N; ++k) {
      if (((searched_ >> k) & 1u) == 0) continue;
      Bytes at_last;
      std::memcpy(&at_last, text + markers_[k].size() - 1, kLanes);
      candidates[k] = (at_first == first_[k]) & ((at_last & fold) == last_[k]);
      any_candidate |= candidates[k];
    }
    if (!any(any_candidate)) return found;
    for (std::size_t k = 0; k < N; ++k) {
      if (((found >> k) & 1u) != 0 || !any(candidates[k])) continue;
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        if (candidates[k][lane] != 0 && marker_detail::matches_at(markers_[k], text + lane)) {
          found |= 1u << k;
          break;
        }
      }
    }
    return found;
  }

  // One place at a time, for the markers not found yet: from `from` on for
  // the markers of the sixteen-place pass, from the start for the others. A
  // marker with a small letter never matches a raised byte.
  unsigned search_exactly(std::string_view line, std::size_t from, unsigned found) const {
    for (std::size_t k = 0; k < N; ++k) {
      if (((found >> k) & 1u) != 0) continue;
      const std::string& marker = markers_[k];
      if (marker.empty()) {
        found |= 1u << k;
        continue;
      }
      const std::size_t start = ((searched_ >> k) & 1u) != 0 ? from : 0;
      for (std::size_t position = start; position + marker.size() <= line.size(); ++position) {
        if (marker_detail::matches_at(marker, line.data() + position)) {
          found |= 1u << k;
          break;
        }
      }
    }
    return found;
  }

  std::array<std::string, N> markers_;
  unsigned searched_ = 0;
  std::size_t longest_ = 0;
  // Each searched marker's first and last byte, bit 5 cleared, in every lane.
  std::array<Bytes, N> first_{};
  std::array<Bytes, N> last_{};
};

}  // namespace kelpix::app
