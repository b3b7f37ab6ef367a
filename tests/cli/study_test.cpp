// Study: a stroke bottom entered where it was first shown against at its
// own bar, the windows that run past the data or over a suspension, and the
// aggregates with the baseline and Welch's t worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "bars_error.h"
#include "csv_bars.h"
#include "study.h"
#include "time_zone.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::Lines;
using cli_test::RunTool;

const std::string kSource = TARVEL_SOURCE_DIR;
// A bottom at 2019-01-21 (bar 13) that the strokes show only when 2019-01-28
// (bar 18) is the newest bar, and that moves to bar 19 the next day.
const std::string kBottomShownLate = kSource + "/tests/fixtures/bars/stroke_bottom_shown_late.csv";

constexpr int32_t kDay = 86400;

// Daily bars from the closes, one calendar day apart unless `spacing_days`
// says otherwise (the days from the bar before).
StudySeries Series(const std::vector<float>& closes, const std::vector<int>& spacing_days = {}) {
    StudySeries s;
    s.code = "T";
    int32_t time = 1609718400;  // 2021-01-04
    for (size_t k = 0; k < closes.size(); ++k) {
        if (k > 0) time += (k < spacing_days.size() ? spacing_days[k] : 1) * kDay;
        HostBar bar{};
        bar.Time = time;
        bar.Open = bar.Close = closes[k];
        bar.High = closes[k] + 1.0f;
        bar.Low = closes[k] - 1.0f;
        s.bars.push_back(bar);
        const CivilTime civil = CivilFromSeconds(time);
        s.year.push_back(civil.year);
        s.day.push_back(DaysFromCivil(civil.year, static_cast<unsigned>(civil.month), static_cast<unsigned>(civil.day)));
    }
    s.suspension_seconds = SuspensionSeconds(s.bars);
    return s;
}

std::map<std::string, std::string> Row(const std::vector<std::string>& header, const std::string& line) {
    std::map<std::string, std::string> row;
    std::stringstream cells(line);
    std::string cell;
    for (size_t c = 0; c < header.size() && std::getline(cells, cell, ','); ++c) row[header[c]] = cell;
    return row;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    return cells;
}

double Return(float from, float to) {
    return static_cast<double>(static_cast<long double>(to) / static_cast<long double>(from) - 1.0L);
}

TEST(Study, StrokeBottomEnteredWhereFirstShownAndWithHindsight) {
    const BarSeries bars = ReadBarsCsv(kBottomShownLate, TimeZone::Parse("+08:00"), BarsReadOptions{}, true);
    cli_test::ScratchDir dir;
    const std::string occurrences = dir.Path("occurrences.csv");
    const cli_test::ToolRun run = RunTool({"study", "kxian,bi", "--event", "bi:bottom", "--bars", kBottomShownLate,
                                           "--tz", "+08:00", "--horizons", "1,5", "-o", occurrences});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(cli_test::ReadFile(occurrences));
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> header = Split(lines[0]);
    std::map<std::string, std::string> bottom;
    size_t on_last_chart = 0;
    for (size_t k = 1; k < lines.size(); ++k) {
        const auto row = Row(header, lines[k]);
        if (row.at("bar") == "13") bottom = row;
        on_last_chart += row.at("withdrawn") == "0" && !row.at("hindsight_r1").empty();
    }
    ASSERT_FALSE(bottom.empty()) << lines.size();
    EXPECT_EQ(bottom["kind"], "stroke_end");
    EXPECT_EQ(bottom["value"], "-1");
    EXPECT_EQ(bottom["shown_bar"], "18") << "five bars after its own bar";
    EXPECT_EQ(bottom["shown_time"], "2019-01-28");
    EXPECT_EQ(bottom["end"], "moved");
    EXPECT_EQ(bottom["withdrawn"], "1");
    const auto close = [&](int k) { return bars.bars[static_cast<size_t>(k)].Close; };
    // As shown: in at the close of 2019-01-28; with hindsight: at 2019-01-21's.
    EXPECT_EQ(std::strtod(bottom["shown_r1"].c_str(), nullptr), Return(close(18), close(19)));
    EXPECT_EQ(std::strtod(bottom["shown_r5"].c_str(), nullptr), Return(close(18), close(23)));
    EXPECT_EQ(std::strtod(bottom["hindsight_r1"].c_str(), nullptr), Return(close(13), close(14)));
    EXPECT_EQ(std::strtod(bottom["hindsight_r5"].c_str(), nullptr), Return(close(13), close(18)));
    // The two entries differ by what the five bars between them did: the
    // close was 12.52 at the bottom and 12.56 when the chart first showed it.
    EXPECT_EQ(close(13), 12.52f);
    EXPECT_EQ(close(18), 12.56f);
    EXPECT_NE(bottom["shown_r5"], bottom["hindsight_r5"]);

    // The aggregates: hindsight counts only what the chart at the newest bar
    // still shows, and it shows neither bottom the host showed on the way.
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(on_last_chart, 0u);
    const std::vector<std::string> agg = Lines(run.out);
    ASSERT_FALSE(agg.empty());
    const std::vector<std::string> agg_header = Split(agg[0]);
    bool seen = false;
    for (const std::string& line : agg) {
        const auto row = Row(agg_header, line);
        if (row.count("set") && row.at("set") == "hindsight" && row.at("measure") == "r1" && row.at("year") == "all") {
            EXPECT_EQ(row.at("occurrences"), std::to_string(on_last_chart));
            seen = true;
        }
        if (row.count("set") && row.at("set") == "shown" && row.at("measure") == "r1" && row.at("year") == "all") {
            EXPECT_EQ(row.at("occurrences"), "2");
        }
    }
    EXPECT_TRUE(seen) << run.out;
}

// On the first 120 bars of a sample whose top of 2019-01-21 (bar 13) moved
// to bar 19 and then to bar 28, where it stayed: the occurrences are the
// log's stroke ends one for one, withdrawn exactly where the log shows the
// end changed, moved or vanished, and the ones never withdrawn are the ends
// today's strokes have.
TEST(Study, AsShownAndHindsightDifferExactlyWhereTheLogShowsAChange) {
    cli_test::ScratchDir dir;
    std::string head;
    {
        std::istringstream sample(cli_test::ReadFile(kSource + "/data/daily/SMP001.csv"));
        std::string line;
        for (int k = 0; k <= 120 && std::getline(sample, line); ++k) head += line + "\n";
    }
    const std::string bars = dir.Write("SMP001.csv", head);
    const cli_test::ToolRun log = RunTool({"replay", "kxian,bi", "--bars", bars, "--tz", "+08:00"});
    const cli_test::ToolRun strokes =
        RunTool({"structure", "--bars", bars, "--tz", "+08:00", "--format", "csv", "--only", "strokes"});
    const cli_test::ToolRun study = RunTool({"study", "kxian,bi", "--event", "bi", "--bars", bars, "--tz", "+08:00",
                                             "--horizons", "1", "-o", dir.Path("occurrences.csv")});
    ASSERT_EQ(log.status, 0) << log.err;
    ASSERT_EQ(strokes.status, 0) << strokes.err;
    ASSERT_EQ(study.status, 0) << study.err;

    std::map<std::pair<std::string, std::string>, std::string> log_end;  // (bar, shown_bar) -> end
    const std::vector<std::string> log_lines = Lines(log.out);
    for (size_t k = 1; k < log_lines.size(); ++k) {
        const auto row = Row(Split(log_lines[0]), log_lines[k]);
        if (row.at("call") == "bi" && row.at("kind") == "stroke_end")
            log_end[{row.at("bar"), row.at("shown_bar")}] = row.count("end") ? row.at("end") : "";
    }
    std::set<std::string> today;  // the bars of today's stroke ends
    const std::vector<std::string> stroke_lines = Lines(strokes.out);
    for (size_t k = 1; k < stroke_lines.size(); ++k) {
        const auto row = Row(Split(stroke_lines[0]), stroke_lines[k]);
        today.insert(row.at("start_bar"));
        today.insert(row.at("end_bar"));
    }
    const std::vector<std::string> lines = Lines(cli_test::ReadFile(dir.Path("occurrences.csv")));
    ASSERT_EQ(lines.size() - 1, log_end.size()) << "one occurrence per stroke end of the log";
    size_t withdrawn = 0, moved = 0;
    for (size_t k = 1; k < lines.size(); ++k) {
        const auto row = Row(Split(lines[0]), lines[k]);
        SCOPED_TRACE(lines[k]);
        const auto found = log_end.find({row.at("bar"), row.at("shown_bar")});
        ASSERT_NE(found, log_end.end());
        EXPECT_EQ(row.at("end"), found->second);
        EXPECT_EQ(row.at("withdrawn"), found->second.empty() ? "0" : "1");
        // Kept: today's chart has the end at that bar. Moved: it has not.
        if (found->second.empty()) {
            EXPECT_EQ(today.count(row.at("bar")), 1u);
        } else if (found->second == "moved") {
            EXPECT_EQ(today.count(row.at("bar")), 0u);
        }
        withdrawn += row.at("withdrawn") == "1";
        moved += found->second == "moved";
        if (row.at("bar") == "13") {
            EXPECT_EQ(found->second, "moved");
        }
        if (row.at("bar") == "28") {
            EXPECT_EQ(row.at("withdrawn"), "0");
        }
    }
    EXPECT_EQ(lines.size() - 1 - withdrawn, today.size()) << "today's ends are the occurrences never withdrawn";
    EXPECT_GE(moved, 2u);
}

// Each case: the closes, an entry and what each horizon gives.
TEST(Study, WindowsPastTheDataOrOverASuspensionAreLeftOut) {
    struct Case {
        const char* what;
        std::vector<float> closes;
        std::vector<int> spacing_days;
        int entry;
        std::vector<int> horizons;
        std::vector<LeftOut> left_out;
    };
    const std::vector<Case> cases = {
        {"all inside", {8, 10, 12, 14, 16, 18}, {}, 1, {1, 4}, {LeftOut::kNone, LeftOut::kNone}},
        {"the longest runs past the newest bar", {8, 10, 12, 14, 16, 18}, {}, 2, {1, 4}, {LeftOut::kNone, LeftOut::kPastData}},
        {"the entry is the newest bar", {8, 10, 12}, {}, 2, {1}, {LeftOut::kPastData}},
        // Nine days from bar 3 to bar 4: eight days with no bar, a suspension.
        {"a suspension ends the window", {8, 10, 12, 14, 16, 18, 20}, {0, 1, 1, 1, 9, 1, 1}, 1, {1, 2, 3}, {LeftOut::kNone, LeftOut::kNone, LeftOut::kGap}},
        // Eight days (a week's holiday with no bar): not a suspension.
        {"a week without bars is no suspension", {8, 10, 12, 14, 16, 18, 20}, {0, 1, 1, 1, 8, 1, 1}, 1, {3}, {LeftOut::kNone}},
        {"a gap before the entry does not matter", {8, 10, 12, 14, 16, 18, 20}, {0, 20, 1, 1, 1, 1, 1}, 1, {5}, {LeftOut::kNone}},
        {"a suspension past the data is still a gap", {8, 10, 12, 14}, {0, 1, 1, 30}, 1, {2, 5}, {LeftOut::kGap, LeftOut::kGap}},
        {"no price to enter at", {0, 10, 12}, {}, 0, {1}, {LeftOut::kNoPrice}},
    };
    for (const Case& c : cases) {
        const StudySeries series = Series(c.closes, c.spacing_days);
        const ForwardWindow w = ForwardFrom(series, c.entry, c.horizons);
        ASSERT_EQ(w.left_out.size(), c.left_out.size()) << c.what;
        for (size_t i = 0; i < c.horizons.size(); ++i) {
            EXPECT_EQ(w.left_out[i], c.left_out[i]) << c.what << ", horizon " << c.horizons[i];
            if (c.left_out[i] == LeftOut::kNone)
                EXPECT_EQ(w.returns[i], Return(c.closes[static_cast<size_t>(c.entry)],
                                               c.closes[static_cast<size_t>(c.entry + c.horizons[i])]))
                    << c.what;
            else
                EXPECT_TRUE(std::isnan(w.returns[i])) << c.what;
        }
        // The rise and fall need the whole longest window.
        EXPECT_EQ(std::isnan(w.max_rise), c.left_out.back() != LeftOut::kNone) << c.what;
    }
    // Closes 8 -> 10 -> 12 -> 14 with highs one above and lows one below.
    const ForwardWindow w = ForwardFrom(Series({8, 10, 12, 14, 16}), 0, {1, 3});
    EXPECT_EQ(w.returns[0], 0.25);
    EXPECT_EQ(w.returns[1], 0.75);
    EXPECT_EQ(w.max_rise, 15.0 / 8.0 - 1.0);
    EXPECT_EQ(w.max_fall, 9.0 / 8.0 - 1.0);
}

TEST(Study, WeeklyBarsHaveNoSuspensionRule) {
    EXPECT_EQ(SuspensionSeconds(Series({1, 2, 3, 4}, {0, 7, 7, 7}).bars), 0);
    EXPECT_EQ(SuspensionSeconds(Series({1, 2, 3, 4, 5}, {0, 1, 3, 1, 1}).bars), 8 * kDay);
}

// Occurrences whose one-bar returns are 0.25, 0.5 and 0.75, and a baseline
// of -0.5, 0, 0.5 and 1, by hand.
TEST(Study, AggregatesAgainstTheBaselineByHand) {
    // Closes: a one-bar return r from 8 needs a close of 8 * (1 + r).
    const StudySeries series = Series({8, 10, 8, 12, 8, 14, 8, 4, 8, 8, 8, 12, 8, 16});
    SecurityStudy s;
    s.code = "T";
    s.horizons = {1};
    auto occurrence = [&](int bar, int ended) {
        StudyOccurrence o;
        o.record_bar = o.shown_bar = bar;
        o.ended_bar = ended;
        o.shown = o.hindsight = ForwardFrom(series, bar, {1});
        return o;
    };
    s.occurrences = {occurrence(0, -1), occurrence(2, -1), occurrence(4, 9)};  // the last one withdrawn
    s.shown_year = s.hindsight_year = {2021, 2021, 2021};
    for (int bar : {6, 8, 10, 12}) {
        s.baseline.push_back(ForwardFrom(series, bar, {1}));
        s.baseline_year.push_back(2021);
    }
    const std::vector<StudyAggregate> rows = AggregateStudy({s}, {1});
    auto find = [&](const std::string& set, const std::string& measure) -> const StudyAggregate& {
        for (const StudyAggregate& row : rows)
            if (row.set == set && row.measure == measure && row.year == 0) return row;
        ADD_FAILURE() << set << " " << measure;
        return rows.front();
    };
    const StudyAggregate& shown = find("shown", "r1");
    EXPECT_EQ(shown.stats.count, 3);
    EXPECT_EQ(shown.securities, 1);
    EXPECT_EQ(shown.stats.mean, 0.5);
    EXPECT_EQ(shown.stats.median, 0.5);
    EXPECT_EQ(shown.stats.q1, 0.375);
    EXPECT_EQ(shown.stats.q3, 0.625);
    EXPECT_EQ(shown.stats.hit_rate, 1.0);
    EXPECT_EQ(shown.stats.stdev, 0.25);
    const StudyAggregate& base = find("baseline", "r1");
    EXPECT_EQ(base.stats.count, 4);
    EXPECT_EQ(base.stats.mean, 0.25);
    EXPECT_EQ(base.stats.median, 0.25);
    EXPECT_EQ(base.stats.q1, -0.125);  // a quarter of the way from -0.5 to 0
    EXPECT_EQ(base.stats.q3, 0.625);
    EXPECT_EQ(base.stats.hit_rate, 0.5);
    // Sample variance of -0.5, 0, 0.5, 1 about 0.25: (0.5625 + 0.0625) * 2 / 3.
    EXPECT_DOUBLE_EQ(base.stats.stdev, std::sqrt(1.25 / 3.0));
    EXPECT_EQ(shown.diff_mean, 0.25);
    // Welch: 0.25 / sqrt(0.0625 / 3 + (1.25 / 3) / 4).
    EXPECT_DOUBLE_EQ(shown.t_welch, 0.25 / std::sqrt(0.0625 / 3.0 + 1.25 / 12.0));
    // With hindsight the withdrawn one (0.75) is not on the chart.
    const StudyAggregate& hindsight = find("hindsight", "r1");
    EXPECT_EQ(hindsight.stats.count, 2);
    EXPECT_EQ(hindsight.stats.mean, 0.375);
    EXPECT_EQ(hindsight.overlapping, 0);
    EXPECT_EQ(base.overlapping, -1);

    // Windows of five bars from bars 0, 2 and 4 overlap twice; the rise and
    // fall over them too. One bar's windows do not.
    // A security studied over other horizons than the aggregates' has no
    // return where they look for one.
    EXPECT_THROW(AggregateStudy({s}, {1, 5}), InputError);
    SecurityStudy wide = s;
    wide.horizons = {1, 5};
    for (StudyOccurrence& o : wide.occurrences) o.shown = o.hindsight = ForwardFrom(series, o.shown_bar, {1, 5});
    for (ForwardWindow& w : wide.baseline) w = ForwardFrom(series, w.entry, {1, 5});
    const std::vector<StudyAggregate> wide_rows = AggregateStudy({wide}, {1, 5});
    for (const StudyAggregate& row : wide_rows) {
        if (row.set != "shown" || row.year != 0) continue;
        EXPECT_EQ(row.overlapping, row.measure == "r1" ? 0 : 2) << row.measure;
    }
}

TEST(Study, AggregatesTakenOneSecurityAtATimeInAnyOrder) {
    // Two securities over a turn of the year: the rows over all years hold
    // the values of every year once, whatever order the securities come in.
    const StudySeries series = Series({8, 10, 8, 12, 8, 14, 8, 4, 8, 8, 8, 12, 8, 16});
    auto study = [&](const std::string& code, const std::vector<int>& bars, const std::vector<int>& years) {
        SecurityStudy s;
        s.code = code;
        s.horizons = {1};
        for (size_t k = 0; k < bars.size(); ++k) {
            StudyOccurrence o;
            o.record_bar = o.shown_bar = bars[k];
            o.shown = o.hindsight = ForwardFrom(series, bars[k], {1});
            s.occurrences.push_back(o);
            s.shown_year.push_back(years[k]);
            s.hindsight_year.push_back(years[k]);
            s.baseline.push_back(ForwardFrom(series, bars[k] + 1, {1}));
            s.baseline_year.push_back(years[k]);
        }
        return s;
    };
    // Shown returns: A 0.25 (2020), 0.5 (2021); B 0.75 (2021), 1 (2021).
    const SecurityStudy a = study("A", {0, 2}, {2020, 2021}), b = study("B", {4, 12}, {2021, 2021});
    StudyAggregation reversed = StartAggregation({1});
    AddToAggregation(reversed, b);
    AddToAggregation(reversed, a);
    const std::vector<StudyAggregate> one_by_one = FinishAggregation(reversed);
    const std::vector<StudyAggregate> together = AggregateStudy({a, b}, {1});
    // Each gathered on its own, as a thread does, then joined.
    StudyAggregation joined = StartAggregation({1}), of_a = StartAggregation({1}), of_b = StartAggregation({1});
    AddToAggregation(of_a, a);
    AddToAggregation(of_b, b);
    MergeAggregation(joined, of_b);
    MergeAggregation(joined, of_a);
    const std::vector<StudyAggregate> merged = FinishAggregation(joined);
    ASSERT_EQ(one_by_one.size(), together.size());
    ASSERT_EQ(merged.size(), together.size());
    for (size_t k = 0; k < together.size(); ++k) {
        EXPECT_EQ(merged[k].stats.count, together[k].stats.count) << k;
        EXPECT_EQ(merged[k].securities, together[k].securities) << k;
        EXPECT_EQ(merged[k].past_data, together[k].past_data) << k;
        EXPECT_EQ(std::isnan(merged[k].stats.median) ? 0.0 : merged[k].stats.median,
                  std::isnan(together[k].stats.median) ? 0.0 : together[k].stats.median) << k;
    }
    for (size_t k = 0; k < together.size(); ++k) {
        const StudyAggregate &x = one_by_one[k], &y = together[k];
        EXPECT_TRUE(x.set == y.set && x.measure == y.measure && x.year == y.year) << k;
        EXPECT_EQ(x.stats.count, y.stats.count) << k;
        EXPECT_EQ(x.securities, y.securities) << k;
        EXPECT_EQ(std::isnan(x.stats.mean) ? 0.0 : x.stats.mean, std::isnan(y.stats.mean) ? 0.0 : y.stats.mean) << k;
        EXPECT_EQ(std::isnan(x.stats.median) ? 0.0 : x.stats.median, std::isnan(y.stats.median) ? 0.0 : y.stats.median) << k;
        EXPECT_EQ(x.overlapping, y.overlapping) << k;
    }
    std::map<int, const StudyAggregate*> shown;
    for (const StudyAggregate& row : one_by_one)
        if (row.set == "shown" && row.measure == "r1") shown[row.year] = &row;
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0]->stats.count, 4);
    EXPECT_EQ(shown[0]->securities, 2);
    EXPECT_EQ(shown[0]->stats.mean, 0.625);
    EXPECT_EQ(shown[0]->stats.median, 0.625);
    EXPECT_EQ(shown[2020]->stats.count, 1);
    EXPECT_EQ(shown[2020]->securities, 1);
    EXPECT_EQ(shown[2021]->stats.count, 3);
    EXPECT_EQ(shown[2021]->securities, 2);
    EXPECT_EQ(shown[2021]->stats.median, 0.75);
}

// A zone shown from bar 3 as [10, 12] over bars from 1, redrawn at bar 6
// as [10, 13]; a second zone [18, 20] from bar 7, first shown at bar 9.
// Today's chart has [10, 13] from bar 1 and [18, 20] from bar 7.
ReplayLog ZoneLog() {
    ReplayLog log;
    auto edge = [&](int call, int bar, float value, int shown, int ended, const char* end) {
        ReplayEvent e;
        e.call = call;
        e.kind = "zone_edge";
        e.bar = bar;
        e.value = value;
        e.shown_bar = shown;
        e.ended_bar = ended;
        e.end = end;
        log.events.push_back(e);
    };
    edge(0, 1, 12, 3, 6, "changed");
    edge(1, 1, 10, 3, 6, "changed");
    edge(0, 1, 13, 6, -1, "");
    edge(1, 1, 10, 6, -1, "");
    edge(0, 7, 20, 9, -1, "");
    edge(1, 7, 18, 9, -1, "");
    return log;
}

TEST(Study, ZoneCrossingsAsShownAndOnTodaysZones) {
    const StudySeries series = Series({9, 11, 14, 11, 12.5f, 11, 14, 12.5f, 19, 21});
    struct Crossing {
        int bar;
        bool shown;      // on the zone as shown that day
        bool withdrawn;  // today's zones do not show it
    };
    struct Case {
        StudySignal::Zone zone;
        std::vector<Crossing> expected;
    };
    const std::vector<Case> cases = {
        // 3: into [10, 12] and into today's [10, 13] alike; 5: 12.5 lies
        // above the zone as shown but inside today's; 8: into the second
        // zone, which nobody saw before bar 9.
        {StudySignal::Zone::kEnter, {{3, true, false}, {5, true, true}, {7, true, false}, {8, false, false}}},
        // 2: today's first zone starts at bar 1, but the host drew it at 3;
        // 4: out of [10, 12] only; 8: out of [10, 13], into today's [18, 20].
        {StudySignal::Zone::kLeave,
         {{2, false, false}, {4, true, true}, {6, true, false}, {8, true, true}, {9, true, false}}},
    };
    for (const Case& c : cases) {
        StudySignal signal;
        signal.call = 0;
        signal.lower_call = 1;
        signal.zone = c.zone;
        const std::vector<StudyOccurrence> got = StudyOccurrences(ZoneLog(), signal, series, {1}, INT64_MIN, INT64_MAX);
        ASSERT_EQ(got.size(), c.expected.size()) << static_cast<int>(c.zone);
        for (size_t k = 0; k < got.size(); ++k) {
            const Crossing& want = c.expected[k];
            SCOPED_TRACE("bar " + std::to_string(want.bar));
            EXPECT_EQ(got[k].record_bar, want.bar);
            EXPECT_EQ(got[k].kind, c.zone == StudySignal::Zone::kEnter ? "zone_enter" : "zone_leave");
            EXPECT_EQ(got[k].shown_bar, want.shown ? want.bar : -1);
            EXPECT_EQ(got[k].withdrawn(), want.withdrawn);
            // Both entries are the crossing bar's close, where each chart has one.
            EXPECT_EQ(std::isnan(got[k].shown.returns[0]), !want.shown || want.bar == 9);
            EXPECT_EQ(std::isnan(got[k].hindsight.returns[0]), want.bar == 9) << "the last bar has no next close";
        }
    }
    // The zone the host drew at bar 4 was redrawn at bar 6.
    StudySignal leave;
    leave.call = 0;
    leave.lower_call = 1;
    leave.zone = StudySignal::Zone::kLeave;
    const std::vector<StudyOccurrence> left = StudyOccurrences(ZoneLog(), leave, series, {1}, INT64_MIN, INT64_MAX);
    EXPECT_EQ(left[1].ended_bar, 6);
    EXPECT_EQ(left[1].end, "changed");
    EXPECT_EQ(left[1].value, 12.0f);

    // The aggregates: as shown counts what the host showed, with hindsight
    // what today's zones show.
    StudySignal enter = leave;
    enter.zone = StudySignal::Zone::kEnter;
    const SecurityStudy s = StudySecurity(ZoneLog(), enter, series, {1}, INT64_MIN, INT64_MAX);
    for (const StudyAggregate& row : AggregateStudy({s}, {1})) {
        if (row.measure != "r1" || row.year != 0 || row.set == "baseline") continue;
        EXPECT_EQ(row.stats.count, 3) << row.set;  // shown: bars 3, 5, 7; with hindsight: 3, 7, 8
    }
}

TEST(Study, AScreenIsEnteredAtTheBarItPassedOnEitherWay) {
    cli_test::ScratchDir dir;
    const std::string occurrences = dir.Path("occurrences.csv");
    const cli_test::ToolRun run =
        RunTool({"study", "activenum", "--param1", "3", "--param2", "5", "--param3", "20", "--bars",
                 kSource + "/data/daily/SMP001.csv", "--tz", "+08:00", "--horizons", "5", "-o", occurrences});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(cli_test::ReadFile(occurrences));
    ASSERT_GT(lines.size(), 10u);
    const std::vector<std::string> header = Split(lines[0]);
    for (size_t k = 1; k < lines.size(); ++k) {
        const auto row = Row(header, lines[k]);
        ASSERT_EQ(row.at("kind"), "pass");
        ASSERT_EQ(row.at("bar"), row.at("shown_bar"));
        ASSERT_EQ(row.at("shown_r5"), row.at("hindsight_r5"));
        ASSERT_EQ(row.at("withdrawn"), "0");
    }
}

TEST(Study, ReportHoldsTheIndexAndAChartPerSecurityWithOccurrences) {
    cli_test::ScratchDir dir;
    dir.Write("market/A.csv", cli_test::ReadFile(kBottomShownLate));
    dir.Write("market/B.csv", cli_test::ReadFile(kSource + "/data/daily/SMP002.csv"));
    // A flat series has no fractal, so no occurrence and no chart.
    std::string flat = "date,open,high,low,close,volume\n";
    for (int d = 1; d <= 28; ++d)
        flat += "2021-02-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + ",5,5,5,5,100\n";
    dir.Write("market/C.csv", flat);
    const std::string report = dir.Path("report");
    const std::vector<std::string> study = {"study", "kxian,bi", "--event", "bi:bottom", "--bars", dir.Path("market"),
                                            "--tz", "+08:00", "--horizons", "1,5", "--no-progress", "--report", report};
    const cli_test::ToolRun run = RunTool(study);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(cli_test::FileExists(report + "/index.html"));
    EXPECT_TRUE(cli_test::FileExists(report + "/charts/A.html"));
    EXPECT_TRUE(cli_test::FileExists(report + "/charts/B.html"));
    EXPECT_FALSE(cli_test::FileExists(report + "/charts/C.html"));
    const std::string index = cli_test::ReadFile(report + "/index.html");
    EXPECT_NE(index.find("\"links\":[\"charts/A.html\",\"charts/B.html\"]"), std::string::npos);
    // The chart of A opens no earlier than its first occurrence, the bottom first shown at bar 18.
    EXPECT_NE(cli_test::ReadFile(report + "/charts/A.html").find("\"replay\":{\"first\":18,"), std::string::npos);
    // Written again over itself; refused over a folder of other files, before the study runs.
    EXPECT_EQ(RunTool(study).status, 0);
    dir.Write("other/notes.txt", "mine");
    std::vector<std::string> elsewhere = study;
    elsewhere.back() = dir.Path("other");
    elsewhere.insert(elsewhere.end(), {"-o", dir.Path("occurrences.csv")});
    const cli_test::ToolRun refused = RunTool(elsewhere);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(cli_test::ReadFile(dir.Path("other/notes.txt")), "mine");
    EXPECT_FALSE(cli_test::FileExists(dir.Path("occurrences.csv")));
}

TEST(Study, JsonHoldsTheCellsOfTheCsv) {
    cli_test::ScratchDir dir;
    std::vector<std::string> study = {"study", "kxian,bi", "--event", "bi:bottom", "--bars", kBottomShownLate,
                                      "--tz", "+08:00", "--horizons", "1,5", "-o", dir.Path("occurrences.csv")};
    ASSERT_EQ(RunTool(study).status, 0);
    study.back() = dir.Path("occurrences.json");
    study.insert(study.end(), {"--format", "json"});
    const cli_test::ToolRun json = RunTool(study);
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> csv = Lines(cli_test::ReadFile(dir.Path("occurrences.csv")));
    const std::vector<std::string> objects = Lines(cli_test::ReadFile(dir.Path("occurrences.json")));
    ASSERT_EQ(objects.size(), csv.size() + 1) << "[, one object per row, ]";
    // The moved bottom: its numbers bare, its texts quoted, the empty cells null.
    const auto row = Row(Split(csv[0]), csv[1]);
    const std::string& first = objects[1];
    EXPECT_NE(first.find("\"code\": \"stroke_bottom_shown_late\", \"kind\": \"stroke_end\", \"value\": -1, \"bar\": 13, "
                         "\"time\": \"2019-01-21\", \"shown_bar\": 18"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\"shown_r1\": " + row.at("shown_r1") + ","), std::string::npos) << first;
    EXPECT_NE(json.out.find("\"set\": \"shown\", \"measure\": \"r1\", \"year\": \"all\", \"occurrences\": 2,"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"overlapping\": null"), std::string::npos) << "the baseline does not count overlaps";
}

TEST(Study, AFolderWritesEachFilesOccurrencesInTheOrderOfTheFiles) {
    // A file without occurrences first: the JSON of the others still joins
    // into one list, and the CSV is the single files' rows one after another.
    cli_test::ScratchDir dir;
    std::string flat = "date,open,high,low,close,volume\n";
    for (int d = 1; d <= 28; ++d)
        flat += "2021-02-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + ",5,5,5,5,100\n";
    dir.Write("market/A.csv", flat);
    dir.Write("market/B.csv", cli_test::ReadFile(kBottomShownLate));
    dir.Write("market/C.csv", cli_test::ReadFile(kSource + "/data/daily/SMP002.csv"));
    dir.Write("flat/A.csv", flat);
    auto study = [&](const std::string& bars, const std::string& format) {
        const cli_test::ToolRun run = RunTool({"study", "kxian,bi", "--event", "bi:bottom", "--bars", bars, "--tz",
                                               "+08:00", "--horizons", "1,5", "--no-progress", "--format", format,
                                               "-o", "-", "--aggregates", dir.Path("aggregates")});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const std::vector<std::string> csv = Lines(study(dir.Path("market"), "csv"));
    const std::vector<std::string> b = Lines(study(dir.Path("market/B.csv"), "csv"));
    const std::vector<std::string> c = Lines(study(dir.Path("market/C.csv"), "csv"));
    ASSERT_GT(b.size(), 1u);
    ASSERT_GT(c.size(), 1u);
    std::vector<std::string> expected = b;
    expected.insert(expected.end(), c.begin() + 1, c.end());
    EXPECT_EQ(csv, expected);
    const std::vector<std::string> json = Lines(study(dir.Path("market"), "json"));
    ASSERT_EQ(json.size(), csv.size() + 1);
    EXPECT_EQ(json.front(), "[");
    EXPECT_EQ(json.back(), "]");
    for (size_t k = 1; k + 1 < json.size(); ++k) {
        EXPECT_EQ(json[k].rfind("  {\"code\": ", 0), 0u) << json[k];
        EXPECT_EQ(json[k].substr(json[k].size() - (k + 2 < json.size() ? 2 : 1)), k + 2 < json.size() ? "}," : "}")
            << json[k];
    }
    EXPECT_EQ(study(dir.Path("flat"), "json"), "[]\n");
    EXPECT_EQ(Lines(study(dir.Path("flat"), "csv")), std::vector<std::string>{b.front()});
}

TEST(Study, BadInputWritesNothing) {
    cli_test::ScratchDir dir;
    dir.Write("market/A.csv", cli_test::ReadFile(kBottomShownLate));
    dir.Write("market/B.csv", "date,open,high,low,close\n2021-01-04,1,2,3,x\n");
    const std::string out = dir.Path("occurrences.csv");
    const std::string agg = dir.Path("aggregates.csv");
    const cli_test::ToolRun run = RunTool({"study", "kxian,bi", "--event", "bi:bottom", "--bars", dir.Path("market"),
                                           "-o", out, "--aggregates", agg, "--no-progress"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("B.csv"), std::string::npos) << run.err;
    EXPECT_FALSE(cli_test::FileExists(out));
    EXPECT_FALSE(cli_test::FileExists(agg));
    struct Usage {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Usage> usages = {
        {{"study", "kxian,bi", "--bars", kBottomShownLate}, "--event"},
        {{"study", "kxian,bi", "--event", "duan:bottom", "--bars", kBottomShownLate}, "its calls: kxian, bi"},
        {{"study", "kxian,bi", "--event", "bi:low", "--bars", kBottomShownLate}, "top or bottom"},
        {{"study", "kxian,bi,zg", "--event", "zg:enter", "--bars", kBottomShownLate}, "follow zg with zd"},
        {{"study", "kxian,bi,zg,zd", "--event", "zg", "--bars", kBottomShownLate}, "zg:enter or zg:leave"},
        {{"study", "kxian,bi,zg,zd", "--event", "zg:top", "--bars", kBottomShownLate}, "zg:enter or zg:leave"},
        {{"study", "kxian,bi", "--event", "bi:enter", "--bars", kBottomShownLate}, "crossings of a pivot zone"},
        {{"study", "kxian,bi,macds", "--event", "macds", "--bars", kBottomShownLate}, "macd_run"},
        {{"study", "kxian,bi", "--event", "bi", "--horizons", "5,5", "--bars", kBottomShownLate}, "ascending"},
        {{"study", "kxian,bi", "--event", "bi", "--from", "2019-02-30", "--bars", kBottomShownLate}, "YYYY-MM-DD"},
        {{"study", "kxian,bi", "--event", "bi", "--from", "2019-03-01", "--to", "2019-02-01", "--bars", kBottomShownLate}, "swap"},
        {{"study", "kxian,bi", "--event", "bi", "-o", "-", "--bars", kBottomShownLate}, "--aggregates another FILE"},
        {{"study", "kxian,bi", "--event", "bi", "-o", "x.csv", "--aggregates", "x.csv", "--bars", kBottomShownLate}, "same place"},
    };
    for (const Usage& u : usages) {
        const cli_test::ToolRun bad = RunTool(u.args);
        EXPECT_EQ(bad.status, 2) << u.says;
        EXPECT_NE(bad.err.find(u.says), std::string::npos) << bad.err;
    }
}

TEST(Study, FromAndToKeepTheOccurrencesFirstShownBetween) {
    cli_test::ScratchDir dir;
    const std::string agg = dir.Path("aggregates.csv");
    const cli_test::ToolRun all = RunTool({"study", "kxian,bi", "--event", "bi:bottom", "--bars", kBottomShownLate,
                                           "--tz", "+08:00", "--horizons", "1", "-o", "-", "--aggregates", agg});
    ASSERT_EQ(all.status, 0) << all.err;
    const cli_test::ToolRun some =
        RunTool({"study", "kxian,bi", "--event", "bi:bottom", "--bars", kBottomShownLate, "--tz", "+08:00",
                 "--horizons", "1", "-o", "-", "--aggregates", agg, "--from", "2019-01-28", "--to", "2019-01-28"});
    ASSERT_EQ(some.status, 0) << some.err;
    const std::vector<std::string> lines = Lines(some.out);
    ASSERT_EQ(lines.size(), 2u) << some.out;
    EXPECT_NE(lines[1].find(",13,2019-01-21,18,2019-01-28,"), std::string::npos) << lines[1];
    EXPECT_GT(Lines(all.out).size(), lines.size());
}

}  // namespace
}  // namespace tarvel::tool
