/*
 * Picks the two bytes by which MarkerSearch looks for a marker, and tells which markers a raised
 * line can never hold.
 */
#include "app/marker_search.h"

#include <algorithm>

namespace kelpix::app::marker_detail {

bool holds_small_letter(const std::string& marker) {
  return std::any_of(marker.begin(), marker.end(),
                     [](char byte) { return runtime::upper_case_letter(byte) != byte; });
}

std::pair<std::size_t, std::size_t> probe_places(const std::string& marker) {
  auto is_word_byte = [](char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9');
  };
  // Stopping before the last byte leaves room for the second place: "ON-LINE" gives {2, 3}.
  for (std::size_t index = 0; index + 1 < marker.size(); ++index) {
    if (!is_word_byte(marker[index])) return {index, index + 1};
  }
  // "POSTED" gives {0, 5}. On an empty marker size() - 1 would wrap, so callers first skip markers
  // under two bytes.
  return {0, std::min<std::size_t>(marker.size() - 1, 15)};
}

}  // namespace kelpix::app::marker_detail
