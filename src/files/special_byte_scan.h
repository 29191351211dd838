// Finding the next byte that read line must look at (is_special_byte in
// line_end_rule.h): the bytes between are appended to the line as one run. A
// file's buffer is marked sixteen bytes at a time where the processor has
// SSE2.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "files/line_end_rule.h"
#include "host/vector_unit.h"

namespace kelpix::files {

// The first special byte in [begin, end); `end` when there is none. Only a
// device's buffer of one byte is searched this way, so the plain loop is
// all it needs.
inline const char* find_special_byte(const char* begin, const char* end, bool ctrl_z_ends_text) {
  for (const char* p = begin; p != end; ++p) {
    if (is_special_byte(static_cast<unsigned char>(*p), ctrl_z_ends_text)) return p;
  }
  return end;
}

#if KELPIX_SSE2
// The test of sixteen bytes at once: one bit for each special byte.
class SixteenSpecialBytes {
 public:
  explicit SixteenSpecialBytes(bool ctrl_z_ends_text)
      : bit_4_(_mm_set1_epi8(ctrl_z_ends_text ? 0x10 : 0)),
        lf_or_ctrl_z_(_mm_set1_epi8(static_cast<char>(ctrl_z_ends_text ? kCtrlZ : kLf))) {}

  std::uint64_t in(__m128i chunk) const {
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, nul_), _mm_cmpeq_epi8(chunk, cr_)),
                     _mm_cmpeq_epi8(_mm_or_si128(chunk, bit_4_), lf_or_ctrl_z_));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found)));
  }

 private:
  // LF (0x0A) and Ctrl-Z (0x1A) differ only in bit 4: with it set, one test
  // finds both, and only them.
  static_assert((kLf ^ kCtrlZ) == 0x10 && (kLf | 0x10) == kCtrlZ);
  __m128i nul_ = _mm_setzero_si128();
  __m128i cr_ = _mm_set1_epi8(static_cast<char>(kCr));
  __m128i bit_4_;
  __m128i lf_or_ctrl_z_;
};
#endif

// Marks the special bytes from `index` to `size` one at a time, the words
// from the one holding `index` cleared first. Returns `size`.
template <std::size_t Words>
std::size_t mark_special_bytes_from(const char* bytes, std::size_t index, std::size_t size,
                                    bool ctrl_z_ends_text,
                                    std::array<std::uint64_t, Words>& words) {
  const std::size_t words_used = (size + 63) / 64;
  for (std::size_t word = index / 64; word < words_used; ++word) words[word] = 0;
  for (; index < size; ++index) {
    if (is_special_byte(static_cast<unsigned char>(bytes[index]), ctrl_z_ends_text)) {
      words[index / 64] |= std::uint64_t{1} << (index % 64);
    }
  }
  return size;
}

// Marks the special bytes of `size` bytes (at most 64 * words.size()): bit i
// of words[i / 64] is set when bytes[i] is special; the bits past the end
// are clear up to the end of the word that holds it, and the words after
// that are not touched. A buffer is marked once when it is filled, so each
// line's end is then found with a bit scan instead of a search.
template <std::size_t Words>
void mark_special_bytes(const char* bytes, std::size_t size, bool ctrl_z_ends_text,
                        std::array<std::uint64_t, Words>& words) {
  std::size_t index = 0;
#if KELPIX_SSE2
  const SixteenSpecialBytes special(ctrl_z_ends_text);
  auto sixteen = [&](std::size_t at) KELPIX_INLINE {
    return special.in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)));
  };
  // A word at a time, built in a register.
  for (; index + 64 <= size; index += 64) {
    words[index / 64] = sixteen(index) | sixteen(index + 16) << 16 | sixteen(index + 32) << 32 |
                        sixteen(index + 48) << 48;
  }
#endif
  mark_special_bytes_from(bytes, index, size, ctrl_z_ends_text, words);
}

// The first marked place at or after `from` and before `size`; `size` when
// there is none.
template <std::size_t Words>
std::size_t next_marked(const std::array<std::uint64_t, Words>& words, std::size_t from,
                        std::size_t size) {
  if (from >= size) return size;
  std::size_t word = from / 64;
  std::uint64_t bits = words[word] & (~std::uint64_t{0} << (from % 64));
  const std::size_t words_used = (size + 63) / 64;
  while (bits == 0) {
    if (++word == words_used) return size;
    bits = words[word];
  }
  const std::size_t place = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  return place < size ? place : size;
}

}  // namespace kelpix::files
