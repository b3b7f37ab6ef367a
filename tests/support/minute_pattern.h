// One-minute series with a reference series beside them, for the activity
// screens' tests. Header-only and free of library headers, so that the
// native tests and the Windows tests build the same series.
#pragma once

#include <cstdint>
#include <vector>

namespace minute_pattern {

inline constexpr int32_t kBarsPerDay = 240;

struct MinuteBar {
    float high;
    float low;
    float close;
};

struct MinuteSeries {
    std::vector<MinuteBar> bars;
    std::vector<float> reference;

    int32_t size() const { return static_cast<int32_t>(bars.size()); }
    void Set(int32_t k, double high, double low, double close) {
        bars[k] = {static_cast<float>(high), static_cast<float>(low), static_cast<float>(close)};
    }
    // Seconds since 1970 of bar k: 09:31..11:30 and 13:01..15:00 at UTC+8.
    static int32_t TimeOf(int32_t k) {
        const int32_t day = k / kBarsPerDay, slot = k % kBarsPerDay;
        const int32_t minute = slot < 120 ? 9 * 60 + 31 + slot : 13 * 60 + 1 + (slot - 120);
        return 1262304000 + day * 86400 + (minute - 8 * 60) * 60;
    }
};

// A quiet stock that rises into a peak at bar m and pulls back from it. All
// prices are multiplied by `scale`.
//  - every bar first: close 10.00, high 10.01, low 9.95; reference 3000;
//  - the 40 bars before m: closes climbing evenly from 10.00 to
//    rise_top_close, each high a cent above and each low a cent below its
//    close (so the trough is bar m - 41 and the rise makes a new high on
//    every bar);
//  - m: the peak;
//  - every bar after m: the pull-back, its highs creeping up by 0.0001 a bar
//    (so that once the peak has left the 90-bar window the newest bar is
//    the window's high and too young to be a peak).
struct PeakShape {
    double scale = 1.0;
    double rise_top_close = 10.40;
    double peak_high = 10.50, peak_low = 10.38, peak_close = 10.40;
    double pull_high = 10.46, pull_low = 10.43, pull_close = 10.45;
};

inline MinuteSeries PeakAndPullback(int32_t n, int32_t m, const PeakShape& shape = {}) {
    const double s = shape.scale;
    MinuteSeries series;
    series.bars.assign(static_cast<size_t>(n), MinuteBar{});
    series.reference.assign(static_cast<size_t>(n), 3000.0f);
    for (int32_t k = 0; k < n; ++k) series.Set(k, 10.01 * s, 9.95 * s, 10.00 * s);
    for (int32_t i = 0; i < 40; ++i) {
        const double close = 10.00 + (shape.rise_top_close - 10.00) * (i + 1) / 40.0;
        series.Set(m - 40 + i, (close + 0.01) * s, (close - 0.01) * s, close * s);
    }
    series.Set(m, shape.peak_high * s, shape.peak_low * s, shape.peak_close * s);
    for (int32_t k = m + 1; k < n; ++k)
        series.Set(k, (shape.pull_high + 0.0001 * (k - m)) * s, shape.pull_low * s, shape.pull_close * s);
    return series;
}

}  // namespace minute_pattern
