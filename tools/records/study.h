// Study: how a signal did afterwards, read at the bar where it was first
// shown and not at the bar a chart drawn today puts it on. The occurrences
// come from a replay log (replay.h); each gets forward returns from the
// close of its entry bar over a set of horizons, twice: entered at the bar
// it was first shown ("as shown") and at its own bar ("hindsight"). Every
// bar of the same securities and dates is the baseline the two are set
// against.
//
// Returns are fractions (0.02 is 2%), computed in long double from float
// prices and rounded once to double. A forward window that runs past the
// newest bar, or over a suspension (in daily or finer bars, more than seven
// days without a bar between two neighbouring bars), is left out and
// counted, never shortened.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "replay.h"
#include "time_zone.h"

namespace tarvel::tool {

// Which records of a replay log are the signal.
struct StudySignal {
    enum class Side { kAny, kTop, kBottom };  // top: value > 0, bottom: value < 0
    // A pivot zone crossing: on a bar t, against the zone drawn furthest to
    // the right among those starting before t (its upper edge from the zg
    // call, its lower from the zd call after it), the close of t-1 outside
    // [ZD, ZG] and the close of t inside (enter), or the other way (leave).
    // As shown, the zone is the one the call on bars 0..t drew; with
    // hindsight, the one the call on every bar draws.
    enum class Zone { kNone, kEnter, kLeave };
    int call = 0;          // index into the replayed chain (the zg call of a zone crossing)
    bool screen = false;   // the call is a screen: each bar it passed as the newest
    Side side = Side::kAny;
    Zone zone = Zone::kNone;
    int lower_call = -1;   // a zone crossing: the zd call
};

// One bar of one security as the study sees it: the bar and its local date.
struct StudySeries {
    std::string code;
    std::vector<HostBar> bars;
    std::vector<int> year;         // local calendar year of each bar
    std::vector<int64_t> day;      // local date of each bar, days from 1970-01-01
    int64_t suspension_seconds = 0;  // a spacing above this ends a window; 0: no such rule
};

// A security's bars with their local dates in the zone, and the
// suspension rule of their spacing.
StudySeries StudySeriesOf(const std::string& code, const std::vector<HostBar>& bars, const TimeZone& zone);

// Why a forward window gave no number for a horizon.
enum class LeftOut : uint8_t { kNone, kPastData, kGap, kNoPrice };

// Forward returns from one entry bar.
struct ForwardWindow {
    int entry = -1;
    std::vector<double> returns;      // per horizon, NaN when left out
    std::vector<LeftOut> left_out;    // per horizon
    double max_rise = NAN, max_fall = NAN;  // highest high / lowest low over the longest horizon, against the entry close
};

// The spacing above which neighbouring bars mark a suspension: eight days
// (seven days with no bar) for daily or finer bars (median spacing under
// two days); 0 for weekly and longer bars, whose spacing says nothing.
int64_t SuspensionSeconds(const std::vector<HostBar>& bars);

// The window from the close of bar `entry` (horizons ascending, each >= 1).
ForwardWindow ForwardFrom(const StudySeries& series, int entry, const std::vector<int>& horizons);

struct StudyOccurrence {
    int record_bar = 0;   // the record's own bar (the hindsight entry)
    int shown_bar = 0;    // the newest bar of the first call that showed it (the as-shown entry); -1: never shown
    int ended_bar = -1;   // the newest bar of the first call that no longer showed it; -1: still shown
    std::string end;      // "", "changed", "moved", "vanished" (replay's words)
    std::string kind;     // the log's kind: "stroke_end", "pass", ... ; "zone_enter", "zone_leave"
    float value = 0.0f;   // a zone crossing: the upper edge of the zone crossed
    // Zone crossings are found on the zones as shown and on today's; a
    // crossing today's zones do not show on its bar is withdrawn, and one
    // only today's show has no as-shown entry (shown_bar -1).
    bool zone_crossing = false;
    bool absent_today = false;  // a zone crossing that today's zones do not show
    ForwardWindow shown, hindsight;
    bool withdrawn() const { return zone_crossing ? absent_today : ended_bar >= 0; }
    bool seen_as_shown() const { return shown_bar >= 0; }
};

// The occurrences of the signal in one security's log whose shown bar (a
// zone crossing never shown: its own bar) lies in [from_day, to_day],
// ordered by that bar.
std::vector<StudyOccurrence> StudyOccurrences(const ReplayLog& log, const StudySignal& signal,
                                              const StudySeries& series, const std::vector<int>& horizons,
                                              int64_t from_day, int64_t to_day);

// One security's part of a study.
struct SecurityStudy {
    std::string code;
    std::vector<int> horizons;  // what every window holds a return for
    std::vector<StudyOccurrence> occurrences;
    std::vector<ForwardWindow> baseline;  // every bar in the date range (empty without occurrences)
    std::vector<int> baseline_year;
    std::vector<int> shown_year, hindsight_year;  // per occurrence
};

SecurityStudy StudySecurity(const ReplayLog& log, const StudySignal& signal, const StudySeries& series,
                            const std::vector<int>& horizons, int64_t from_day, int64_t to_day);

// Statistics of one sample of returns.
struct SampleStats {
    int64_t count = 0;
    double hit_rate = NAN, mean = NAN, median = NAN, q1 = NAN, q3 = NAN, stdev = NAN;
};
// Quartiles interpolate linearly between the sorted values (position
// (count-1)*p); stdev is the sample standard deviation (count-1).
SampleStats StatsOf(std::vector<double> values);
// The same of values sorted ascending.
SampleStats StatsOfSorted(const std::vector<double>& values);

// Welch's t of the difference of two means; NaN when either sample has
// fewer than two values or both have no spread.
double WelchT(const SampleStats& a, const SampleStats& b);

// One row of the aggregates.
struct StudyAggregate {
    std::string set;      // "shown", "hindsight" or "baseline"
    std::string measure;  // "r5" (return over 5 bars), "max_rise_20", "max_fall_20"
    int year = 0;         // 0: all years
    SampleStats stats;
    int64_t securities = 0;  // securities with a value in the sample
    double diff_mean = NAN;  // mean less the baseline's (shown and hindsight rows)
    double t_welch = NAN;
    int64_t overlapping = -1;  // occurrences whose window starts inside an earlier one of the same security; -1: not counted
    int64_t past_data = 0, gap = 0, no_price = 0;  // windows left out
};

// The aggregates of a study over securities: per set, measure and year (all
// years first). The hindsight set is the occurrences a chart drawn at the
// newest bar still shows (not withdrawn), entered at their own bars. Throws
// InputError for a security studied over other horizons.
std::vector<StudyAggregate> AggregateStudy(const std::vector<SecurityStudy>& securities,
                                           const std::vector<int>& horizons);

// The same aggregates gathered one security at a time, so that a market's
// studies need not be kept until the end: each security's windows are taken
// in as it is studied and the study can be dropped. The rows do not depend
// on the order the securities come in.
struct StudySample {
    std::vector<double> values;  // the sample over all years keeps none: its values are its years'
    int64_t securities = 0;
    size_t last_security = SIZE_MAX;
    int64_t overlapping = 0, past_data = 0, gap = 0, no_price = 0;
};
struct StudyAggregation {
    std::vector<int> horizons;
    std::map<std::tuple<int, size_t, int>, StudySample> samples;  // set, measure, year (0: all years)
    size_t added = 0;                                             // securities taken in
};
StudyAggregation StartAggregation(const std::vector<int>& horizons);
// Throws InputError for a security studied over other horizons.
void AddToAggregation(StudyAggregation& aggregation, const SecurityStudy& security);
// Takes in another aggregation's securities (none of them in `into`), so
// that each thread can gather its own and only the joining is shared.
// Throws InputError when they were studied over other horizons.
void MergeAggregation(StudyAggregation& into, StudyAggregation& from);
// The rows; the samples' values are used up.
std::vector<StudyAggregate> FinishAggregation(StudyAggregation& aggregation);

}  // namespace tarvel::tool
