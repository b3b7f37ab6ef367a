/*
 * Derives float series from bars and from one another. MacdHistogram and WholeSeriesSection return
 * one value per input value, the latter boiling a set of marks down to a single sign at the front.
 * AlignByTime alone works on two series: it carries values from a reference onto other bars, and
 * throws rather than fill a bar that has nothing before it.
 */
#include "series.h"

#include "errors.h"

namespace tarvel::tool {

std::vector<float> Closes(const std::vector<HostBar>& bars) {
    std::vector<float> closes(bars.size());
    for (size_t k = 0; k < bars.size(); ++k) closes[k] = bars[k].Close;
    return closes;
}

// Both averages start at the first close and dea at the first dif, so histogram[0] is 0. With
// 12/26/9 and closes 10, 13: the averages become 10.4615 and 10.2222, dif 0.2393, dea 0.0479, and
// the histogram 0.3829.
std::vector<float> MacdHistogram(const std::vector<float>& closes, int fast, int slow, int signal) {
    std::vector<float> histogram(closes.size(), 0.0f);
    if (closes.empty()) return histogram;
    long double ema_fast = closes[0], ema_slow = closes[0], dea = 0.0L;
    for (size_t k = 0; k < closes.size(); ++k) {
        const long double x = closes[k];
        if (k > 0) {
            ema_fast = (2.0L * x + (fast - 1) * ema_fast) / (fast + 1);
            ema_slow = (2.0L * x + (slow - 1) * ema_slow) / (slow + 1);
        }
        const long double dif = ema_fast - ema_slow;
        dea = k == 0 ? dif : (2.0L * dif + (signal - 1) * dea) / (signal + 1);
        histogram[k] = static_cast<float>(2.0L * (dif - dea));
    }
    return histogram;
}

// Marks 0, 0, -1, 1 give -1, 0, 0, 0.
std::vector<float> WholeSeriesSection(const std::vector<float>& marks) {
    std::vector<float> section(marks.size(), 0.0f);
    for (float m : marks) {
        if (m != 0.0f) {
            if (!section.empty()) section[0] = m > 0.0f ? 1.0f : -1.0f;
            break;
        }
    }
    return section;
}

// Needs ascending times in both series, because r never moves back, and one value per reference
// bar. With reference times 10, 20, 30, a bar at 25 takes the value at 20.
std::vector<float> AlignByTime(const BarSeries& reference, const std::vector<float>& values,
                               const BarSeries& bars) {
    std::vector<float> aligned(bars.size());
    size_t r = 0;
    for (size_t k = 0; k < bars.size(); ++k) {
        const int32_t t = bars.bars[k].Time;
        while (r + 1 < reference.size() && reference.bars[r + 1].Time <= t) ++r;
        if (reference.size() == 0 || reference.bars[r].Time > t)
            throw FileError(bars.source, bars.line[k],
                            "bar '" + bars.time_text[k] + "' is older than the first bar of " + reference.source +
                                " ('" + (reference.size() ? reference.time_text[0] : std::string()) + "')");
        aligned[k] = values[r];
    }
    return aligned;
}

}  // namespace tarvel::tool
