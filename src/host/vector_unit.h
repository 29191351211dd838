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
