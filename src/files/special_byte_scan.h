// Finding the next byte that read line must look at (NUL, LF, CR and, in a
// file, Ctrl-Z) eight bytes at a time: the bytes between are appended to the
// line as one run.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kelpix::files {

namespace special_byte_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The high bit of each byte of `word` that equals `byte`; exact up to and
// including the lowest such byte, which is all the scan needs.
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}

}  // namespace special_byte_detail

// The first byte in [begin, end) that is NUL, LF, CR, or Ctrl-Z when
// `ctrl_z_ends_text`; `end` when there is none.
inline const char* find_special_byte(const char* begin, const char* end, bool ctrl_z_ends_text) {
  using namespace special_byte_detail;
  const char* p = begin;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      std::uint64_t found = bytes_equal(word, 0) | bytes_equal(word, 10) | bytes_equal(word, 13);
      if (ctrl_z_ends_text) found |= bytes_equal(word, 26);
      if (found != 0) return p + (std::countr_zero(found) >> 3);
      p += 8;
    }
  }
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == 0 || byte == 10 || byte == 13 || (byte == 26 && ctrl_z_ends_text)) return p;
  }
  return end;
}

}  // namespace kelpix::files
