// The search for markers in a line whose letters a to z count as capitals:
// the same answers as searching the line's upper-cased copy for each marker,
// without making the copy. It tests sixteen places of the line at once, for
// all its markers in the same pass, so a line costs a few steps rather than
// one per byte and marker.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpix::app {

class MarkerSearch {
 public:
  static constexpr std::size_t kMostMarkers = 8;

  // At most kMostMarkers markers; marker k answers in bit k.
  explicit MarkerSearch(std::vector<std::string> markers);

  // Bit k is set when runtime::find(runtime::upper_case(line), marker k) > 0.
  unsigned found_in(std::string_view line) const;

 private:
  static constexpr std::size_t kLanes = 16;
  using Bytes = unsigned char __attribute__((vector_size(kLanes)));
  // Bit 5 tells a small letter a to z from its capital.
  static constexpr unsigned char kCaseBit = 0x20;

  // Whether marker k stands at `text`, which has room for it.
  bool matches_at(std::size_t marker, const char* text) const;
  unsigned sixteen_places(const char* text, unsigned found) const;
  unsigned search_exactly(std::string_view line, std::size_t from, unsigned found) const;

  std::vector<std::string> markers_;
  // Markers that the sixteen-place pass looks for: at least two bytes long
  // and without a small letter (such a marker is never found in an
  // upper-cased line).
  unsigned searched_ = 0;
  std::size_t longest_ = 0;
  // Each searched marker's first and last byte, bit 5 cleared, in every lane.
  std::array<Bytes, kMostMarkers> first_{};
  std::array<Bytes, kMostMarkers> last_{};
};

}  // namespace kelpix::app
