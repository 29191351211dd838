// The text operations against plain byte-by-byte statements of their rules,
// and the number text of any bit pattern: it fits the buffer and reads back
// as the value rounded to seven digits.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/number_text.h"
#include "runtime/text.h"

namespace {

using namespace kelpix::runtime;

void check(bool holds) {
  if (!holds) std::abort();
}

void check_text_operations(std::string_view input) {
  // The first byte says where the pattern ends and the text begins.
  if (input.empty()) return;
  const std::size_t split = static_cast<unsigned char>(input[0]) % 16;
  input.remove_prefix(1);
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = input.substr(std::min(split, input.size()));

  const auto plain = text.find(pattern);
  const int expected = text.empty()                      ? 0
                       : pattern.empty()                 ? 1
                       : plain == std::string_view::npos ? 0
                                                         : static_cast<int>(plain + 1);
  check(find(text, pattern) == expected);

  const std::string raised = upper_case(text);
  check(raised.size() == text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char byte = text[index];
    check(raised[index] == (byte >= 'a' && byte <= 'z' ? byte - 32 : byte));
  }

  const std::string_view trimmed = trim_start(trim_end(text));
  check(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '));
  check(text.find(trimmed) != std::string_view::npos);
}

void check_number_text(std::string_view input) {
  if (input.size() < 4) return;
  std::uint32_t bits;
  std::memcpy(&bits, input.data(), 4);
  float value;
  std::memcpy(&value, &bits, 4);
  char buffer[16];
  const std::string_view text = number_text_into(value, buffer);
  check(!text.empty() && text.size() <= 14);
  check(text[0] == ' ' || text[0] == '-');
  if (value != value || value - value != 0) return;  // NaN or infinite
  // Read back, the text is within half a unit of the seventh digit.
  const double read_back = std::strtod(std::string(text).c_str(), nullptr);
  const double exact = static_cast<double>(value);
  check(std::abs(read_back - exact) <= std::abs(exact) * 5e-7 + 1e-300);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_text_operations(input);
  check_number_text(input);
  return 0;
}
