/*
 * Derives float series from bars (closes, a MACD histogram, a section signal, reference values
 * matched by time) and words the complaints about spans and periods that do not fit the bars. The
 * functions share no state, and each series result has one value per element of the series it is
 * laid over. MacdHistogram takes its spans unchecked, so MacdSpansProblem has to be asked first.
 * AlignByTime throws when it finds no match, while the two text functions return an empty string
 * when they have nothing to report.
 */
#include "series.h"

#include <algorithm>

#include "bars_error.h"
#include "resample.h"

namespace tarvel::tool {

std::vector<float> Closes(const std::vector<HostBar>& bars) {
    std::vector<float> closes(bars.size());
    for (size_t k = 0; k < bars.size(); ++k) closes[k] = bars[k].Close;
    return closes;
}

// One pass carries the three averages along. Spans must be 1 or more: -1 would divide by zero,
// while 1 makes an average equal its input.
std::vector<float> MacdHistogram(const std::vector<float>& closes, int fast, int slow, int signal) {
    std::vector<float> histogram(closes.size(), 0.0f);
    if (closes.empty()) return histogram;
    long double ema_fast = closes[0], ema_slow = closes[0], dea = 0.0L;
    // With closes 10 and 13 and spans 2, 5 and 3, bar 1 has averages 12 and 11, so dif is 1, dea
    // 0.5 and the histogram 1. Bar 0 is 0, as both averages start at the same close.
    for (size_t k = 0; k < closes.size(); ++k) {
        const long double x = closes[k];
        if (k > 0) {
            // Spans go into the arithmetic as long double: span + 1 of the
            // largest int is no overflow there, and every int is exact.
            ema_fast = (2.0L * x + (fast - 1.0L) * ema_fast) / (fast + 1.0L);
            ema_slow = (2.0L * x + (slow - 1.0L) * ema_slow) / (slow + 1.0L);
        }
        const long double dif = ema_fast - ema_slow;
        dea = k == 0 ? dif : (2.0L * dif + (signal - 1.0L) * dea) / (signal + 1.0L);
        histogram[k] = static_cast<float>(2.0L * (dif - dea));
    }
    return histogram;
}

std::string MacdSpansProblem(int fast, int slow, int signal, size_t bars) {
    const struct {
        const char* name;
        int span;
    } spans[] = {{"fast", fast}, {"slow", slow}, {"signal", signal}};
    for (const auto& s : spans) {
        if (s.span < 1) return std::string("the ") + s.name + " span is " + std::to_string(s.span) + ": spans are 1 or more";
        // Negative spans have already returned above; the cast would turn them into huge numbers.
        if (static_cast<size_t>(s.span) > bars)
            return std::string("the ") + s.name + " span " + std::to_string(s.span) + " is longer than the " +
                   std::to_string(bars) + " bars: pass spans of 1 to " + std::to_string(bars);
    }
    return std::string();
}

std::vector<float> WholeSeriesSection(const std::vector<float>& marks) {
    std::vector<float> section(marks.size(), 0.0f);
    for (float m : marks) {
        // Only the first non-zero mark counts: marks 0, -1, 1 give -1, 0, 0.
        if (m != 0.0f) {
            if (!section.empty()) section[0] = m > 0.0f ? 1.0f : -1.0f;
            break;
        }
    }
    return section;
}

std::vector<float> AlignByTime(const BarSeries& reference, const std::vector<float>& values,
                               const BarSeries& bars) {
    std::vector<float> aligned(bars.size());
    size_t r = 0;
    // r only moves forward, so both series must be in time order. With reference times 10, 20 and
    // 30, bars at 20 and 25 both take the value at 20; among equal reference times the last one
    // wins.
    for (size_t k = 0; k < bars.size(); ++k) {
        const int32_t t = bars.bars[k].Time;
        while (r + 1 < reference.size() && reference.bars[r + 1].Time <= t) ++r;
        if (reference.size() == 0 || reference.bars[r].Time > t)
            throw FileError(bars.source, bars.line[k],
                            "bar '" + std::string(bars.time_text[k]) + "' is older than the first bar of " + reference.source +
                                " ('" + (reference.size() ? std::string(reference.time_text[0]) : std::string()) + "')");
        aligned[k] = values[r];
    }
    return aligned;
}

}  // namespace tarvel::tool

namespace tarvel::tool {

std::string PeriodSpacingNote(const BarSeries& bars, uint8_t period) {
    constexpr int64_t kHour = 3600, kDay = 24 * kHour;
    if (bars.size() < 3) return std::string();
    std::vector<int64_t> steps(bars.size() - 1);
    for (size_t k = 1; k < bars.size(); ++k)
        steps[k - 1] = static_cast<int64_t>(bars.bars[k].Time) - bars.bars[k - 1].Time;
    // The median gap is taken so that a few long breaks do not sway it: gaps of 60, 60, 61200 and
    // 60 seconds give 60.
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    const int64_t usual = steps[steps.size() / 2];
    auto spacing = [&] {
        auto count = [](int64_t n, const char* unit) {
            return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
        };
        return usual < kHour ? count(usual / 60, "minute")
                             : usual < kDay ? count(usual / kHour, "hour") : count(usual / kDay, "day");
    };
    // Bars of a minute level (resampled ones): the longest level the usual
    // spacing reaches, when it is under three of its spans (the breaks
    // between sessions stretch a few of the gaps).
    const ResampleLevel* minute_level = nullptr;
    // The last match wins, which relies on levels listed from short to long: 1800 seconds fits
    // both 15min (900 to under 2700) and 30min, and 30min is kept.
    for (const ResampleLevel& level : ResampleLevels())
        if (level.minutes > 0 && usual >= level.minutes * 60 && usual < 3 * level.minutes * 60) minute_level = &level;
    std::string advice;
    // Order matters: 5-minute bars under the daily code would also pass the under-six-hours test,
    // so the branch that names their level comes before it.
    if (period == TARVEL_PERIOD_1MIN && usual >= kDay / 2)
        advice = "--period 1min is for one-minute bars: pass --period daily (or weekly)";
    else if ((period == TARVEL_PERIOD_1MIN || period == TARVEL_PERIOD_DAILY) && minute_level != nullptr)
        advice = std::string("the period is ") + (period == TARVEL_PERIOD_1MIN ? "1min" : "daily") + ": for " +
                 minute_level->name + " bars pass --period " + minute_level->name;
    else if (period == TARVEL_PERIOD_DAILY && usual < 6 * kHour)
        advice = "the period is daily: for one-minute bars pass --period 1min";
    else if (period == TARVEL_PERIOD_WEEKLY && usual < 3 * kDay)
        advice = usual >= kDay / 2 ? "the period is weekly: for daily bars pass --period daily"
                                   : "the period is weekly: for one-minute bars pass --period 1min";
    if (advice.empty()) return std::string();
    return bars.source + ": note: the bars are usually " + spacing() + " apart, but " + advice;
}

}  // namespace tarvel::tool
