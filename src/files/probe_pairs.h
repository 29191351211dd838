// Marker candidates, marked once per block together with the special bytes:
// where a pair of bytes stands by which a marker is looked for (a marker
// found anywhere in a line has its pair inside the line), so that the lines
// of a block on which no pair falls need no marker search at all. The
// bytes are compared with bit 5 cleared, which takes letters in either case
// and lets a few other bytes through: a candidate may hold no marker, a
// line without one never holds any.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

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
};

namespace probe_pair_detail {

constexpr unsigned char kCaseBit = 0x20;

constexpr bool pair_at(const char* bytes, std::size_t index, const ProbePair& pair) {
  return (static_cast<unsigned char>(bytes[index]) & ~kCaseBit) == pair.first &&
         (static_cast<unsigned char>(bytes[index + pair.distance]) & ~kCaseBit) == pair.second;
}

#if KELPIX_SSE2
// Marks a word at a time, the special bytes of a file and the pairs
// together from one load of each sixteen bytes, while every pair's second
// byte is inside the buffer; the number of pairs is known, so the tests
// unroll. Returns where it stopped.
template <std::size_t Count, std::size_t Words>
std::size_t mark_words(const char* bytes, std::size_t size, const ProbePairs& pairs,
                       std::array<std::uint64_t, Words>& special,
                       std::array<std::uint64_t, Words>& places) {
  const SixteenSpecialBytes special_bytes(true);
  const __m128i fold = _mm_set1_epi8(static_cast<char>(~kCaseBit));
  __m128i firsts[Count];
  __m128i seconds[Count];
  std::size_t distances[Count];
  std::size_t widest = 0;
  for (std::size_t k = 0; k < Count; ++k) {
    firsts[k] = _mm_set1_epi8(static_cast<char>(pairs.pairs[k].first));
    seconds[k] = _mm_set1_epi8(static_cast<char>(pairs.pairs[k].second));
    distances[k] = pairs.pairs[k].distance;
    widest = distances[k] > widest ? distances[k] : widest;
  }
  auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
  };
  std::uint64_t special_word = 0;
  auto sixteen = [&](std::size_t at, int shift) {
    const __m128i chunk = load(at);
    special_word |= special_bytes.in(chunk) << shift;
    const __m128i here = _mm_and_si128(chunk, fold);
    __m128i found = _mm_setzero_si128();
    for (std::size_t k = 0; k < Count; ++k) {
      const __m128i there = _mm_and_si128(load(at + distances[k]), fold);
      found = _mm_or_si128(
          found, _mm_and_si128(_mm_cmpeq_epi8(here, firsts[k]), _mm_cmpeq_epi8(there, seconds[k])));
    }
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << shift;
  };
  std::size_t index = 0;
  for (; index + 64 + widest <= size; index += 64) {
    special_word = 0;
    places[index / 64] = sixteen(index, 0) | sixteen(index + 16, 16) | sixteen(index + 32, 32) |
                         sixteen(index + 48, 48);
    special[index / 64] = special_word;
  }
  return index;
}
#endif

}  // namespace probe_pair_detail

// Marks a file's special bytes as mark_special_bytes does, and where the
// pairs stand: bit i of places[i / 64] is set when one of them stands at i,
// its second byte before `size`; the other bits up to the end of the word
// that holds `size` are clear (the words after it are not touched). One pass
// over the bytes does both.
template <std::size_t Words>
void mark_special_bytes_and_probe_pairs(const char* bytes, std::size_t size,
                                        const ProbePairs& pairs,
                                        std::array<std::uint64_t, Words>& special,
                                        std::array<std::uint64_t, Words>& places) {
  using namespace probe_pair_detail;
  std::size_t index = 0;
#if KELPIX_SSE2
  switch (pairs.count) {
    case 1:
      index = mark_words<1>(bytes, size, pairs, special, places);
      break;
    case 2:
      index = mark_words<2>(bytes, size, pairs, special, places);
      break;
    case 3:
      index = mark_words<3>(bytes, size, pairs, special, places);
      break;
    case 4:
      index = mark_words<4>(bytes, size, pairs, special, places);
      break;
    default:
      break;
  }
#endif
  mark_special_bytes_from(bytes, index, size, true, special);
  const std::size_t words_used = (size + 63) / 64;
  for (std::size_t word = index / 64; word < words_used; ++word) places[word] = 0;
  for (; index < size; ++index) {
    for (std::size_t k = 0; k < pairs.count; ++k) {
      const ProbePair& pair = pairs.pairs[k];
      if (index + pair.distance < size && pair_at(bytes, index, pair)) {
        places[index / 64] |= std::uint64_t{1} << (index % 64);
      }
    }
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
