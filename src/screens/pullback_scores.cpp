// activenum and strongbuy3: for each of the newest 60 daily bars, find the
// recent high, demand that the price has held up since and that the high was
// not overtaken shortly before, then score the run-up into the high. A bar
// that fails a test scores 0. strongbuy3 adds stricter tests.
//
// Parameters (element 0, truncated toward zero): Param1 N, the bars scored
// ending at the high; Param2 M, the high lies at least M - 1 bars back;
// Param3 K, the bars searched for the high; Param4 E (1.0 when absent), the
// deepest pull-back allowed, as a share of the high.
#include "screens/screen_math.h"
#include "screens/pullback_scores.h"

namespace tarvel {

using screens::Quotient;

namespace {

struct ScoreParameters {
    int32_t span;      // N
    int32_t min_age;   // M
    int32_t lookback;  // K
    float pullback;    // E
};

// Windows reach back past bar 0 or forward past the newest bar only when a
// parameter is extreme; such bars are left out of their test.
int64_t Clamp(int64_t value, int64_t lowest, int64_t highest) {
    return value < lowest ? lowest : (value > highest ? highest : value);
}

// The scores this call has given the bars before the one it scores: those
// from its first scored bar on, 0 below it (as the zeroed result holds).
struct EarlierScores {
    const float* from_first;  // the score of bar `first` and on
    int64_t first;

    float At(int32_t k) const { return k < first ? 0.0f : from_first[k - first]; }
};

bool VolumeTestsPass(const HostCallRecord& record, const ScreenVariant& variant, const EarlierScores& scores,
                     int32_t h) {
    const HostBar* bar = record.Bars;
    // The volume bar: the first of h, h-1, h-2, h-3 at 1.8 times the bar
    // before it or more; none gives bar 0, which fails below.
    int32_t t = 0;
    for (int32_t candidate = h; candidate >= h - 3 && candidate >= 1; --candidate) {
        if (static_cast<long double>(bar[candidate].Volume) / 1.8L >= bar[candidate - 1].Volume) {
            t = candidate;
            break;
        }
    }
    if (t < 10) return false;
    if (variant.volume_step_up) {
        for (int32_t k = t - 5; k <= t - 1; ++k)
            if (!(1.1L * bar[k].Volume <= bar[t].Volume)) return false;
    }
    // Five-bar mean, each partial sum and the mean rounded to 32 bits.
    float sum = bar[t].Volume;
    for (int32_t k = t - 1; k >= t - 4; --k) sum = sum + bar[k].Volume;
    const float mean = sum / 5.0f;
    if (!(static_cast<long double>(bar[t].Volume) / 1.4L >= mean)) return false;
    // No signal of this call on the three bars before the high.
    for (int32_t k = h - 1; k >= h - 3; --k)
        if (!(scores.At(k) <= 0.1L)) return false;
    return true;
}

// The score of the run-up into the high at h; sum and score are rounded to
// 32 bits at every step.
float RunUpScore(const HostBar* bar, int32_t h, int32_t span) {
    const int64_t first = Clamp(static_cast<int64_t>(h) - span + 1, 1, h + 1);
    float sum = 0.0f;
    for (int64_t k = first; k <= h; ++k) {
        const HostBar& today = bar[k];
        const float previous_close = bar[k - 1].Close;
        if (today.Close >= previous_close && today.Close > today.Open) {
            const float base = today.Open < previous_close ? previous_close : today.Open;
            sum = static_cast<float>(Quotient(today.High, base) + sum - 1.0L);
        }
    }
    float score = static_cast<float>(static_cast<long double>(sum) / span * 200.0L);
    // Bonuses: 18 % over three bars, 9.8 % over one; not for a bar whose high
    // lies less than 1 % above its low.
    for (int64_t k = Clamp(static_cast<int64_t>(h) - span + 3, 3, h + 1); k <= h; ++k)
        if (Quotient(bar[k].Close, bar[k - 3].Close) >= 1.18L && bar[k].High >= 1.01L * bar[k].Low)
            score = static_cast<float>(score * 1.2L);
    for (int64_t k = first; k <= h; ++k)
        if (Quotient(bar[k].Close, bar[k - 1].Close) >= 1.098L && bar[k].High >= 1.01L * bar[k].Low)
            score = static_cast<float>(score * 1.1L);
    return score;
}

// The tests of bar j; its score, or 0 when a test fails.
float ScoreBar(const HostCallRecord& record, const ScreenVariant& variant, const ScoreParameters& p,
               const EarlierScores& scores, int32_t j) {
    const HostBar* bar = record.Bars;
    const int32_t n = record.BarCount;

    // The peak: the earliest bar holding the highest high of the K bars
    // ending at j.
    int32_t h = j;
    float high = bar[j].High;
    const int64_t oldest = Clamp(static_cast<int64_t>(j) - p.lookback + 1, 0, j);
    for (int64_t k = j - 1; k >= oldest; --k) {
        if (bar[k].High >= high) {
            high = bar[k].High;
            h = static_cast<int32_t>(k);
        }
    }

    if (static_cast<int64_t>(h) > static_cast<int64_t>(j) - p.min_age + 1) return 0.0f;

    // Not overtaken shortly before: an equal high is allowed.
    for (int32_t k = screens::Max(0, h - variant.overtake_lookback); k <= h - 1; ++k)
        if (bar[k].High > high) return 0.0f;

    if (variant.body_test &&
        !(static_cast<long double>(bar[h].High) - bar[h].Close <=
          static_cast<long double>(bar[h].Close) - bar[h].Open))
        return 0.0f;

    if (variant.support_test) {
        const float level = static_cast<float>(static_cast<long double>(bar[h].High) / 3.0L +
                                               2.0L * bar[h].Low / 3.0L);
        for (int32_t k = h + 1; k <= j; ++k)
            if (bar[k].Low < level) return 0.0f;
    }

    const long double least_ratio = 1.0L - p.pullback;
    // The bar after the high; when the high is the newest bar there is none
    // yet, and the first pull-back is not judged.
    if (h + 1 <= n - 1 && !(Quotient(bar[h + 1].Low, high) >= least_ratio)) return 0.0f;
    for (int32_t k = h + 2; k <= j; ++k) {
        const float mean =
            static_cast<float>((static_cast<long double>(bar[k - 1].Low) + bar[k].Low) / 2.0L);
        if (!(Quotient(mean, high) >= least_ratio)) return 0.0f;
    }

    if ((variant.volume_always || p.span == 3) && !VolumeTestsPass(record, variant, scores, h))
        return 0.0f;

    // No bars to score: 0, without the division by the span.
    if (p.span == 0) return 0.0f;
    return RunUpScore(bar, h, p.span);
}

}  // namespace

namespace {

ScoreParameters ScoreParametersOf(const HostCallRecord& record) {
    return ScoreParameters{.span = screens::TruncateParameter(record.Param1[0]),
                           .min_age = screens::TruncateParameter(record.Param2[0]),
                           .lookback = screens::TruncateParameter(record.Param3[0]),
                           .pullback = record.Param4 != nullptr ? record.Param4[0] : 1.0f};
}

// The first bar scored in a series of n bars (at least n - 60).
int64_t FirstScoredBar(int32_t n, const ScreenVariant& variant, const ScoreParameters& p) {
    int64_t first = static_cast<int64_t>(n) - kScoredBars;
    if (variant.first_bar_from_span) {
        const int64_t reach = static_cast<int64_t>(p.lookback) + p.span;
        if (reach > first) first = reach;
    } else if (first < 35) {
        first = 35;
    }
    if (first < 0) first = 0;
    return first;
}

}  // namespace

void PeakPullbackScore(const HostCallRecord& record, const ScreenVariant& variant) {
    const int32_t n = record.BarCount;
    const ScoreParameters p = ScoreParametersOf(record);

    for (int32_t k = 0; k < n; ++k) record.Result[k] = 0.0f;

    const int64_t first = FirstScoredBar(n, variant, p);
    const EarlierScores scores{.from_first = record.Result + (first < n ? first : n), .first = first};
    // Ascending: the volume tests read the scores of earlier bars.
    for (int64_t j = first; j <= n - 1; ++j)
        record.Result[j] = ScoreBar(record, variant, p, scores, static_cast<int32_t>(j));
}

bool ScoringRecordServed(RefusalNote& refusal, const HostCallRecord* record, const ScreenVariant& variant) {
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return false;
    }
    if (record->PeriodCode != TARVEL_PERIOD_DAILY) {
        Refuse(refusal, "the scoring screens need daily bars (period code ", TARVEL_PERIOD_DAILY,
               ") and the record has code ", record->PeriodCode);
        return false;
    }
    if (record->BarCount < variant.least_bars) {
        Refuse(refusal, "the screen needs at least ", variant.least_bars, " daily bars and the record has ",
               record->BarCount, ": pass a longer series");
        return false;
    }
    if (!NoteBarsAndResult(record, refusal)) return false;
    if (record->Param1 == nullptr || record->Param2 == nullptr || record->Param3 == nullptr) {
        RefuseMissingParameter(refusal,
                               record->Param1 == nullptr ? "Param1" : record->Param2 == nullptr ? "Param2" : "Param3",
                               "the screen's N, M and K in Param1..Param3");
        return false;
    }
    return true;
}

// The fast form of the stage called on every prefix 0..t of one series, as
// a host calls it when bar t is the newest (that call is the plain form;
// the replay tests hold this to it on every prefix). The call on bars 0..t
// zeroes them and scores at most the newest 60, ascending; what it leaves
// at bar t is the score of its last. So each prefix scores its own newest
// bars again, into a window of 60 scores instead of a zeroed series: bar
// t's volume test reads the scores this same call gave the bars before it,
// which depend on where the call's first scored bar lies, so they are not
// those of any other prefix. That is 60 bars a prefix, as one call costs,
// without the work over the whole series.
void ScoresAsNewest(RefusalNote& refusal, const HostCallRecord& whole, const ScreenVariant& variant, int32_t first,
                    float* results, int32_t* statuses) {
    const int32_t n = whole.BarCount;
    float unused_result = 0.0f;
    HostCallRecord prefix = whole;
    prefix.Result = &unused_result;  // each prefix has a buffer of its own; only its presence is checked
    float window[kScoredBars];
    for (int32_t t = first; t < n; ++t) {
        prefix.BarCount = t + 1;
        float& result = results[t - first];
        int32_t& status = statuses[t - first];
        result = 0.0f;
        status = kRefusedStatus;
        if (!ScoringRecordServed(refusal, &prefix, variant)) continue;
        status = 0;
        const ScoreParameters p = ScoreParametersOf(prefix);
        const int64_t first_scored = FirstScoredBar(prefix.BarCount, variant, p);
        const EarlierScores scores{.from_first = window, .first = first_scored};
        for (int64_t j = first_scored; j <= t; ++j)
            window[j - first_scored] = ScoreBar(prefix, variant, p, scores, static_cast<int32_t>(j));
        if (first_scored <= t) result = window[t - first_scored];
    }
}

namespace {

int32_t RunScoringScreen(RefusalNote& refusal, const HostCallRecord* record, const ScreenVariant& variant) {
    if (!ScoringRecordServed(refusal, record, variant)) return kRefusedStatus;
    PeakPullbackScore(*record, variant);
    return 0;
}

}  // namespace

int32_t ActivenumStage(RefusalNote& refusal, const HostCallRecord* record) {
    return RunScoringScreen(refusal, record, kActivenumVariant);
}

int32_t Strongbuy3Stage(RefusalNote& refusal, const HostCallRecord* record) {
    return RunScoringScreen(refusal, record, kStrongbuy3Variant);
}

}  // namespace tarvel
