// newbi's MACD lines are worked out in single precision (the sum through a
// double; ComputeMacdLines) instead of extended precision rounded after
// every operation (ComputeMacdLinesPlain). This test checks that both give
// the same lines, bit for bit, on generated closes: random walks at every
// scale, closes
// beyond half the largest float (where doubling a float overflows), tiny
// and subnormal ones, signed zeros, infinities and NaNs. Only the cross rule
// reads the lines, with comparisons, so any NaN stands for any other.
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

bool SameValue(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

float Close(std::mt19937& random, float& level, int kind) {
    constexpr float kMax = std::numeric_limits<float>::max();
    switch (kind) {
        case 0:  // a walk in cents
            level = std::max(0.01f, level + 0.01f * static_cast<float>(static_cast<int>(random() % 41) - 20));
            return level;
        case 1:  // near the top of the float range
            return kMax * (0.4f + 0.6f * static_cast<float>(random() % 1000) / 1000.0f) *
                   (random() % 4 == 0 ? -1.0f : 1.0f);
        case 2:  // tiny and subnormal
            return std::numeric_limits<float>::denorm_min() * static_cast<float>(random() % 5000) *
                   (random() % 2 ? -1.0f : 1.0f);
        default: {  // any bit pattern, specials included
            const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN(), kMax, -kMax};
            return random() % 3 == 0 ? specials[random() % 7] : std::bit_cast<float>(static_cast<uint32_t>(random()));
        }
    }
}

TEST(SmoothMacdEquivalence, SinglePrecisionStepsGiveTheLinesOfTheExtendedForm) {
    auto state = testing::FreshState();
    SmoothEngine& engine = state->smooth;
    auto plain_state = testing::FreshState();
    SmoothEngine& plain = plain_state->smooth;
    std::mt19937 random(6029);
    const FpuPrecisionGuard fpu;  // both forms at the exports' precision
    int64_t compared = 0;
    for (int series = 0; series < 3000; ++series) {
        const int32_t n = 1 + static_cast<int32_t>(random() % 600);
        std::vector<HostBar> bars(static_cast<size_t>(n));
        float level = 1.0f + static_cast<float>(random() % 100000) * 0.01f;
        const int main_kind = series % 4;
        for (HostBar& bar : bars) {
            bar = HostBar{};
            // Mostly the series' own kind, now and then another.
            bar.Close = Close(random, level, random() % 10 == 0 ? static_cast<int>(random() % 4) : main_kind);
        }
        engine.SmoothBarCount = plain.SmoothBarCount = n;
        ComputeMacdLines(engine, bars.data(), 24, 12, 6);
        ComputeMacdLinesPlain(plain, bars.data(), 24, 12, 6);
        const float* dif = plain.MacdDif;
        const float* dea = plain.MacdDea;
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_TRUE(SameValue(engine.MacdDif[k], dif[size_t(k)]))
                << "series " << series << " bar " << k << ": dif " << engine.MacdDif[k] << " against " << dif[size_t(k)];
            ASSERT_TRUE(SameValue(engine.MacdDea[k], dea[size_t(k)]))
                << "series " << series << " bar " << k << ": dea " << engine.MacdDea[k] << " against " << dea[size_t(k)];
            ++compared;
        }
    }
    EXPECT_GT(compared, int64_t{500000});
    std::feclearexcept(FE_ALL_EXCEPT);  // the specials raise flags outside any export
}

}  // namespace
}  // namespace tarvel
