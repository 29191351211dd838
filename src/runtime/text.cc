#include "runtime/text.h"

#include <algorithm>
#include <cstddef>

namespace kelpix::runtime {
namespace {

constexpr char kBlank = ' ';
// The host keeps at most this many bytes of the command tail.
constexpr std::size_t kCommandTailLimit = 127;

}  // namespace

std::string command_tail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (index > 0) joined += kBlank;
    joined += arguments[index];
  }
  std::string_view tail = std::string_view(joined).substr(0, kCommandTailLimit);
  tail = trim_start(tail);
  tail = tail.substr(0, std::min(tail.find('\r'), tail.find('\0')));
  return upper_case(tail);
}

std::string command_tail(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
  return command_tail(arguments);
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
  if (text.empty()) return 0;
  if (pattern.empty()) return 1;
  const std::size_t position = text.find(pattern);
  return position == std::string_view::npos ? 0 : static_cast<int>(position + 1);
}

}  // namespace kelpix::runtime
