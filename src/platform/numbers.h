// Arithmetic and units every subsystem shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvel {

inline constexpr int64_t kSecondsPerMinute = 60;
inline constexpr int64_t kSecondsPerHour = 3600;
inline constexpr int64_t kSecondsPerDay = 86400;

// a / b in extended precision. A zero divisor gives what the division would
// give with the floating-point exceptions masked (an infinity of the right
// sign, or NaN for 0 / 0 and NaN / 0) without dividing, so that a zero price
// never traps in a host that runs with the zero-divide exception unmasked.
inline long double Quotient(long double a, long double b) {
    if (b == 0.0L) {
        if (a == 0.0L || a != a) return std::numeric_limits<long double>::quiet_NaN();
        const bool negative = std::signbit(a) != std::signbit(b);
        return negative ? -std::numeric_limits<long double>::infinity()
                        : std::numeric_limits<long double>::infinity();
    }
    return a / b;
}

}  // namespace tarvel
