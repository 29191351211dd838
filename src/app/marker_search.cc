#include "app/marker_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kelpix::app {
namespace {

constexpr std::array<unsigned char, 256> kRaised = [] {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
  }
  return table;
}();

inline unsigned char raised(char byte) { return kRaised[static_cast<unsigned char>(byte)]; }

bool holds_small_letter(const std::string& marker) {
  return std::any_of(marker.begin(), marker.end(),
                     [](char byte) { return byte >= 'a' && byte <= 'z'; });
}

}  // namespace

MarkerSearch::MarkerSearch(std::vector<std::string> markers) : markers_(std::move(markers)) {
  markers_.resize(std::min(markers_.size(), kMostMarkers));
  for (std::size_t k = 0; k < markers_.size(); ++k) {
    if (markers_[k].size() >= 2 && !holds_small_letter(markers_[k])) {
      searched_ |= 1u << k;
      longest_ = std::max(longest_, markers_[k].size());
      first_[k] = static_cast<unsigned char>(markers_[k].front() & ~kCaseBit) - Bytes{};
      last_[k] = static_cast<unsigned char>(markers_[k].back() & ~kCaseBit) - Bytes{};
    }
  }
}

bool MarkerSearch::matches_at(std::size_t marker, const char* text) const {
  const std::string& bytes = markers_[marker];
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (raised(text[index]) != static_cast<unsigned char>(bytes[index])) return false;
  }
  return true;
}

// One place at a time, for the markers not found yet: from `from` on for the
// markers of the sixteen-place pass, from the start for the others. A marker
// with a small letter never matches a raised byte, so it is never found.
unsigned MarkerSearch::search_exactly(std::string_view line, std::size_t from,
                                      unsigned found) const {
  for (std::size_t k = 0; k < markers_.size(); ++k) {
    if ((found >> k) & 1u) continue;
    const std::size_t length = markers_[k].size();
    if (length == 0) {
      found |= 1u << k;
      continue;
    }
    const std::size_t start = ((searched_ >> k) & 1u) != 0 ? from : 0;
    for (std::size_t position = start; position + length <= line.size(); ++position) {
      if (matches_at(k, line.data() + position)) {
        found |= 1u << k;
        break;
      }
    }
  }
  return found;
}

// Sixteen places at a time: a place can hold a marker only when the bytes
// under its first and its last byte match them, letters in either case (the
// test with bit 5 cleared lets a few other bytes through, never loses one).
// The few places that pass are checked exactly.
unsigned MarkerSearch::sixteen_places(const char* text, unsigned found) const {
  const Bytes fold = static_cast<unsigned char>(~kCaseBit) - Bytes{};
  Bytes at_first;
  std::memcpy(&at_first, text, kLanes);
  at_first &= fold;
  for (std::size_t k = 0; k < markers_.size(); ++k) {
    if (((searched_ & ~found) >> k & 1u) == 0) continue;
    Bytes at_last;
    std::memcpy(&at_last, text + markers_[k].size() - 1, kLanes);
    const auto candidates = (at_first == first_[k]) & ((at_last & fold) == last_[k]);
    std::uint64_t halves[2];
    std::memcpy(halves, &candidates, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      if (candidates[lane] != 0 && matches_at(k, text + lane)) {
        found |= 1u << k;
        break;
      }
    }
  }
  return found;
}

// The line is taken sixteen places at a time while the longest marker fits
// sixteen places ahead; one more pass, overlapping the one before, ends
// where the longest marker ends the line. Only the last places of shorter
// markers, and lines too short for a pass, are searched one place at a time.
unsigned MarkerSearch::found_in(std::string_view line) const {
  if (line.empty()) return 0;
  const char* const text = line.data();
  const std::size_t size = line.size();
  const std::size_t span = longest_ - 1 + kLanes;
  if (searched_ == 0 || size < span) return search_exactly(line, 0, 0);
  unsigned found = 0;
  std::size_t position = 0;
  for (; position + span <= size && (searched_ & ~found) != 0; position += kLanes) {
    found = sixteen_places(text + position, found);
  }
  if ((searched_ & ~found) != 0 && position + longest_ <= size) {
    position = size - span;
    found = sixteen_places(text + position, found);
    position += kLanes;
  }
  return search_exactly(line, position, found);
}

}  // namespace kelpix::app
