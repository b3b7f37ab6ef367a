// macdsnum truncates ratio x 100 through a double and SSE (WholePercent)
// instead of an extended product and the x87 unit's integer conversion
// (WholePercentPlain). This test checks that both, and the export, give the
// same float, bit for bit, for
// a sweep over every float bit pattern (one in 251) and for the values where
// the two could part: signed zeros, subnormals, whole and half percents,
// the edges of the 32-bit and 64-bit integer ranges, infinities and NaNs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host/export_table.h"
#include "host/fpu_guard.h"
#include "host/library_state.h"
#include "support/bars.h"

namespace tarvel {
namespace {

std::vector<float> EdgeValues() {
    std::vector<float> values = {0.0f, -0.0f, 0.874f, -0.874f, 0.005f, -0.005f, 0.01f, -0.01f, 0.995f, -0.995f,
                                 std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(), std::bit_cast<float>(0x7f800001u),
                                 16777216.0f, -16777216.0f, 8388608.5f};
    // Around the integer ranges' edges: 2^31 / 100, 2^63 / 100, and 2^24.
    for (float centre : {21474836.48f, 92233720368547758.08f, 16777216.0f, 1.0f, 0.01f}) {
        for (float sign : {1.0f, -1.0f}) {
            float v = sign * centre;
            for (int step = 0; step < 64; ++step) v = std::nextafter(v, 0.0f);
            for (int step = 0; step < 128; ++step, v = std::nextafter(v, sign * INFINITY)) values.push_back(v);
        }
    }
    for (int whole = -300; whole <= 300; ++whole) {
        values.push_back(static_cast<float>(whole) / 100.0f);
        values.push_back((static_cast<float>(whole) + 0.5f) / 100.0f);
    }
    return values;
}

TEST(MacdPercentEquivalence, SseTruncationGivesThePlainExtendedResultForEveryKindOfRatio) {
    std::vector<float> ratios = EdgeValues();
    for (uint64_t pattern = 0; pattern <= 0xFFFFFFFFull; pattern += 251)
        ratios.push_back(std::bit_cast<float>(static_cast<uint32_t>(pattern)));

    auto state = testing::FreshState();
    StructureEngine& engine = state->structure;
    std::vector<float> result(static_cast<size_t>(kWorkBarCapacity));
    HostCallRecord record{};
    record.Result = result.data();
    int64_t compared = 0, differing = 0;
    for (size_t from = 0; from < ratios.size(); from += static_cast<size_t>(kWorkBarCapacity)) {
        const int32_t n = static_cast<int32_t>(std::min(ratios.size() - from, static_cast<size_t>(kWorkBarCapacity)));
        for (int32_t k = 0; k < n; ++k) engine.WorkBars[k].High = ratios[from + size_t(k)];
        engine.WorkBarCount = n;
        record.BarCount = n;
        ASSERT_EQ(CallExport(macdsnum, *state, &record), 1);
        const FpuPrecisionGuard fpu;  // the plain form at the exports' precision
        for (int32_t k = 0; k < n; ++k) {
            const float ratio = ratios[from + size_t(k)];
            const uint32_t want = std::bit_cast<uint32_t>(WholePercentPlain(ratio));
            const uint32_t got = std::bit_cast<uint32_t>(result[size_t(k)]);
            const uint32_t fast = std::bit_cast<uint32_t>(WholePercent(ratio));
            ++compared;
            if ((got != want || fast != want) && ++differing <= 10)
                ADD_FAILURE() << "ratio bits " << std::hex << std::bit_cast<uint32_t>(ratio) << ": export " << got
                              << ", fast form " << fast << ", plain form " << want;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(compared, int64_t{17000000});
}

}  // namespace
}  // namespace tarvel
