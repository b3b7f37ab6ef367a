// The smoothed series: each high and low averaged with the two bars before
// it. Bars 0, 1 and 2 keep their raw prices (bar 2 too, although it has two
// bars before it).
#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/instruction_set.h"
#include "platform/plain_forms.h"
#include "structure2/smooth_engine.h"

namespace tarvel {
namespace {

// The sum of three prices rounded once, then divided by 3 and rounded again.
// The sum is taken in extended precision: rounded once to 64 bits it is not
// always what a double sum gives.
float ThreeBarAverage(float newest, float middle, float oldest) {
    const float sum = static_cast<float>(static_cast<long double>(newest) + middle + oldest);
    return static_cast<float>(static_cast<long double>(sum) / 3.0L);
}

// No candidate and no mark, in one store.
static_assert(offsetof(SmoothBar, BottomCandidate) == offsetof(SmoothBar, TopCandidate) + 1 &&
                  offsetof(SmoothBar, Mark) == offsetof(SmoothBar, TopCandidate) + 2 && sizeof(SmoothBar) == 12,
              "the flags and the mark fill the entry's last four bytes");
void ClearFlags(SmoothBar& entry) {
    const uint32_t none = 0;
    std::memcpy(&entry.TopCandidate, &none, sizeof none);
}

static_assert(offsetof(HostBar, Low) == offsetof(HostBar, High) + sizeof(float), "a bar's low follows its high");
static_assert(offsetof(SmoothBar, Low) == offsetof(SmoothBar, High) + sizeof(float), "an entry's low follows its high");

// A bar's high and low as the two lower floats of a vector.
__m128 RawHighLow(const HostBar& bar) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&bar.High)));
}

// The fast form of PrepareSmoothBarsPlain's averages, equal bit for bit:
// bars 3..n-1 averaged in doubles, high and low side by side, when every
// raw high and low of bars 1..n-1 is a positive normal float and the
// largest is less than 2^27 times the smallest; returns false, having
// written nothing it would not write again, otherwise. Then any three of
// them are whole multiples of 2^(e - 23) for the smallest one's exponent e,
// and their sum is below 2^(e + 27 + 3), fewer than 2^53 multiples: the
// double sum is exact, as the extended one is, and rounding it to a float
// gives the same sum. The quotient is the float nearest s / 3, as the
// extended division rounded to a float is (s = m 2^e with a whole m below
// 2^24, so s / 3 is either a float or has the bits 01 or 10 repeating
// without end past any rounding point, a sixth of a unit in the last place
// or more from the halfway point between two floats, so rounding it to 64
// bits first changes nothing); the product with the double nearest 1/3 lies
// within 2^-52 of s / 3 relative to it, far inside that margin. A product
// has several times a division's throughput, and the sum of two doubles a
// fraction of the x87 unit's sum, store and reload.
bool AverageInDoubles(SmoothBar* entries, const HostBar* bars, int32_t n) {
    const __m128d one_third = _mm_set1_pd(1.0 / 3.0);
    const __m128 first = RawHighLow(bars[1]);
    const __m128 second = RawHighLow(bars[2]);
    __m128 smallest = _mm_min_ps(first, second);
    __m128 largest = _mm_max_ps(first, second);
    __m128 unordered = _mm_or_ps(_mm_cmpunord_ps(first, first), _mm_cmpunord_ps(second, second));
    __m128d oldest = _mm_cvtps_pd(first), middle = _mm_cvtps_pd(second);
    for (int32_t k = 3; k < n; ++k) {
        const __m128 raw = RawHighLow(bars[k]);
        smallest = _mm_min_ps(smallest, raw);
        largest = _mm_max_ps(largest, raw);
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(raw, raw));
        const __m128d newest = _mm_cvtps_pd(raw);
        const __m128 sum = _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(newest, middle), oldest));
        const __m128 average = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(sum), one_third));
        _mm_storel_pi(reinterpret_cast<__m64*>(&entries[k].High), average);
        ClearFlags(entries[k]);
        oldest = middle;
        middle = newest;
    }
    // Lanes 0 and 1 hold the highs and the lows.
    if ((_mm_movemask_ps(unordered) & 3) != 0) return false;
    alignas(16) float low_end[4], high_end[4];
    _mm_store_ps(low_end, smallest);
    _mm_store_ps(high_end, largest);
    const float least = low_end[0] < low_end[1] ? low_end[0] : low_end[1];
    const float most = high_end[0] > high_end[1] ? high_end[0] : high_end[1];
    constexpr float kSpread = 0x1p27f;
    return least >= std::numeric_limits<float>::min() && most < least * kSpread;
}

}  // namespace

void PrepareSmoothBarsPlain(SmoothEngine& engine, const HostBar* bars) {
    const int32_t n = engine.SmoothBarCount;
    SmoothBar* entries = engine.SmoothBars;
    for (int32_t k = 0; k < n && k < 3; ++k) {
        entries[k].High = bars[k].High;
        entries[k].Low = bars[k].Low;
        ClearFlags(entries[k]);
    }
    for (int32_t k = 3; k < n; ++k) {
        entries[k].High = ThreeBarAverage(bars[k].High, bars[k - 1].High, bars[k - 2].High);
        entries[k].Low = ThreeBarAverage(bars[k].Low, bars[k - 1].Low, bars[k - 2].Low);
        ClearFlags(entries[k]);
    }
}

// The averages in doubles where the prices allow it; where they do not,
// the plain form writes every entry again.
void PrepareSmoothBars(SmoothEngine& engine, const HostBar* bars) {
    const int32_t n = engine.SmoothBarCount;
    if (!kPlainForms && n > 3) {
        SmoothBar* entries = engine.SmoothBars;
        for (int32_t k = 0; k < 3; ++k) {
            entries[k].High = bars[k].High;
            entries[k].Low = bars[k].Low;
            ClearFlags(entries[k]);
        }
        if (AverageInDoubles(entries, bars, n)) return;
    }
    PrepareSmoothBarsPlain(engine, bars);
}

}  // namespace tarvel
