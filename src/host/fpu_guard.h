// Every export runs its arithmetic in one fixed floating-point set-up,
// whatever the host set: the x87 unit at 64-bit precision, round to
// nearest, all exceptions masked, and SSE at its defaults (round to
// nearest, all exceptions masked, denormals kept). 32-bit Windows hosts
// often run the x87 unit at 53 bits, and some unmask exceptions, which
// would turn an infinity the library tolerates into a crash of the host.
// On return the host gets its own control and status words back, so no
// flag raised inside the library is left pending for the host.
#pragma once

#include <cstdint>

#include "platform/instruction_set.h"  // x86 with SSE2 only: the x87 unit and MXCSR are always there

namespace tarvel {

class FpuPrecisionGuard {
public:
    FpuPrecisionGuard() {
        // fnstenv saves control, status and tag words (and masks exceptions).
        __asm__ volatile("fnstenv %0" : "=m"(saved_environment_));
        const uint16_t library_word = 0x037F;  // 64-bit precision, nearest, all masked
        __asm__ volatile("fldcw %0" : : "m"(library_word));
        saved_mxcsr_ = _mm_getcsr();
        _mm_setcsr(0x1F80);  // nearest, all masked, no flush-to-zero
    }
    ~FpuPrecisionGuard() {
        _mm_setcsr(saved_mxcsr_);
        __asm__ volatile("fldenv %0" : : "m"(saved_environment_));
    }

private:
    // The 28-byte protected-mode x87 environment.
    uint8_t saved_environment_[28] = {};
    unsigned int saved_mxcsr_ = 0;

public:
    FpuPrecisionGuard(const FpuPrecisionGuard&) = delete;
    FpuPrecisionGuard& operator=(const FpuPrecisionGuard&) = delete;
};

}  // namespace tarvel
