/*
 * Trims, capitalises and searches byte strings; the trims return views into the caller's bytes,
 * while command_tail and upper_case return copies.
 */
#include "runtime/text.h"

#include <algorithm>
#include <cstddef>

namespace kelpix::runtime {
namespace {

constexpr char kBlank = ' ';
// The host keeps at most this many bytes of the command tail.
constexpr std::size_t kCommandTailLimit = 127;

}  // namespace

std::string command_tail(std::string_view command_line) {
  // The cut comes before the trim, so leading blanks count towards the 127 bytes.
  std::string_view tail = command_line.substr(0, kCommandTailLimit);
  tail = trim_start(tail);
  // If neither byte occurs, both finds give npos and substr keeps the whole tail.
  tail = tail.substr(0, std::min(tail.find('\r'), tail.find('\0')));
  return upper_case(tail);
}

std::string_view trim_end(std::string_view text) {
  const auto last = text.find_last_not_of(kBlank);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim_start(std::string_view text) {
  const auto first = text.find_first_not_of(kBlank);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& byte : out) byte = upper_case_letter(byte);
  return out;
}

int find(std::string_view text, std::string_view pattern) {
  // Tested before the pattern, so an empty text gives 0 even for an empty pattern.
  if (text.empty()) return 0;
  if (pattern.empty()) return 1;
  const std::size_t position = text.find(pattern);
  return position == std::string_view::npos ? 0 : static_cast<int>(position + 1);
}

}  // namespace kelpix::runtime
