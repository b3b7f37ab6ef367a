// newkxian and newbi through tarvel.dll, with records laid out at the
// host's byte offsets.
#include <gtest/gtest.h>

#include "support/worked_examples.h"
#include "windows/dll_host.h"

namespace wintest {
namespace {

constexpr float kUntouched = -777.0f;

// A rise to bar 6, a shallow pull-back to bar 10, a rise to bar 17, a fall
// to bar 23 and a rise; each bar one unit high, closing at its high.
std::vector<Bar> PullBackSeries(float bar_10_low = 15.45f) {
    std::vector<Bar> bars;
    int32_t time = 1262332800;
    for (float low : tarvel::examples::PullBackLows()) {
        const float high = low + 1.0f;
        bars.push_back({time, low, high, low, high, 1000.0f});
        time += 86400;
    }
    bars[10].low = bar_10_low;
    return bars;
}

std::vector<Bar> Flat(size_t n) {
    std::vector<Bar> bars;
    for (size_t k = 0; k < n; ++k)
        bars.push_back({1262332800 + static_cast<int32_t>(k) * 86400, 10, 10.5f, 9.5f, 10, 1000});
    return bars;
}

std::vector<float> Marks(size_t n, std::initializer_list<std::pair<size_t, float>> marks) {
    std::vector<float> out(n, 0.0f);
    for (auto [k, v] : marks) out[k] = v;
    return out;
}

const std::vector<float> kAllFour = Marks(31, {{6, 1}, {10, -1}, {17, 1}, {23, -1}});

TEST(SmoothThroughTheDll, NewkxianThenNewbiReadSeriesFlagAndPeriodCode) {
    struct Case {
        uint8_t period;
        uint32_t flag;
        std::vector<float> strokes;
    };
    const Case cases[] = {
        {8, 1, kAllFour},
        {8, 0, Marks(31, {{17, 1}, {23, -1}})},  // 1.25 x the threshold drops the pull-back
        {3, 0, kAllFour},                        // one-minute thresholds are small
    };
    for (const Case& c : cases) {
        RawRecord record(PullBackSeries(), c.period);
        record.SetSeriesFlag(c.flag);
        EXPECT_EQ(record.Call("newkxian"), 0);
        EXPECT_EQ(record.result(), kAllFour);
        record.ResetResult();
        EXPECT_EQ(record.Call("newbi"), 0);
        EXPECT_EQ(record.result(), c.strokes) << "period " << int(c.period) << " flag " << c.flag;
    }
}

TEST(SmoothThroughTheDll, LimitsOfNewkxianAndNewbi) {
    RawRecord two(Flat(2), 8);
    EXPECT_EQ(two.Call("newkxian"), 0);
    EXPECT_EQ(two.result(), std::vector<float>(2, kUntouched));

    RawRecord three(Flat(3), 8);
    EXPECT_EQ(three.Call("newkxian"), 0);
    EXPECT_EQ(three.result(), std::vector<float>(3, 0.0f));

    // 5001 bars: refused with status 0 by both (newkxian may show its box).
    RawRecord too_long(Flat(5001), 8);
    EXPECT_EQ(too_long.Call("newkxian"), 0);
    EXPECT_EQ(too_long.result(), std::vector<float>(5001, kUntouched));
    EXPECT_EQ(too_long.Call("newbi"), 0);
    EXPECT_EQ(too_long.result(), std::vector<float>(5001, kUntouched));

    RawRecord at_limit(Flat(5000), 8);
    EXPECT_EQ(at_limit.Call("newkxian"), 0);
    EXPECT_EQ(at_limit.result(), std::vector<float>(5000, 0.0f));

    for (int32_t count : {-1, -100000}) {
        RawRecord lying(PullBackSeries(), 8);
        lying.SetBarCount(count);
        EXPECT_EQ(lying.Call("newkxian"), 0);
        EXPECT_EQ(lying.Call("newbi"), 0);
        EXPECT_EQ(lying.result(), std::vector<float>(31, kUntouched)) << count;
    }
}

// A host that runs the x87 unit with the zero-divide exception unmasked: a
// bottom on a bar whose low is 0 starts a stroke whose move is measured
// against that low.
TEST(SmoothThroughTheDll, ZeroLowsDoNotRaiseZeroDivideInTheHost) {
    uint16_t saved = 0;
    __asm__ volatile("fnstcw %0" : "=m"(saved) : : "memory");
    const uint16_t trapping = static_cast<uint16_t>(saved & ~0x0004u);
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(trapping) : "memory");
    RawRecord record(PullBackSeries(0.0f), 8);
    record.SetSeriesFlag(1);
    const int32_t kx = record.Call("newkxian");
    const std::vector<float> marks = record.result();
    record.ResetResult();
    const int32_t bi = record.Call("newbi");
    uint16_t after = 0;
    __asm__ volatile("fnstcw %0" : "=m"(after) : : "memory");
    __asm__ volatile("fldcw %0" : : "m"(saved) : "memory");
    EXPECT_EQ(after, trapping) << "the host's control word comes back";
    EXPECT_EQ(kx, 0);
    EXPECT_EQ(bi, 0);
    EXPECT_EQ(marks, kAllFour);
    EXPECT_EQ(record.result(), kAllFour);
}

// A second copy of the DLL has state of its own, as at load.
TEST(SmoothThroughTheDll, NewbiFirstAfterLoadGivesZeros) {
    ASSERT_NE(Library(), nullptr);
    char path[MAX_PATH] = {}, folder[MAX_PATH] = {}, copy[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(Library(), path, MAX_PATH), 0u);
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "tvl", 0, copy), 0u);
    std::string fresh_path = std::string(copy) + ".dll";
    ASSERT_TRUE(CopyFileA(path, fresh_path.c_str(), FALSE));
    DeleteFileA(copy);

    // Fill the loaded DLL's marks first: the copy must not see them.
    RawRecord warm(PullBackSeries(), 8);
    warm.Call("newkxian");

    HMODULE fresh = LoadLibraryA(fresh_path.c_str());
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, Library());
    auto newbi = reinterpret_cast<ExportPointer>(GetProcAddress(fresh, "newbi"));
    ASSERT_NE(newbi, nullptr);
    RawRecord record(PullBackSeries(), 8);
    EXPECT_EQ(record.Call(newbi), 0);
    EXPECT_EQ(record.result(), std::vector<float>(31, 0.0f));
    FreeLibrary(fresh);
    DeleteFileA(fresh_path.c_str());
}

}  // namespace
}  // namespace wintest
