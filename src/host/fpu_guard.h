// Every export runs its extended-precision arithmetic with the x87 unit at
// 64-bit precision and round-to-nearest, whatever the host set (32-bit
// Windows hosts often run at 53 bits), and gives the host its control word
// back on return.
#pragma once

#include <cstdint>

namespace tarvel {

class FpuPrecisionGuard {
public:
#if defined(__i386__) || defined(__x86_64__)
    FpuPrecisionGuard() {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        uint16_t extended = static_cast<uint16_t>((saved_ & ~0x0C00u) | 0x0300u);
        __asm__ volatile("fldcw %0" : : "m"(extended));
    }
    ~FpuPrecisionGuard() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }

private:
    uint16_t saved_ = 0;
#else
    FpuPrecisionGuard() = default;
#endif
public:
    FpuPrecisionGuard(const FpuPrecisionGuard&) = delete;
    FpuPrecisionGuard& operator=(const FpuPrecisionGuard&) = delete;
};

}  // namespace tarvel
