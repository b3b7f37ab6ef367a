// The frame of the activity screens: which bars are screened, and the peak
// each of them is measured from.
#include "activity/activity_frame.h"

#include <algorithm>

namespace tarvel {

float PeakLevel(const ActivitySeries& s, int32_t m) {
    return static_cast<float>(static_cast<long double>(s.H(m)) + 0.01L);
}

bool NoSameDayCloseAbovePeak(const ActivitySeries& s, int32_t m) {
    const long double limit = 1.005L * PeakLevel(s, m);
    for (int32_t x = DayStart(m); x < m; ++x)
        if (s.C(x) > limit) return false;
    return true;
}

int32_t RunActivityFrame(RefusalNote& refusal, const HostCallRecord* record, int32_t lowest_t, ActivityScreen screen) {
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return -1;
    }
    if (record->PeriodCode != TARVEL_PERIOD_1MIN) {
        Refuse(refusal, "the activity screens need one-minute bars (period code ", TARVEL_PERIOD_1MIN,
               ") and the record has code ", record->PeriodCode);
        return -1;
    }
    if (record->BarCount < kActivityMinBars) {
        Refuse(refusal, "the activity screens need at least ", kActivityMinBars,
               " one-minute bars (three days) and the record has ", record->BarCount, ": pass a longer series");
        return -1;
    }
    if (!NoteBarsAndResult(record, refusal)) return -1;
    if (record->Param1 == nullptr) {
        RefuseMissingParameter(refusal, "Param1", "the reference series, one value per bar");
        return -1;
    }
    const ActivitySeries s{record->Bars, record->Param1, record->BarCount};
    const int32_t n = s.count;
    float* result = record->Result;
    for (int32_t k = 0; k < n; ++k) result[k] = 0.0f;

    int32_t judged_peak = -1;
    bool peak_passes = false;
    for (int32_t t = std::max(n - kActivityScreenedBars, lowest_t); t < n; ++t) {
        // The highest high of the window; the earliest of equal highs.
        int32_t m = t - (kPeakWindow - 1);
        for (int32_t x = m + 1; x <= t; ++x)
            if (s.H(x) > s.H(m)) m = x;
        if (m > t - kPeakMinAge) continue;
        if (m != judged_peak) {
            judged_peak = m;
            peak_passes = screen.peak(s, m);
        }
        if (peak_passes && screen.bar(s, m, t)) result[t] = 1.0f;
    }
    return 0;
}

}  // namespace tarvel
