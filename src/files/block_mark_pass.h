// The one pass that marks a block's bytes for the line functions: its
// special bytes, where lines end as written lines end (line_end_rule.h), and
// the marker candidates, where a pair of bytes stands by which a marker is
// looked for (a marker found anywhere in a line has its pair inside the
// line), so that the lines of a block on which no pair falls need no marker
// search at all. The pairs' bytes are compared with bit 5 cleared, which
// takes letters in either case and lets a few other bytes through: a
// candidate may hold no marker, a line without one never holds any.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "files/line_end_rule.h"
#include "files/special_byte_scan.h"

namespace kelpix::files {

struct ProbePair {
  unsigned char first = 0;    // bit 5 cleared
  unsigned char second = 0;   // bit 5 cleared
  std::uint8_t distance = 1;  // 1 to 15
  friend bool operator==(const ProbePair&, const ProbePair&) = default;
};

inline constexpr std::size_t kMostProbePairs = 4;

struct ProbePairs {
  std::array<ProbePair, kMostProbePairs> pairs{};
  std::size_t count = 0;
  friend bool operator==(const ProbePairs&, const ProbePairs&) = default;
};

namespace probe_pair_detail {

constexpr unsigned char kCaseBit = 0x20;

constexpr bool pair_at(const char* bytes, std::size_t index, const ProbePair& pair) {
  return (static_cast<unsigned char>(bytes[index]) & ~kCaseBit) == pair.first &&
         (static_cast<unsigned char>(bytes[index + pair.distance]) & ~kCaseBit) == pair.second;
}

#if KELPIX_SSE2
// Marks a word at a time, the special bytes of a file, the pairs and the
// line ends together from one load of each sixteen bytes, while every
// pair's second byte is inside the buffer; the number of pairs is known, so
// the tests unroll. Returns where it stopped.
template <std::size_t Count, std::size_t Words>
std::size_t mark_words(const char* bytes, std::size_t size, const ProbePairs& pairs,
                       bool lf_ends_lines, std::array<std::uint64_t, Words>& special,
                       std::array<std::uint64_t, Words>& places,
                       std::array<std::uint64_t, Words>& line_ends) {
  const SixteenSpecialBytes special_bytes(true);
  const __m128i fold = _mm_set1_epi8(static_cast<char>(~kCaseBit));
  // written_line_end_at sixteen bytes at a time: a CR with an LF after it,
  // or in Unix text an LF (whatever follows it: the second test then always
  // holds).
  const __m128i end_first = _mm_set1_epi8(static_cast<char>(lf_ends_lines ? kLf : kCr));
  const __m128i end_second = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i any_second = lf_ends_lines ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  __m128i firsts[Count];
  __m128i seconds[Count];
  std::size_t distances[Count];
  std::size_t widest = 1;
  for (std::size_t k = 0; k < Count; ++k) {
    firsts[k] = _mm_set1_epi8(static_cast<char>(pairs.pairs[k].first));
    seconds[k] = _mm_set1_epi8(static_cast<char>(pairs.pairs[k].second));
    distances[k] = pairs.pairs[k].distance;
    widest = distances[k] > widest ? distances[k] : widest;
  }
  auto load = [&](std::size_t at) KELPIX_INLINE {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
  };
  auto bits = [](__m128i found, int shift) KELPIX_INLINE {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << shift;
  };
  std::uint64_t special_word = 0;
  std::uint64_t end_word = 0;
  auto sixteen = [&](std::size_t at, int shift) KELPIX_INLINE {
    const __m128i chunk = load(at);
    special_word |= special_bytes.in(chunk) << shift;
    end_word |=
        bits(_mm_and_si128(_mm_cmpeq_epi8(chunk, end_first),
                           _mm_or_si128(_mm_cmpeq_epi8(load(at + 1), end_second), any_second)),
             shift);
    const __m128i here = _mm_and_si128(chunk, fold);
    __m128i found = _mm_setzero_si128();
    for (std::size_t k = 0; k < Count; ++k) {
      const __m128i there = _mm_and_si128(load(at + distances[k]), fold);
      found = _mm_or_si128(
          found, _mm_and_si128(_mm_cmpeq_epi8(here, firsts[k]), _mm_cmpeq_epi8(there, seconds[k])));
    }
    return bits(found, shift);
  };
  std::size_t index = 0;
  for (; index + 64 + widest <= size; index += 64) {
    special_word = 0;
    end_word = 0;
    places[index / 64] = sixteen(index, 0) | sixteen(index + 16, 16) | sixteen(index + 32, 32) |
                         sixteen(index + 48, 48);
    special[index / 64] = special_word;
    line_ends[index / 64] = end_word;
  }
  return index;
}
#endif

#if KELPIX_AVX2
// The same, thirty-two bytes at a time, for a processor with AVX2.
template <std::size_t Count, std::size_t Words>
KELPIX_FOR_AVX2 std::size_t mark_words_wide(const char* bytes, std::size_t size,
                                            const ProbePairs& pairs, bool lf_ends_lines,
                                            std::array<std::uint64_t, Words>& special,
                                            std::array<std::uint64_t, Words>& places,
                                            std::array<std::uint64_t, Words>& line_ends) {
  const __m256i nul = _mm256_setzero_si256();
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  // LF and Ctrl-Z differ only in bit 4 (see SixteenSpecialBytes).
  const __m256i bit_4 = _mm256_set1_epi8(0x10);
  const __m256i ctrl_z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i fold = _mm256_set1_epi8(static_cast<char>(~kCaseBit));
  // The line ends as mark_words finds them.
  const __m256i end_first = _mm256_set1_epi8(static_cast<char>(lf_ends_lines ? kLf : kCr));
  const __m256i end_second = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i any_second = lf_ends_lines ? _mm256_set1_epi8(-1) : _mm256_setzero_si256();
  __m256i firsts[Count];
  __m256i seconds[Count];
  std::size_t distances[Count];
  std::size_t widest = 1;
  for (std::size_t k = 0; k < Count; ++k) {
    firsts[k] = _mm256_set1_epi8(static_cast<char>(pairs.pairs[k].first));
    seconds[k] = _mm256_set1_epi8(static_cast<char>(pairs.pairs[k].second));
    distances[k] = pairs.pairs[k].distance;
    widest = distances[k] > widest ? distances[k] : widest;
  }
  auto load = [&](std::size_t at) KELPIX_FOR_AVX2 KELPIX_INLINE {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
  };
  auto bits = [](__m256i found) KELPIX_FOR_AVX2 KELPIX_INLINE {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(found)));
  };
  struct Marks {
    std::uint64_t special, places, line_ends;
  };
  auto thirty_two = [&](std::size_t at) KELPIX_FOR_AVX2 KELPIX_INLINE {
    const __m256i chunk = load(at);
    const __m256i specials = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(chunk, nul), _mm256_cmpeq_epi8(chunk, cr)),
        _mm256_cmpeq_epi8(_mm256_or_si256(chunk, bit_4), ctrl_z));
    const __m256i ends =
        _mm256_and_si256(_mm256_cmpeq_epi8(chunk, end_first),
                         _mm256_or_si256(_mm256_cmpeq_epi8(load(at + 1), end_second), any_second));
    const __m256i here = _mm256_and_si256(chunk, fold);
    __m256i found = _mm256_setzero_si256();
    for (std::size_t k = 0; k < Count; ++k) {
      const __m256i there = _mm256_and_si256(load(at + distances[k]), fold);
      found = _mm256_or_si256(found, _mm256_and_si256(_mm256_cmpeq_epi8(here, firsts[k]),
                                                      _mm256_cmpeq_epi8(there, seconds[k])));
    }
    return Marks{bits(specials), bits(found), bits(ends)};
  };
  std::size_t index = 0;
  for (; index + 64 + widest <= size; index += 64) {
    const Marks low = thirty_two(index);
    const Marks high = thirty_two(index + 32);
    special[index / 64] = low.special | high.special << 32;
    places[index / 64] = low.places | high.places << 32;
    line_ends[index / 64] = low.line_ends | high.line_ends << 32;
  }
  return index;
}
#endif

}  // namespace probe_pair_detail

// Marks a file's special bytes as mark_special_bytes does, where the pairs
// stand, and where lines end: bit i of places[i / 64] is set when one of the
// pairs stands at i, its second byte before `size`; bit i of line_ends when
// a written line end starts at i (written_line_end_at). The other bits up
// to the end of the word that holds `size` are clear (the words after it
// are not touched). One pass over the bytes does all three.
template <std::size_t Words>
void mark_block(const char* bytes, std::size_t size, const ProbePairs& pairs, bool lf_ends_lines,
                std::array<std::uint64_t, Words>& special, std::array<std::uint64_t, Words>& places,
                std::array<std::uint64_t, Words>& line_ends,
                [[maybe_unused]] bool wide_vectors = false) {
  using namespace probe_pair_detail;
  std::size_t index = 0;
#if KELPIX_SSE2
  // The number of pairs as the template argument that unrolls their tests.
  auto mark = [&]<std::size_t Count>() {
#if KELPIX_AVX2
    if (wide_vectors) {
      return mark_words_wide<Count>(bytes, size, pairs, lf_ends_lines, special, places, line_ends);
    }
#endif
    return mark_words<Count>(bytes, size, pairs, lf_ends_lines, special, places, line_ends);
  };
  switch (pairs.count) {
    case 1:
      index = mark.template operator()<1>();
      break;
    case 2:
      index = mark.template operator()<2>();
      break;
    case 3:
      index = mark.template operator()<3>();
      break;
    case 4:
      index = mark.template operator()<4>();
      break;
    default:
      break;
  }
#endif
  mark_special_bytes_from(bytes, index, size, true, special);
  const std::size_t words_used = (size + 63) / 64;
  for (std::size_t word = index / 64; word < words_used; ++word) {
    places[word] = 0;
    line_ends[word] = 0;
  }
  for (; index < size; ++index) {
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    for (std::size_t k = 0; k < pairs.count; ++k) {
      const ProbePair& pair = pairs.pairs[k];
      if (index + pair.distance < size && pair_at(bytes, index, pair)) places[index / 64] |= bit;
    }
    if (written_line_end_at(bytes, index, size, lf_ends_lines) != 0) line_ends[index / 64] |= bit;
  }
}

// Whether any place from `from` to before `to` is marked.
template <std::size_t Words>
bool any_marked(const std::array<std::uint64_t, Words>& words, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  const std::size_t first = from / 64;
  const std::size_t last = (to - 1) / 64;
  const std::uint64_t from_mask = ~std::uint64_t{0} << (from % 64);
  const std::uint64_t to_mask = ~std::uint64_t{0} >> (63 - (to - 1) % 64);
  if (first == last) return (words[first] & from_mask & to_mask) != 0;
  if ((words[first] & from_mask) != 0 || (words[last] & to_mask) != 0) return true;
  for (std::size_t word = first + 1; word < last; ++word) {
    if (words[word] != 0) return true;
  }
  return false;
}

}  // namespace kelpix::files
