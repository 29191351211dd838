#include "runtime/text.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/vector_unit.h"

namespace kelpix::runtime {
namespace {

constexpr char kBlank = ' ';
// The host keeps at most this many bytes of the command tail.
constexpr std::size_t kCommandTailLimit = 127;

constexpr unsigned char raised(unsigned char byte) {
  // Only a to z have capitals.
  return static_cast<unsigned char>(byte - (static_cast<unsigned>(byte - 'a') < 26u ? 32 : 0));
}

// The leftmost place of a pattern of at least one byte, or npos.
std::size_t find_bytes(std::string_view text, std::string_view pattern) {
  const std::size_t length = pattern.size();
  if (length < 2 || length > text.size()) return text.find(pattern);
  std::size_t start = 0;
#if KELPIX_SSE2
  // Sixteen places at a time: a place is a candidate when the pattern's first
  // byte stands there and its last byte at the pattern's length after it, so
  // the common bytes of a marker ("O", "E") rarely make a candidate.
  const __m128i first = _mm_set1_epi8(pattern.front());
  const __m128i last = _mm_set1_epi8(pattern.back());
  for (; start + length - 1 + 16 <= text.size(); start += 16) {
    const auto* at = text.data() + start;
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i lasts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + length - 1));
    auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(firsts, first), _mm_cmpeq_epi8(lasts, last))));
    while (candidates != 0) {
      const auto offset = static_cast<std::size_t>(std::countr_zero(candidates));
      if (std::memcmp(at + offset + 1, pattern.data() + 1, length - 2) == 0) return start + offset;
      candidates &= candidates - 1;
    }
  }
#endif
  for (; start + length <= text.size(); ++start) {
    if (text[start] == pattern.front() &&
        std::memcmp(text.data() + start + 1, pattern.data() + 1, length - 1) == 0) {
      return start;
    }
  }
  return std::string_view::npos;
}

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
  std::string out;
  upper_case_into(text, out);
  return out;
}

void upper_case_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  const char* from = text.data();
  char* to = out.data();
  std::size_t left = text.size();
  // Eight bytes at a time: a high bit marks each byte from a to z, and the
  // marks shifted down to 0x20 clear that bit of the letter. No sum carries
  // into the next byte, as every byte is first kept below 0x80.
  constexpr std::uint64_t kEachByte = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x80 * kEachByte;
  for (; left >= 8; left -= 8, from += 8, to += 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    const std::uint64_t low_seven = word & ~kHighBits;
    const std::uint64_t from_a = low_seven + (0x80 - 'a') * kEachByte;
    const std::uint64_t beyond_z = low_seven + (0x80 - 'z' - 1) * kEachByte;
    const std::uint64_t letters = from_a & ~beyond_z & ~word & kHighBits;
    word ^= letters >> 2;
    std::memcpy(to, &word, 8);
  }
  for (; left > 0; --left) *to++ = static_cast<char>(raised(static_cast<unsigned char>(*from++)));
}

int find(std::string_view text, std::string_view pattern) {
  if (text.empty()) return 0;
  if (pattern.empty()) return 1;
  const std::size_t position = find_bytes(text, pattern);
  return position == std::string_view::npos ? 0 : static_cast<int>(position + 1);
}

}  // namespace kelpix::runtime
