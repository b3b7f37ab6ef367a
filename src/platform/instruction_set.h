// The instruction set the library is built for: x86 with SSE2, float and
// double arithmetic on SSE. Every fast form that uses vector registers
// includes this header for its intrinsics, so no fast form carries a guard
// of its own or a branch for a machine without SSE2. x86-64 always has it;
// the 32-bit build (the Windows DLL) is compiled with -msse2 -mfpmath=sse,
// which also keeps its float and double results equal to the 64-bit build's.
// Any other target stops here.
#pragma once

#if !(defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__) && defined(__SSE2_MATH__)))
#error "tarvel builds for x86 with SSE2 arithmetic only: x86-64, or 32-bit x86 compiled with -msse2 -mfpmath=sse"
#endif

#include <emmintrin.h>
