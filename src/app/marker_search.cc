#include "app/marker_search.h"

#include <algorithm>

namespace kelpix::app::marker_detail {

bool holds_small_letter(const std::string& marker) {
  return std::any_of(marker.begin(), marker.end(),
                     [](char byte) { return byte >= 'a' && byte <= 'z'; });
}

}  // namespace kelpix::app::marker_detail
