// The second engine's three-bar averages are worked out in doubles, high and
// low side by side, when the raw prices allow it (positive normal floats
// within a factor of 2^27 of one another, so that every sum is exact), and
// in extended precision otherwise. This test checks that PrepareSmoothBars
// gives the entries of its plain form, PrepareSmoothBarsPlain (the sum
// rounded once to a float, then divided by 3 in extended precision and
// rounded), bit for bit, on prices of
// every kind: cents, random bit patterns in a band of exponents, the edges
// of that band, and series the double form must leave to the extended one
// (zeros, signed zeros, negatives, subnormals, infinities, NaNs, prices
// across a wider range).
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "host/fpu_guard.h"
#include "structure2/smooth_engine.h"
#include "support/bars.h"

namespace tarvel {
namespace {

// Any float whose exponent lies in [low, low + width].
float InBand(std::mt19937& random, int low, int width) {
    const uint32_t exponent = static_cast<uint32_t>(low + static_cast<int>(random() % static_cast<uint32_t>(width + 1)));
    return std::bit_cast<float>(static_cast<uint32_t>((exponent << 23) | (random() & 0x7FFFFF)));
}

float Price(std::mt19937& random, int kind, float& level, int band) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    switch (kind) {
        case 0:  // a walk in cents
            level = std::max(0.01f, level + 0.01f * static_cast<float>(static_cast<int>(random() % 61) - 30));
            return level;
        case 1:  // any mantissa, exponents within the double form's reach
            return InBand(random, band, 26);
        case 2:  // 1 and just below 2^27 (the double form), or 2^27 itself (the extended one)
            switch (random() % 4) {
                case 0: return 1.0f;
                case 1: return std::nextafter(0x1p27f, 0.0f);
                case 2: return random() % 50 == 0 ? 0x1p27f : 1.5f;
                default: return InBand(random, 127, 26);
            }
        case 3: {  // values the double form leaves to the extended one
            const float odd[] = {0.0f, -0.0f, -1.5f, std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min() / 3.0f, kInf, -kInf,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max()};
            return random() % 8 == 0 ? odd[random() % 9] : InBand(random, band, 20);
        }
        default:  // a band wider than the double form takes
            return InBand(random, 20, 200);
    }
}

TEST(SmoothAverageEquivalence, DoubleAveragesGiveTheEntriesOfTheExtendedForm) {
    auto state = testing::FreshState();
    SmoothEngine& engine = state->smooth;
    auto plain_state = testing::FreshState();
    SmoothEngine& plain = plain_state->smooth;
    std::mt19937 random(7717);
    const FpuPrecisionGuard fpu;  // at the exports' precision
    int64_t compared = 0;
    for (int series = 0; series < 6000; ++series) {
        const int32_t n = series % 500 == 0 ? kSmoothBarLimit : static_cast<int32_t>(random() % 300);
        const int kind = series % 5;
        const int band = 100 + static_cast<int>(random() % 30);
        float level = 1.0f + static_cast<float>(random() % 100000) * 0.01f;
        std::vector<HostBar> bars(static_cast<size_t>(n));
        for (HostBar& bar : bars) {
            bar = HostBar{};
            // Mostly the series' own kind; now and then an odd value.
            bar.High = Price(random, random() % 100 == 0 ? 3 : kind, level, band);
            bar.Low = Price(random, random() % 100 == 0 ? 3 : kind, level, band);
        }
        engine.SmoothBarCount = plain.SmoothBarCount = n;
        for (int32_t k = 0; k < n; ++k) engine.SmoothBars[k] = plain.SmoothBars[k] = {-1.0f, -1.0f, 5, 5, 7};
        PrepareSmoothBars(engine, bars.data());
        PrepareSmoothBarsPlain(plain, bars.data());
        for (int32_t k = 0; k < n; ++k) {
            const float high = plain.SmoothBars[k].High;
            const float low = plain.SmoothBars[k].Low;
            const SmoothBar& entry = engine.SmoothBars[k];
            ASSERT_EQ(std::bit_cast<uint32_t>(entry.High), std::bit_cast<uint32_t>(high))
                << "series " << series << " entry " << k << ": " << entry.High << " against " << high;
            ASSERT_EQ(std::bit_cast<uint32_t>(entry.Low), std::bit_cast<uint32_t>(low))
                << "series " << series << " entry " << k << ": " << entry.Low << " against " << low;
            ASSERT_EQ(entry.TopCandidate, 0);
            ASSERT_EQ(entry.BottomCandidate, 0);
            ASSERT_EQ(entry.Mark, 0);
            ++compared;
        }
    }
    EXPECT_GT(compared, int64_t{800000});
    std::feclearexcept(FE_ALL_EXCEPT);  // the odd values raise flags outside any export
}

TEST(SmoothAverageEquivalence, PricesTooFarApartForADoubleSumStayExtended) {
    // 1 + 2^-24 + 2^-55 is exact in extended precision and lies just above
    // the halfway point between the floats 1 and 1 + 2^-23; a double sum
    // would round it onto that point and then to 1.
    auto state = testing::FreshState();
    SmoothEngine& engine = state->smooth;
    const FpuPrecisionGuard fpu;
    const float highs[] = {1.0f, 1.0f, 1.0f, 0x1p-55f, 0x1p-24f, 1.0f, 1.0f};
    std::vector<HostBar> bars(std::size(highs));
    for (size_t k = 0; k < bars.size(); ++k) bars[k] = HostBar{0, 1.0f, highs[k], 0.5f, 1.0f, 1.0f, {}};
    engine.SmoothBarCount = static_cast<int32_t>(bars.size());
    PrepareSmoothBars(engine, bars.data());
    auto plain_state = testing::FreshState();
    plain_state->smooth.SmoothBarCount = engine.SmoothBarCount;
    PrepareSmoothBarsPlain(plain_state->smooth, bars.data());
    EXPECT_EQ(engine.SmoothBars[5].High, plain_state->smooth.SmoothBars[5].High);
    EXPECT_EQ(engine.SmoothBars[5].High, static_cast<float>((1.0L + 0x1p-23L) / 3.0L));
}

}  // namespace
}  // namespace tarvel
