// The processor's 16-byte vector unit (SSE2), where the build's target has
// one. Every x86-64 processor has it; compilers say so in different words
// (__SSE2__ for g++ and clang, _M_X64 or _M_IX86_FP for Microsoft's), so the
// layers above test KELPIX_SSE2 alone.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KELPIX_SSE2 1
#include <emmintrin.h>
#else
#define KELPIX_SSE2 0
#endif

// The 32-byte vector unit (AVX2) is not in every x86-64 processor: code for
// it is compiled beside the SSE2 code, for g++ and clang on Linux, and
// chosen when the processor says it has one.
#if KELPIX_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && \
    defined(__linux__)
#define KELPIX_AVX2 1
#include <immintrin.h>
#define KELPIX_FOR_AVX2 __attribute__((target("avx2")))
#else
#define KELPIX_AVX2 0
#endif

// The small functions of a vector loop (a lambda per sixteen bytes) must be
// inlined into it: a call per sixteen bytes costs more than their work.
#if defined(__GNUC__) || defined(__clang__)
#define KELPIX_INLINE __attribute__((always_inline))
#else
#define KELPIX_INLINE
#endif

#include <bit>
#include <cstdint>

namespace kelpix::host {

// Whether the processor runs the AVX2 code.
inline bool has_wide_vector_unit() {
#if KELPIX_AVX2
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The number of bits set in a word. Without the processor's own instruction
// (x86-64 has it only from its second level on, which the build does not
// assume) std::popcount calls a library routine; these few operations on
// the word in a register cost a fraction of that call.
inline int count_ones(std::uint64_t word) {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(_M_X64))
  return std::popcount(word);
#else
  word -= (word >> 1) & 0x5555555555555555u;
  word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
  word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((word * 0x0101010101010101u) >> 56);
#endif
}

}  // namespace kelpix::host
