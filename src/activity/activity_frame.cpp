// The frame of the activity screens: which bars are screened, and the peak
// each of them is measured from. The sliding peak's plain form is PlainPeak,
// the frame's PlainScreenBars (activity_plain.cpp).
#include "activity/activity_frame.h"

#include <algorithm>
#include <limits>

#include "activity/activity_plain.h"
#include "platform/plain_forms.h"

namespace tarvel {

PeakLevels PeakLevelsOf(const PeakHighReads& r) {
    const float level = static_cast<float>(static_cast<long double>(r.high) + kPeakLevelMargin);
    return PeakLevels{.level = level, .limit = kSameDayCloseLimit * level};
}

float PeakLevel(ActivityScan& scan, int32_t m) {
    return Recall(scan.state.memos.peak_level, PeakHighReads{.high = scan.s.H(m)}, PeakLevelsOf).level;
}

bool NoSameDayCloseAbovePeak(ActivityScan& scan, int32_t m) {
    const ActivitySeries& s = scan.s;
    const long double limit = Recall(scan.state.memos.peak_level, PeakHighReads{.high = s.H(m)}, PeakLevelsOf).limit;
    // The highest close of the day so far (a NaN never above a limit, nor
    // taken), kept while the peaks move on within one day.
    ActivityState& state = scan.state;
    if (DayStart(m) != state.day_closes_start || m < state.day_closes_next) {
        state.day_closes_start = DayStart(m);
        state.day_closes_next = state.day_closes_start;
        state.day_closes_high = -std::numeric_limits<float>::infinity();
    }
    for (; state.day_closes_next < m; ++state.day_closes_next) {
        const float c = s.C(state.day_closes_next);
        if (c > state.day_closes_high) state.day_closes_high = c;
    }
    return !(state.day_closes_high > limit);
}

namespace {

// The lows a bar's tests read reach back to the 75 before its peak, the
// reference values five bars around the peak and five after the bar.
constexpr int32_t kReferenceReach = 5;

// These two always inlined into the frame's loop, which makes them for most
// bars.
[[gnu::always_inline]] inline bool WindowsOneValue(ActivityScan& scan, int32_t m, int32_t t) {
    const ActivitySeries& s = scan.s;
    ActivityState& state = scan.state;
    const int32_t reach = std::min(t + kReferenceReach, s.count - 1);
    // The ends of each stretch first: where they differ there is no run.
    return BitsOf(s.R(m - kReferenceReach)) == BitsOf(s.R(reach)) && BitsOf(s.C(m + 1)) == BitsOf(s.C(t)) &&
           BitsOf(s.L(m - kRiseWindow)) == BitsOf(s.L(t)) &&
           SameOver<&ActivitySeries::R>(state.reference_run, s, m - kReferenceReach, reach) &&
           SameOver<&ActivitySeries::C>(state.close_run, s, m + 1, t) &&
           SameOver<&ActivitySeries::L>(state.low_run, s, m - kRiseWindow, t);
}

[[gnu::always_inline]] inline FlatBarReads FlatReadsOfBar(const ActivitySeries& s, int32_t m, int32_t t) {
    const int32_t p = DayStart(t) - 1;
    const bool previous_day = p > 1;
    return FlatBarReads{.age = t - m,
                        .has_previous_day = previous_day,
                        .peak_high = s.H(m),
                        .low = s.L(t),
                        .close = s.C(t),
                        .reference = s.R(t),
                        .previous_close = previous_day ? s.C(p) : 0.0f,
                        .previous_reference = previous_day ? s.R(p) : 0.0f};
}

}  // namespace

bool EveryWindowOneValue(ActivityScan& scan, int32_t m, int32_t t) { return WindowsOneValue(scan, m, t); }

FlatBarReads FlatBarReadsOf(const ActivitySeries& s, int32_t m, int32_t t) { return FlatReadsOfBar(s, m, t); }

namespace {

// The peak of each screened bar, for t rising one bar a step: the highest
// high of the kPeakWindow bars up to t, the earliest of equal highs, as a
// walk from the window's first bar that takes each strictly higher bar finds
// it (so a NaN high is never taken, and one on the window's first bar stays
// the peak). The candidates are kept in a queue as the window slides, so a
// bar costs a few steps instead of a walk over the whole window (that walk,
// its plain form, is PlainPeak).
class SlidingPeak {
public:
    SlidingPeak(const ActivitySeries& s, int32_t first_t) : s_(s), next_(first_t - (kPeakWindow - 1)) {}

    int32_t At(int32_t t) {
        for (; next_ <= t; ++next_) Push(next_);
        const int32_t start = t - (kPeakWindow - 1);
        while (head_ < tail_ && queue_[head_ & kMask] < start) ++head_;
        const float first = s_.H(start);
        // A first bar that is no NaN is in the queue or behind a higher one.
        return first != first || head_ == tail_ ? start : queue_[head_ & kMask];
    }

private:
    // Room for the window and the bar about to leave it.
    static constexpr int32_t kRing = 128;
    static_assert(kRing > kPeakWindow && (kRing & (kRing - 1)) == 0);
    static constexpr int32_t kMask = kRing - 1;

    void Push(int32_t x) {
        const float h = s_.H(x);
        if (h != h) return;  // a NaN is never the peak of a window it does not start
        while (tail_ > head_ && s_.H(queue_[(tail_ - 1) & kMask]) < h) --tail_;
        queue_[tail_++ & kMask] = x;
    }

    const ActivitySeries& s_;
    int32_t next_;  // the next bar to enter the queue
    int32_t queue_[kRing] = {};
    int32_t head_ = 0, tail_ = 0;  // the candidates, earliest first, highs falling
};

// The screen's verdict of bar t with its peak m: through FlatReads when
// every window the tests read is one value, so that it is that of the last
// bar with the same FlatBarReads (on a flat stretch every bar is such a
// bar), else through the look-ups.
bool ScreenBar(ActivityScan& scan, const ActivityScreen& screen, int32_t m, int32_t t) {
    if (!WindowsOneValue(scan, m, t)) return screen.bar(LookUpReads{.scan = scan, .m = m, .t = t});
    ActivityMemos& memos = scan.state.memos;
    return Recall(memos.flat_bar_verdict, FlatReadsOfBar(scan.s, m, t), [&screen, &memos](const FlatBarReads& key) {
        return screen.flat_bar(FlatReads{.key = key, .memo_room = memos});
    });
}

}  // namespace

bool ActivityRecordServed(RefusalNote& refusal, const HostCallRecord* record) {
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return false;
    }
    if (record->PeriodCode != TARVEL_PERIOD_1MIN) {
        Refuse(refusal, "the activity screens need one-minute bars (period code ", TARVEL_PERIOD_1MIN,
               ") and the record has code ", record->PeriodCode);
        return false;
    }
    if (record->BarCount < kActivityMinBars) {
        Refuse(refusal, "the activity screens need at least ", kActivityMinBars,
               " one-minute bars (three days) and the record has ", record->BarCount, ": pass a longer series");
        return false;
    }
    if (!NoteBarsAndResult(record, refusal)) return false;
    if (record->Param1 == nullptr) {
        RefuseMissingParameter(refusal, "Param1", "the reference series, one value per bar");
        return false;
    }
    return true;
}

int32_t RunActivityFrame(RefusalNote& refusal, ActivityState& state, const HostCallRecord* record,
                         const ActivityScreen& screen) {
    if (!ActivityRecordServed(refusal, record)) return kRefusedStatus;
    const ActivitySeries s{record->Bars, record->Param1, record->BarCount};
    const int32_t n = s.count;
    float* result = record->Result;
    for (int32_t k = 0; k < n; ++k) result[k] = 0.0f;

    if constexpr (kPlainForms) {
        PlainScreenBars(s, screen.lowest_t, screen.plain, result);
        return 0;
    }
    int32_t judged_peak = -1;
    bool peak_passes = false;
    const int32_t first_t = FirstScreenedBar(n, screen.lowest_t);
    ActivityScan scan = StartActivityScan(state, s, first_t);
    SlidingPeak peak(s, first_t);
    for (int32_t t = first_t; t < n; ++t) {
        const int32_t m = peak.At(t);
        if (m > t - kPeakMinAge) continue;
        if (m != judged_peak) {
            judged_peak = m;
            peak_passes = screen.peak(scan, m);
        }
        if (peak_passes && ScreenBar(scan, screen, m, t)) result[t] = 1.0f;
    }
    return 0;
}

}  // namespace tarvel
