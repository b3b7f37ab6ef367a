// No export allocates on its path: the state is sized once. The one buffer
// that may grow is the big-order file buffer, and only when a larger file
// than any before is read; a repeated call on the same file allocates
// nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/export_table.h"
#include "tarvel/embed.hpp"
#include "support/bars.h"
#include "platform/platform.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tarvel {
namespace {

// Daily bars of a random walk; with the index as Param1 and small constants
// as the others, so that every export has something to work on.
testing::RecordFixture Walk(int32_t n, uint8_t period, bool minute) {
    std::vector<testing::HighLow> prices;
    uint32_t seed = 12345;
    float price = 20.0f;
    for (int32_t k = 0; k < n; ++k) {
        seed = seed * 1103515245u + 12345u;
        price += static_cast<float>(static_cast<int32_t>((seed >> 16) % 21) - 10) * 0.01f;
        if (price < 5.0f) price = 5.0f;
        prices.push_back({price + 0.05f, price - 0.05f});
    }
    testing::RecordFixture fixture(
        testing::BarsFromHighLow(prices, 1262304000, minute ? 60 : 86400), period);
    for (int32_t k = 0; k < n; ++k) {
        fixture.param[0][size_t(k)] = 3000.0f + static_cast<float>(k % 50);
        fixture.param[1][size_t(k)] = 1000.0f;
        fixture.param[2][size_t(k)] = 1400.0f;
        fixture.param[3][size_t(k)] = 1.0f;
    }
    return fixture;
}

void SilentBox(platform::WindowHandle, const char*, const char*, uint32_t) {}

TEST(NoAllocation, NoExportAllocatesOnItsPath) {
    platform::Platform quiet = platform::ActivePlatform();
    quiet.message_box = SilentBox;  // warnings neither shown nor recorded
    const platform::Platform previous = platform::SetActivePlatform(quiet);
    auto state = testing::FreshState();
    // An empty data folder of the test's own: no machine-wide shared object.
    uint8_t folder[255] = {};
    state->bigorder.DataFolderView = folder;
    for (const bool minute : {false, true}) {
        testing::RecordFixture fixture = Walk(minute ? 1200 : 3000, minute ? 3 : 8, minute);
        // Every export once to warm up (the big-order buffer may grow once).
        for (const ExportEntry& entry : kExportTable) CallExport(entry.function, *state, &fixture.record);
        for (const ExportEntry& entry : kExportTable) {
            g_allocations = 0;
            g_counting = true;
            CallExport(entry.function, *state, &fixture.record);
            g_counting = false;
            EXPECT_EQ(g_allocations.load(), 0) << entry.name << (minute ? " on one-minute bars" : " on daily bars");
        }
    }
    platform::SetActivePlatform(previous);
}

// Nor does a screen's form for every bar as the newest.
TEST(NoAllocation, ScreensAsNewestAllocateNothing) {
    platform::Platform quiet = platform::ActivePlatform();
    quiet.message_box = SilentBox;
    const platform::Platform previous = platform::SetActivePlatform(quiet);
    auto state = testing::FreshState();
    for (const bool minute : {false, true}) {
        testing::RecordFixture fixture = Walk(minute ? 2100 : 3000, minute ? 3 : 8, minute);
        const size_t n = static_cast<size_t>(fixture.record.BarCount);
        std::vector<float> results(n);
        std::vector<int32_t> statuses(n);
        for (const ExportEntry& entry : kExportTable) {
            if (!embed::HasResultsAsNewest(entry)) continue;
            g_allocations = 0;
            g_counting = true;
            const bool done = embed::ResultsAsNewest(*state, entry, fixture.record, 0, results.data(), statuses.data());
            g_counting = false;
            EXPECT_TRUE(done) << entry.name;
            EXPECT_EQ(g_allocations.load(), 0) << entry.name << (minute ? " on one-minute bars" : " on daily bars");
        }
    }
    platform::SetActivePlatform(previous);
}

}  // namespace
}  // namespace tarvel
