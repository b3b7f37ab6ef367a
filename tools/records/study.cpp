/*
 * Measures what prices did after the bars where a signal appeared, and compares that with a
 * baseline of bars from the same dates. StudySecurity finds the occurrences in one replay log and
 * gives them ForwardFrom windows. The aggregation then has a fixed order: StartAggregation,
 * AddToAggregation per security, MergeAggregation where parts were taken separately, and
 * FinishAggregation once, since it uses up the values. Bar indexes tie the log, the bars and the
 * year and day vectors together. Horizons must ascend, because the last one is taken as the
 * longest.
 */
#include "study.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "bars_error.h"

namespace tarvel::tool {

// Daily bars or shorter give 8 days, or 691200 seconds; weekly bars have a median of 7 days, above
// the 2-day limit, and give 0, which turns the gap check off. The median keeps weekends and a long
// halt from deciding the bar spacing.
int64_t SuspensionSeconds(const std::vector<HostBar>& bars) {
    if (bars.size() < 2) return 0;
    std::vector<int64_t> spacing;
    spacing.reserve(bars.size() - 1);
    for (size_t k = 1; k < bars.size(); ++k)
        spacing.push_back(static_cast<int64_t>(bars[k].Time) - static_cast<int64_t>(bars[k - 1].Time));
    std::nth_element(spacing.begin(), spacing.begin() + static_cast<std::ptrdiff_t>(spacing.size() / 2), spacing.end());
    const int64_t median = spacing[spacing.size() / 2];
    constexpr int64_t kDay = 86400;
    return median < 2 * kDay ? 8 * kDay : 0;
}

StudySeries StudySeriesOf(const std::string& code, const std::vector<HostBar>& bars, const TimeZone& zone) {
    StudySeries series;
    series.code = code;
    series.bars = bars;
    series.year.reserve(bars.size());
    series.day.reserve(bars.size());
    for (const HostBar& bar : bars) {
        // Year and day are taken in the given zone, as the UTC date of a bar can be a different
        // one.
        const CivilTime local = zone.UtcToLocal(bar.Time);
        series.year.push_back(local.year);
        series.day.push_back(DaysFromCivil(local.year, static_cast<unsigned>(local.month), static_cast<unsigned>(local.day)));
    }
    series.suspension_seconds = SuspensionSeconds(series.bars);
    return series;
}

namespace {

// NaN, infinity, zero and negative prices are refused, so a close that passes can be divided by.
bool UsablePrice(float price) { return std::isfinite(price) && price > 0.0f; }

double ReturnOver(float entry_close, float price) {
    return static_cast<double>(static_cast<long double>(price) / static_cast<long double>(entry_close) - 1.0L);
}

}  // namespace

// entry must be a valid index, as its close is read unchecked. With entry 10, horizons 5 and 20
// and a suspension ending on bar 18, the 5-bar return to bar 15 is taken, while the 20-bar one
// would reach bar 30 and is left out as a gap.
ForwardWindow ForwardFrom(const StudySeries& series, int entry, const std::vector<int>& horizons) {
    const std::vector<HostBar>& bars = series.bars;
    const int n = static_cast<int>(bars.size());
    ForwardWindow w;
    w.entry = entry;
    w.returns.assign(horizons.size(), NAN);
    w.left_out.assign(horizons.size(), LeftOut::kNone);
    const float close = bars[static_cast<size_t>(entry)].Close;
    // The first bar after a suspension: no window may reach it. Only the
    // longest window's bars are looked at, so that a baseline of every bar
    // costs bars times the longest horizon.
    int resumed = n;
    const int reach = horizons.empty() ? entry : std::min(n - 1, entry + horizons.back());
    if (series.suspension_seconds > 0)
        for (int k = entry + 1; k <= reach; ++k)
            if (static_cast<int64_t>(bars[static_cast<size_t>(k)].Time) -
                    static_cast<int64_t>(bars[static_cast<size_t>(k - 1)].Time) >
                series.suspension_seconds) {
                resumed = k;
                break;
            }
    for (size_t i = 0; i < horizons.size(); ++i) {
        const int last = entry + horizons[i];
        // The gap is tested before the end of the data, so a window hit by both is counted as a
        // gap. resumed stays n when no suspension was met.
        if (last >= resumed && resumed < n)
            w.left_out[i] = LeftOut::kGap;
        else if (last >= n)
            w.left_out[i] = LeftOut::kPastData;
        else if (!UsablePrice(close) || !UsablePrice(bars[static_cast<size_t>(last)].Close))
            w.left_out[i] = LeftOut::kNoPrice;
        else
            w.returns[i] = ReturnOver(close, bars[static_cast<size_t>(last)].Close);
    }
    // The rise and fall need the whole longest window and a usable entry close. A missing close on
    // its last bar does not stop them, since they read highs and lows.
    if (horizons.empty() || w.left_out.back() == LeftOut::kGap || w.left_out.back() == LeftOut::kPastData ||
        !UsablePrice(close))
        return w;
    float high = NAN, low = NAN;
    // Starts after the entry bar, whose own high and low came before its close. With high still
    // NaN the comparison is false and its negation true, so the first usable price is taken.
    for (int k = entry + 1; k <= entry + horizons.back(); ++k) {
        const HostBar& bar = bars[static_cast<size_t>(k)];
        if (UsablePrice(bar.High) && !(bar.High <= high)) high = bar.High;
        if (UsablePrice(bar.Low) && !(bar.Low >= low)) low = bar.Low;
    }
    if (!std::isnan(high)) w.max_rise = ReturnOver(close, high);
    if (!std::isnan(low)) w.max_fall = ReturnOver(close, low);
    return w;
}

namespace {

// The zone edge rows of one call shown on each day, swept day by day: rows
// join on their shown bar and leave on their ended bar.
struct ShownEdges {
    std::vector<size_t> by_shown, by_ended;  // rows of the call, in order of shown / ended bar
    size_t next_shown = 0, next_ended = 0;
    std::map<int, size_t> open;  // first bar -> row: the runs of one call never share a bar
};

// With today_only the rows that ended are dropped, leaving the edges still drawn at the end of the
// replay. A negative ended_bar marks a row that has not ended.
ShownEdges EdgesOf(const ReplayLog& log, int call, bool today_only) {
    ShownEdges edges;
    for (size_t k = 0; k < log.events.size(); ++k) {
        const ReplayEvent& e = log.events[k];
        if (e.call != call || e.kind != "zone_edge" || (today_only && e.ended_bar >= 0)) continue;
        edges.by_shown.push_back(k);
        if (e.ended_bar >= 0) edges.by_ended.push_back(k);
    }
    std::stable_sort(edges.by_shown.begin(), edges.by_shown.end(),
                     [&](size_t a, size_t b) { return log.events[a].shown_bar < log.events[b].shown_bar; });
    std::stable_sort(edges.by_ended.begin(), edges.by_ended.end(),
                     [&](size_t a, size_t b) { return log.events[a].ended_bar < log.events[b].ended_bar; });
    return edges;
}

// Brings the open rows to what the call on bars 0..t showed.
void AdvanceTo(ShownEdges& edges, const ReplayLog& log, int t) {
    // The cursors just move forward, so t must not decrease between calls. Ends are taken before
    // starts: a run ended on bar t and redrawn there with the same first bar leaves the map first,
    // and its new row then goes in.
    while (edges.next_ended < edges.by_ended.size() && log.events[edges.by_ended[edges.next_ended]].ended_bar <= t) {
        const size_t row = edges.by_ended[edges.next_ended++];
        auto it = edges.open.find(log.events[row].bar);
        if (it != edges.open.end() && it->second == row) edges.open.erase(it);
    }
    while (edges.next_shown < edges.by_shown.size() && log.events[edges.by_shown[edges.next_shown]].shown_bar <= t) {
        const size_t row = edges.by_shown[edges.next_shown++];
        const ReplayEvent& e = log.events[row];
        // Skips a row that has ended by t, which happens when t jumps: shown on 3, ended on 5,
        // first call at 7. Its end has already been passed and would not remove it later.
        if (e.ended_bar < 0 || e.ended_bar > t) edges.open[e.bar] = row;
    }
}

// The run drawn furthest to the right among those starting before bar t.
const ReplayEvent* LatestBefore(const ShownEdges& edges, const ReplayLog& log, int t) {
    // lower_bound finds the first run starting at t or later, and the one before it is wanted:
    // with starts 3, 9 and 14 and t = 14 the answer is 9. The pointer looks into log.events, so
    // the log must stay unchanged while it is used.
    auto it = edges.open.lower_bound(t);
    if (it == edges.open.begin()) return nullptr;
    return &log.events[std::prev(it)->second];
}

struct ZoneCrossing {
    bool found = false;
    const ReplayEvent* upper = nullptr;  // the zg row crossed
};

// Whether the closes of t-1 and t cross the zone of the two edge sets as
// the signal asks. Touching an edge counts as inside, as it does for the
// zones themselves.
ZoneCrossing CrossingAt(const ShownEdges& upper, const ShownEdges& lower, const ReplayLog& log,
                        const std::vector<HostBar>& bars, int t, StudySignal::Zone zone) {
    // Both closes are held against the same edges, those known for bar t, so a zone that moves
    // does not itself make a crossing. t must be at least 1. With edges 9 and 10, closes of 10.5
    // and then 10 enter, because 10 is inside.
    ZoneCrossing c;
    const ReplayEvent* zg = LatestBefore(upper, log, t);
    const ReplayEvent* zd = LatestBefore(lower, log, t);
    if (zg == nullptr || zd == nullptr) return c;
    const float before = bars[static_cast<size_t>(t - 1)].Close, now = bars[static_cast<size_t>(t)].Close;
    if (!UsablePrice(before) || !UsablePrice(now)) return c;
    const auto inside = [&](float close) { return close >= zd->value && close <= zg->value; };
    c.found = zone == StudySignal::Zone::kEnter ? !inside(before) && inside(now) : inside(before) && !inside(now);
    c.upper = zg;
    return c;
}

// Walks the bars once with two views of the zones: the edges as the replay showed them by bar t,
// and the edges left at its end. A bar where either view crosses makes one occurrence.
std::vector<StudyOccurrence> ZoneCrossings(const ReplayLog& log, const StudySignal& signal, const StudySeries& series,
                                           const std::vector<int>& horizons, int64_t from_day, int64_t to_day) {
    std::vector<StudyOccurrence> out;
    ShownEdges shown_upper = EdgesOf(log, signal.call, false), shown_lower = EdgesOf(log, signal.lower_call, false);
    ShownEdges today_upper = EdgesOf(log, signal.call, true), today_lower = EdgesOf(log, signal.lower_call, true);
    AdvanceTo(today_upper, log, INT32_MAX);
    AdvanceTo(today_lower, log, INT32_MAX);
    const int n = static_cast<int>(series.bars.size());
    // Before the first replayed bar nothing was shown.
    for (int t = std::max(1, log.first_bar); t < n; ++t) {
        AdvanceTo(shown_upper, log, t);
        AdvanceTo(shown_lower, log, t);
        const int64_t day = series.day[static_cast<size_t>(t)];
        if (day < from_day || day > to_day) continue;
        const ZoneCrossing shown = CrossingAt(shown_upper, shown_lower, log, series.bars, t, signal.zone);
        const ZoneCrossing today = CrossingAt(today_upper, today_lower, log, series.bars, t, signal.zone);
        if (!shown.found && !today.found) continue;
        StudyOccurrence o;
        o.zone_crossing = true;
        o.kind = signal.zone == StudySignal::Zone::kEnter ? "zone_enter" : "zone_leave";
        o.record_bar = t;
        o.shown_bar = shown.found ? t : -1;
        o.absent_today = !today.found;
        const ReplayEvent* upper = shown.found ? shown.upper : today.upper;
        o.value = upper->value;
        // ended_bar and end belong to the shown zg row, so they are set just when the shown view
        // crossed. Otherwise the shown window is filled with NaN returns, one per horizon, so it
        // can be indexed like the rest.
        if (shown.found) {
            o.ended_bar = upper->ended_bar;
            o.end = upper->end;
            o.shown = ForwardFrom(series, t, horizons);
        } else {
            o.shown.entry = t;
            o.shown.returns.assign(horizons.size(), NAN);
            o.shown.left_out.assign(horizons.size(), LeftOut::kNone);
        }
        o.hindsight = ForwardFrom(series, t, horizons);
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

// A row for bar 40 first shown on bar 42 gets its shown window from 42 and its hindsight window
// from 40; the dates are checked on the shown bar.
std::vector<StudyOccurrence> StudyOccurrences(const ReplayLog& log, const StudySignal& signal,
                                              const StudySeries& series, const std::vector<int>& horizons,
                                              int64_t from_day, int64_t to_day) {
    if (signal.zone != StudySignal::Zone::kNone) return ZoneCrossings(log, signal, series, horizons, from_day, to_day);
    std::vector<StudyOccurrence> out;
    for (const ReplayEvent& e : log.events) {
        if (e.call != signal.call) continue;
        if (signal.screen) {
            if (e.kind != "pass") continue;
        } else {
            if (e.kind == "refused" || e.kind == "pass" || e.kind == "fail") continue;
            // Written as a negation so that a NaN value is dropped as well as 0 and the other
            // sign.
            if (signal.side == StudySignal::Side::kTop && !(e.value > 0.0f)) continue;
            if (signal.side == StudySignal::Side::kBottom && !(e.value < 0.0f)) continue;
        }
        const int64_t day = series.day[static_cast<size_t>(e.shown_bar)];
        if (day < from_day || day > to_day) continue;
        StudyOccurrence o;
        o.record_bar = e.bar;
        o.shown_bar = e.shown_bar;
        o.ended_bar = e.ended_bar;
        o.end = e.end;
        o.kind = e.kind;
        o.value = e.value;
        o.shown = ForwardFrom(series, e.shown_bar, horizons);
        o.hindsight = ForwardFrom(series, e.bar, horizons);
        out.push_back(std::move(o));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const StudyOccurrence& a, const StudyOccurrence& b) { return a.shown_bar < b.shown_bar; });
    return out;
}

SecurityStudy StudySecurity(const ReplayLog& log, const StudySignal& signal, const StudySeries& series,
                            const std::vector<int>& horizons, int64_t from_day, int64_t to_day) {
    SecurityStudy s;
    s.code = series.code;
    s.horizons = horizons;
    s.occurrences = StudyOccurrences(log, signal, series, horizons, from_day, to_day);
    for (const StudyOccurrence& o : s.occurrences) {
        // The year vectors run parallel to the occurrences. An occurrence not seen as shown uses
        // its record bar, since its shown_bar can be -1 and would not index the years.
        s.shown_year.push_back(series.year[static_cast<size_t>(o.seen_as_shown() ? o.shown_bar : o.record_bar)]);
        s.hindsight_year.push_back(series.year[static_cast<size_t>(o.record_bar)]);
    }
    // The baseline: the securities the signal was seen in, on the same dates.
    if (s.occurrences.empty()) return s;
    for (size_t t = 0; t < series.bars.size(); ++t) {
        if (series.day[t] < from_day || series.day[t] > to_day) continue;
        s.baseline.push_back(ForwardFrom(series, static_cast<int>(t), horizons));
        s.baseline_year.push_back(series.year[t]);
    }
    return s;
}

SampleStats StatsOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return StatsOfSorted(values);
}

// values must be ascending, as the quantiles pick by position; the order is not checked. An empty
// sample returns with a count of 0 and nothing else set.
SampleStats StatsOfSorted(const std::vector<double>& values) {
    SampleStats s;
    s.count = static_cast<int64_t>(values.size());
    if (values.empty()) return s;
    long double sum = 0.0L;
    int64_t hits = 0;
    for (double v : values) {
        sum += v;
        hits += v > 0.0;
    }
    const long double count = static_cast<long double>(values.size());
    const long double mean = sum / count;
    s.mean = static_cast<double>(mean);
    s.hit_rate = static_cast<double>(static_cast<long double>(hits) / count);
    auto quantile = [&](long double p) {
        // Linear interpolation between neighbours: for 1, 2, 3, 4 and p = 0.25 the position is
        // 0.25 * 3 = 0.75, so the result is 1 + 0.75 * (2 - 1) = 1.75. The check on below + 1
        // covers a position on the last value, as in a sample of one.
        const long double at = p * (count - 1.0L);
        const size_t below = static_cast<size_t>(at);
        const long double part = at - static_cast<long double>(below);
        if (below + 1 >= values.size()) return values.back();
        return static_cast<double>(static_cast<long double>(values[below]) +
                                   part * (static_cast<long double>(values[below + 1]) - values[below]));
    };
    s.q1 = quantile(0.25L);
    s.median = quantile(0.5L);
    s.q3 = quantile(0.75L);
    if (values.size() >= 2) {
        long double squares = 0.0L;
        for (double v : values) squares += (v - mean) * (v - mean);
        s.stdev = static_cast<double>(std::sqrt(squares / (count - 1.0L)));
    }
    return s;
}

// Difference of means over its standard error, without assuming equal variances. Means 0.15 and
// 0.05, with stdev 0.06 and 0.08 over 4 values each, give 0.0036 / 4 + 0.0064 / 4 = 0.0025, whose
// root is 0.05, so t = 2.
double WelchT(const SampleStats& a, const SampleStats& b) {
    if (a.count < 2 || b.count < 2) return NAN;
    const long double va = static_cast<long double>(a.stdev) * a.stdev / static_cast<long double>(a.count);
    const long double vb = static_cast<long double>(b.stdev) * b.stdev / static_cast<long double>(b.count);
    if (va + vb == 0.0L) return NAN;
    return static_cast<double>((static_cast<long double>(a.mean) - b.mean) / std::sqrt(va + vb));
}

namespace {

// The values index kSetNames and are the first part of the sample keys, so the names must keep
// this order.
enum Set { kShown, kHindsight, kBaseline };
const char* const kSetNames[] = {"shown", "hindsight", "baseline"};

// The measures of a window: the return over each horizon, then the largest
// rise and the deepest fall over the longest.
size_t MeasureCount(const std::vector<int>& horizons) { return horizons.size() + 2; }

double MeasureOf(const ForwardWindow& w, size_t m, size_t horizons) {
    if (m < horizons) return w.returns[m];
    return m == horizons ? w.max_rise : w.max_fall;
}

// The rise and fall share the reason of the longest horizon. If that window was complete but gave
// no rise or fall, its highs or lows held no usable price. horizons must be at least 1, or the
// subtraction wraps.
LeftOut WhyLeftOut(const ForwardWindow& w, size_t m, size_t horizons) {
    const LeftOut why = w.left_out[std::min(m, horizons - 1)];
    return why == LeftOut::kNone ? LeftOut::kNoPrice : why;
}

}  // namespace

StudyAggregation StartAggregation(const std::vector<int>& horizons) {
    StudyAggregation a;
    a.horizons = horizons;
    if (horizons.empty()) return a;
    // Every set has its row over all years, even with nothing in it: a
    // signal the chart no longer shows anywhere has no hindsight sample.
    for (int set : {kShown, kHindsight, kBaseline})
        for (size_t m = 0; m < MeasureCount(horizons); ++m) a.samples[{set, m, 0}];
    return a;
}

void AddToAggregation(StudyAggregation& a, const SecurityStudy& sec) {
    const std::vector<int>& horizons = a.horizons;
    if (horizons.empty()) return;
    if (sec.horizons != horizons)
        throw InputError("tarvel: " + sec.code + " was studied over other horizons than the aggregates: study every "
                         "security over the same horizons");
    // Numbered after the horizon check, so a refused security takes no number. The number lets a
    // sample count a security once however many windows it adds.
    const size_t s = a.added++;
    const size_t nh = horizons.size(), measures = MeasureCount(horizons);
    // Books one measure of one window in two samples, its year and year 0 for all years. Left-out
    // windows raise a reason counter in both. The value itself is stored under its year alone;
    // FinishAggregation rebuilds the all-years values from those.
    auto add = [&](int set, const ForwardWindow& w, int year, int64_t& last_entry_end, size_t m) {
        const double v = MeasureOf(w, m, nh);
        for (int y : {0, year}) {
            StudySample& sample = a.samples[{set, m, y}];
            if (std::isnan(v)) {
                const LeftOut why = WhyLeftOut(w, m, nh);
                sample.past_data += why == LeftOut::kPastData;
                sample.gap += why == LeftOut::kGap;
                sample.no_price += why == LeftOut::kNoPrice;
                continue;
            }
            if (y != 0) sample.values.push_back(v);
            if (sample.last_security != s) {
                sample.last_security = s;
                ++sample.securities;
            }
            // With a horizon of 5 an entry on bar 10 ends at 15, so an entry on 12 overlaps and
            // one on 15 does not.
            if (set != kBaseline && w.entry < last_entry_end) ++sample.overlapping;
        }
        // Moved on after both year samples were checked, or the second would compare the window
        // with its own end. A window without a value does not move it.
        if (!std::isnan(v) && set != kBaseline)
            last_entry_end = std::max<int64_t>(last_entry_end, w.entry + horizons[std::min(m, nh - 1)]);
    };
    for (size_t m = 0; m < measures; ++m) {
        // Occurrences in order of entry, so that each is checked against the
        // windows of the ones before it.
        for (int set : {kShown, kHindsight}) {
            std::vector<size_t> order;
            for (size_t k = 0; k < sec.occurrences.size(); ++k)
                if (set == kShown ? sec.occurrences[k].seen_as_shown() : !sec.occurrences[k].withdrawn())
                    order.push_back(k);
            auto window = [&](size_t k) -> const ForwardWindow& {
                return set == kShown ? sec.occurrences[k].shown : sec.occurrences[k].hindsight;
            };
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t x, size_t y) { return window(x).entry < window(y).entry; });
            // Starts afresh for each measure and set, low enough that the first window overlaps
            // nothing.
            int64_t last_end = INT64_MIN;
            for (size_t k : order)
                add(set, window(k), set == kShown ? sec.shown_year[k] : sec.hindsight_year[k], last_end, m);
        }
        int64_t unused = INT64_MIN;
        for (size_t k = 0; k < sec.baseline.size(); ++k) add(kBaseline, sec.baseline[k], sec.baseline_year[k], unused, m);
    }
}

// Security counts are added up, so a security must be in one part alone or it counts twice. The
// horizon check comes first, leaving both sides untouched when it throws.
void MergeAggregation(StudyAggregation& into, StudyAggregation& from) {
    if (from.horizons != into.horizons)
        throw InputError("tarvel: a part of the study was taken over other horizons than the aggregates: study every "
                         "security over the same horizons");
    for (auto& [key, sample] : from.samples) {
        StudySample& joined = into.samples[key];
        if (joined.values.empty())
            joined.values = std::move(sample.values);
        else
            joined.values.insert(joined.values.end(), sample.values.begin(), sample.values.end());
        joined.securities += sample.securities;
        joined.overlapping += sample.overlapping;
        joined.past_data += sample.past_data;
        joined.gap += sample.gap;
        joined.no_price += sample.no_price;
    }
    into.added += from.added;
    from.samples.clear();
}

std::vector<StudyAggregate> FinishAggregation(StudyAggregation& a) {
    std::vector<StudyAggregate> rows;
    const std::vector<int>& horizons = a.horizons;
    if (horizons.empty()) return rows;
    const size_t nh = horizons.size(), measures = MeasureCount(horizons);
    // The statistics sort their values, so a sample over all years is its
    // years' values in any order; each is gathered only while its
    // statistics are taken.
    // Each year is sorted once; all years are their sorted runs merged.
    std::map<std::tuple<int, size_t, int>, SampleStats> stats;
    for (auto& [key, sample] : a.samples)
        if (std::get<2>(key) != 0) {
            std::sort(sample.values.begin(), sample.values.end());
            stats[key] = StatsOfSorted(sample.values);
        }
    for (int set : {kShown, kHindsight, kBaseline})
        for (size_t m = 0; m < measures; ++m) {
            std::vector<double> all;
            std::vector<size_t> runs = {0};  // where each year's sorted values start in `all`
            for (auto& [key, sample] : a.samples)
                if (std::get<0>(key) == set && std::get<1>(key) == m && std::get<2>(key) != 0) {
                    all.insert(all.end(), sample.values.begin(), sample.values.end());
                    runs.push_back(all.size());
                    // Emptied once copied, so the aggregation can be finished one time.
                    sample.values = {};
                }
            // Neighbouring runs merged pairwise until one is left.
            while (runs.size() > 2) {
                // Years of 3, 2 and 4 values give runs 0, 3, 5, 9. The first round merges 0-3 with
                // 3-5 and carries the odd run over, leaving 0, 5, 9; the second leaves 0, 9 and
                // the loop ends.
                std::vector<size_t> merged = {0};
                for (size_t r = 0; r + 1 < runs.size(); r += 2) {
                    const size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
                    if (r + 2 < runs.size())
                        std::inplace_merge(all.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                                           all.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                                           all.begin() + static_cast<std::ptrdiff_t>(end));
                    merged.push_back(end);
                }
                runs = std::move(merged);
            }
            stats[{set, m, 0}] = StatsOfSorted(all);
        }
    for (int set : {kShown, kHindsight, kBaseline})
        for (size_t m = 0; m < measures; ++m)
            for (const auto& [key, sample] : a.samples) {
                if (std::get<0>(key) != set || std::get<1>(key) != m) continue;
                StudyAggregate row;
                row.set = kSetNames[set];
                const int longest = horizons.back();
                // Horizons 5 and 20 give r5, r20, max_rise_20 and max_fall_20.
                row.measure = m < nh ? "r" : m == nh ? "max_rise_" : "max_fall_";
                row.measure += std::to_string(m < nh ? horizons[m] : longest);
                row.year = std::get<2>(key);
                row.stats = stats[key];
                row.securities = sample.securities;
                row.past_data = sample.past_data;
                row.gap = sample.gap;
                row.no_price = sample.no_price;
                if (set != kBaseline) {
                    row.overlapping = sample.overlapping;
                    // Compared with the baseline of the same measure and year; year 0 meets year
                    // 0.
                    auto base = stats.find({kBaseline, m, row.year});
                    if (base != stats.end()) {
                        row.diff_mean = static_cast<double>(static_cast<long double>(row.stats.mean) - base->second.mean);
                        row.t_welch = WelchT(row.stats, base->second);
                    }
                }
                rows.push_back(std::move(row));
            }
    return rows;
}

std::vector<StudyAggregate> AggregateStudy(const std::vector<SecurityStudy>& securities,
                                           const std::vector<int>& horizons) {
    StudyAggregation a = StartAggregation(horizons);
    if (horizons.empty()) return {};
    for (const SecurityStudy& sec : securities)
        if (sec.horizons != horizons) AddToAggregation(a, sec);  // throws before anything is taken in
    for (const SecurityStudy& sec : securities) AddToAggregation(a, sec);
    return FinishAggregation(a);
}

}  // namespace tarvel::tool
