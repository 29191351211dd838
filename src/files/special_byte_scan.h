// Finding the next byte that read line must look at (NUL, LF, CR and, in a
// file, Ctrl-Z) sixteen bytes at a time where the processor has SSE2, then
// eight at a time: the bytes between are appended to the line as one run.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/vector_unit.h"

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

inline bool is_special(unsigned char byte, bool ctrl_z_ends_text) {
  return byte == 0 || byte == 10 || byte == 13 || (byte == 26 && ctrl_z_ends_text);
}

}  // namespace special_byte_detail

// The first byte in [begin, end) that is NUL, LF, CR, or Ctrl-Z when
// `ctrl_z_ends_text`; `end` when there is none. Nothing outside the range is
// read.
inline const char* find_special_byte(const char* begin, const char* end, bool ctrl_z_ends_text) {
  using namespace special_byte_detail;
  const char* p = begin;
#if KELPIX_SSE2
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8(10);
  const __m128i cr = _mm_set1_epi8(13);
  // Without Ctrl-Z the fourth test repeats the first.
  const __m128i ctrl_z = _mm_set1_epi8(ctrl_z_ends_text ? 26 : 0);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, ctrl_z)));
    if (const int mask = _mm_movemask_epi8(found); mask != 0) {
      return p + std::countr_zero(static_cast<unsigned>(mask));
    }
    p += 16;
  }
#endif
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
    if (is_special(static_cast<unsigned char>(*p), ctrl_z_ends_text)) return p;
  }
  return end;
}

// Marks the special bytes of `size` bytes (at most 64 * words.size()): bit i
// of words[i / 64] is set when bytes[i] is special; the bits past the end
// are clear. A buffer is marked once when it is filled, so each line's end
// is then found with a bit scan instead of a search.
template <std::size_t Words>
void mark_special_bytes(const char* bytes, std::size_t size, bool ctrl_z_ends_text,
                        std::array<std::uint64_t, Words>& words) {
  using namespace special_byte_detail;
  std::size_t index = 0;
#if KELPIX_SSE2
  const __m128i nul = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8(13);
  // LF (0x0A) and Ctrl-Z (0x1A) differ only in bit 4: with it set, one test
  // finds both, and only them.
  const __m128i bit_4 = _mm_set1_epi8(ctrl_z_ends_text ? 0x10 : 0);
  const __m128i lf_or_ctrl_z = _mm_set1_epi8(ctrl_z_ends_text ? 0x1A : 0x0A);
  auto sixteen = [&](std::size_t at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_cmpeq_epi8(chunk, cr)),
                     _mm_cmpeq_epi8(_mm_or_si128(chunk, bit_4), lf_or_ctrl_z));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found)));
  };
  // A word at a time, built in a register.
  for (; index + 64 <= size; index += 64) {
    words[index / 64] = sixteen(index) | sixteen(index + 16) << 16 | sixteen(index + 32) << 32 |
                        sixteen(index + 48) << 48;
  }
#endif
  for (std::size_t word = index / 64; word < Words; ++word) words[word] = 0;
  for (; index < size; ++index) {
    if (is_special(static_cast<unsigned char>(bytes[index]), ctrl_z_ends_text)) {
      words[index / 64] |= std::uint64_t{1} << (index % 64);
    }
  }
}

// The first marked place at or after `from` and before `size`; `size` when
// there is none.
template <std::size_t Words>
std::size_t next_marked(const std::array<std::uint64_t, Words>& words, std::size_t from,
                        std::size_t size) {
  if (from >= size) return size;
  std::size_t word = from / 64;
  std::uint64_t bits = words[word] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word == Words) return size;
    bits = words[word];
  }
  const std::size_t place = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  return place < size ? place : size;
}

}  // namespace kelpix::files
