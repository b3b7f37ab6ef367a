// Replay: the event log against what the exports show on every prefix,
// called directly; a stroke end that moves and a fractal that vanishes on a
// small fixture; the screens' verdict on each bar as the newest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "csv_bars.h"
#include "replay.h"
#include "series.h"
#include "time_zone.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::Lines;
using cli_test::RunTool;

const std::string kSource = TARVEL_SOURCE_DIR;
const std::string kFixture = kSource + "/tests/fixtures/bars/stroke_end_moves.csv";

BarSeries ReadSample(const std::string& path) {
    return ReadBarsCsv(path, TimeZone::Parse("+08:00"), BarsReadOptions{}, /*quiet=*/true);
}

ReplayCall Call(const char* name, const char* label = nullptr) {
    ReplayCall call;
    call.entry = embed::FindExport(name);
    call.label = label != nullptr ? label : name;
    return call;
}

ReplayParam Source(const std::string& text) {
    ReplayParam p;
    p.kind = ReplayParam::Kind::kSource;
    p.source = ParseParamSource(text, "--param1");
    return p;
}

ReplayParam Values(std::vector<float> values) {
    ReplayParam p;
    p.kind = ReplayParam::Kind::kValues;
    p.values = std::move(values);
    return p;
}

// Series of the shapes that stress the structure walks: few price levels
// (ties), flat stretches, one-price bars, zig-zags, steady trends, swings in
// a range (zones), and now and then a NaN bar.
std::vector<HostBar> Generated(std::mt19937& random, int n, bool with_nan) {
    std::vector<HostBar> bars;
    int level = 30;
    int mode = 0, left = 0, leg = 0;
    bool up = true;
    for (int k = 0; k < n; ++k) {
        if (left-- <= 0) {
            mode = static_cast<int>(random() % 6);
            left = 3 + static_cast<int>(random() % (mode >= 3 ? 40 : 12));
        }
        switch (mode) {
            case 0: level += static_cast<int>(random() % 5) - 2; break;  // walk over few levels
            case 1: break;                                                // flat
            case 2: level += (k % 2) ? 3 : -3; break;                     // zig-zag
            case 5:                                                       // swings in a range
                if (leg-- <= 0) {
                    up = !up;
                    leg = 5 + static_cast<int>(random() % 5);
                }
                level += up ? 2 : -2;
                break;
            case 3: level += 1; break;                                    // trend up
            case 4: level -= 1; break;                                    // trend down
        }
        level = std::clamp(level, 5, 90);
        HostBar bar{};
        bar.Time = 1609718400 + k * 86400;
        const bool one_price = random() % 7 == 0;
        bar.High = static_cast<float>(level) + (one_price ? 0.0f : static_cast<float>(random() % 3));
        bar.Low = static_cast<float>(level) - (one_price ? 0.0f : static_cast<float>(random() % 3));
        if (with_nan && random() % 41 == 0) bar.High = bar.Low = NAN;
        bar.Open = bar.Low;
        bar.Close = bar.High;
        bar.Volume = 1000.0f;
        bars.push_back(bar);
    }
    return bars;
}

// Parameter 1 of a call in the brute-force chains.
enum class P1 { kNone, kSection, kMacd, kSignal };
struct DirectCall {
    const char* name;
    P1 param1;
};

// The chains the log is checked on: both structure engines, every record kind.
const std::vector<DirectCall> kChains[] = {
    {{"kxian", P1::kNone}, {"bi", P1::kNone}, {"zg", P1::kSection}, {"zd", P1::kNone}, {"tongji", P1::kSignal},
     {"duan", P1::kNone}, {"macds", P1::kMacd}, {"macdsnum", P1::kNone}},
    {{"kxian", P1::kNone}, {"bi", P1::kNone}, {"buy2_2", P1::kSignal}, {"duan2", P1::kNone}, {"duan2", P1::kNone}},
    {{"newkxian", P1::kNone}, {"newbi", P1::kNone}, {"fenxing", P1::kNone}},
};

// The chain called on bars 0..length-1 with a fresh state, one record per
// call built here: the brute-force side of the comparison.
std::vector<std::vector<float>> CallDirectly(const std::vector<DirectCall>& calls, const std::vector<HostBar>& bars,
                                             size_t length, const std::vector<float>& signal) {
    auto state = embed::NewState();
    embed::SetZone(*state, -480);
    const std::vector<HostBar> prefix(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(length));
    std::vector<float> section(length, 0.0f), macd = MacdHistogram(Closes(prefix)), zeros(length, 0.0f);
    section[0] = 1.0f;
    std::vector<float> own_signal(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(length));
    std::vector<std::vector<float>> out;
    for (const DirectCall& call : calls) {
        const std::vector<float>* param1 = call.param1 == P1::kSection ? &section
                                           : call.param1 == P1::kMacd  ? &macd
                                           : call.param1 == P1::kSignal ? &own_signal
                                                                        : nullptr;
        std::vector<float> result(length, 0.0f);
        HostCallRecord record;
        std::memset(&record, 0, sizeof record);
        record.StockCode = "000000";
        record.BarCount = static_cast<int32_t>(length);
        record.Bars = prefix.data();
        record.Param1Start = param1 != nullptr ? 0 : -1;
        record.Param1 = param1 != nullptr ? param1->data() : zeros.data();
        record.Param2 = record.Param3 = zeros.data();
        record.Result = result.data();
        record.PeriodCode = TARVEL_PERIOD_DAILY;
        embed::Call(*embed::FindExport(call.name), *state, &record);
        out.push_back(std::move(result));
    }
    return out;
}

ReplayChain ChainOf(const std::vector<DirectCall>& calls, const std::vector<float>& signal) {
    ReplayChain chain;
    chain.zone_bias = -480;
    for (const DirectCall& call : calls) {
        chain.calls.push_back(Call(call.name));
        ReplayParam& p1 = chain.calls.back().param[0];
        if (call.param1 == P1::kSection) p1 = Source("section:1");
        if (call.param1 == P1::kMacd) p1 = Source("macd");
        if (call.param1 == P1::kSignal) p1 = Values(signal);
    }
    return chain;
}

ReplayChain StructureChain(const std::vector<float>& signal) { return ChainOf(kChains[0], signal); }

bool Shown(const ReplayEvent& e, int t) { return e.shown_bar <= t && (e.ended_bar < 0 || e.ended_bar > t); }

TEST(Replay, LogHoldsExactlyWhatEachPrefixShowed) {
    std::mt19937 random(20270103);
    for (int series = 0; series < 9; ++series) {
        const int n = 150 + static_cast<int>(random() % 250);
        const std::vector<HostBar> bars = Generated(random, n, series % 3 == 2);
        const std::vector<DirectCall>& calls = kChains[series / 3];
        std::vector<float> signal(static_cast<size_t>(n));
        for (size_t k = 0; k < signal.size(); ++k)  // tongji's -1/0/1 signal, buy2_2's line
            signal[k] = calls.size() == 5 ? bars[k].Low + 0.5f : static_cast<float>(static_cast<int>(random() % 3) - 1);
        const ReplayChain chain = ChainOf(calls, signal);
        const ReplayLog log = Replay(chain, bars, 0);
        for (int t = 0; t < n; ++t) {
            const auto direct = CallDirectly(calls, bars, static_cast<size_t>(t) + 1, signal);
            for (size_t c = 0; c < chain.calls.size(); ++c) {
                const std::string kind = ReplayRecordKind(*chain.calls[c].entry);
                // What the log says was on the chart at t, laid back onto the bars.
                std::vector<float> from_log(static_cast<size_t>(t) + 1, 0.0f);
                for (const ReplayEvent& e : log.events) {
                    if (e.call != static_cast<int>(c) || !Shown(e, t) || e.kind == "refused") continue;
                    ASSERT_LE(e.last_bar, t) << "a record beyond the newest bar";
                    if (kind == "macd_run")
                        from_log[static_cast<size_t>(e.last_bar)] = e.value;
                    else
                        for (int b = e.bar; b <= e.last_bar; ++b) from_log[static_cast<size_t>(b)] = e.value;
                }
                std::vector<float> expected = direct[c];
                if (kind == "macd_run") {
                    // A run is logged with its area at its last bar.
                    std::vector<float> ends(expected.size(), 0.0f);
                    std::vector<bool> is_end(expected.size(), false);
                    for (const ReplayEvent& e : log.events)
                        if (e.call == static_cast<int>(c) && Shown(e, t) && e.kind != "refused")
                            is_end[static_cast<size_t>(e.last_bar)] = true;
                    for (size_t b = 0; b < expected.size(); ++b) ends[b] = is_end[b] ? expected[b] : 0.0f;
                    expected = ends;
                }
                for (size_t b = 0; b <= static_cast<size_t>(t); ++b)
                    ASSERT_TRUE(from_log[b] == expected[b] || (std::isnan(from_log[b]) && std::isnan(expected[b])))
                        << "series " << series << ", newest bar " << t << ", " << chain.calls[c].label << " at bar "
                        << b << ": log " << from_log[b] << ", call " << expected[b];
            }
        }
    }
}

TEST(Replay, MacdRunsCoverEveryBarFromTheFirstRun) {
    // The check above reads a run's area at its last bar only; the runs
    // themselves must tile the bars from the first run start on.
    std::mt19937 random(7);
    const std::vector<HostBar> bars = Generated(random, 150, false);
    const ReplayLog log = Replay(StructureChain(std::vector<float>(150, 0.0f)), bars, 0);
    for (int t = 0; t < 150; ++t) {
        int next = -1;
        for (const ReplayEvent& e : log.events) {
            if (e.call != 6 || e.kind != "macd_run" || !Shown(e, t)) continue;  // macds
            if (next >= 0) {
                EXPECT_EQ(e.bar, next) << "newest bar " << t;
            }
            next = e.last_bar + 1;
        }
        if (next >= 0) {
            EXPECT_EQ(next, t + 1) << "the newest run ends at the newest bar";
        }
    }
}

TEST(Replay, NewestStrokeEndMovesToALaterBar) {
    // On this fixture the top of 2019-01-21 (bar 13) is a stroke end while
    // 2019-01-28 is the newest bar; the next bar makes a higher high, and the
    // end then shows at 2019-01-29 (bar 19) from 2019-02-04 on.
    const BarSeries bars = ReadSample(kFixture);
    ReplayChain chain;
    chain.zone_bias = -480;
    chain.calls = {Call("kxian"), Call("bi")};
    const ReplayLog log = Replay(chain, bars.bars, 0);
    const ReplayEvent* end13 = nullptr;
    const ReplayEvent* end19 = nullptr;
    const ReplayEvent* fractal13 = nullptr;
    for (const ReplayEvent& e : log.events) {
        if (e.kind == "stroke_end" && e.bar == 13) end13 = &e;
        if (e.kind == "stroke_end" && e.bar == 19) end19 = &e;
        if (e.kind == "fractal" && e.bar == 13) fractal13 = &e;
    }
    ASSERT_NE(end13, nullptr);
    ASSERT_NE(end19, nullptr);
    ASSERT_NE(fractal13, nullptr);
    EXPECT_EQ(end13->value, 1.0f);
    EXPECT_EQ(end13->price, 12.57f);
    EXPECT_EQ(end13->shown_bar, 18);
    EXPECT_EQ(end13->ended_bar, 19);
    EXPECT_EQ(end13->end, "moved");
    EXPECT_EQ(end13->moved_to, 19);
    EXPECT_EQ(end19->shown_bar, 23);
    EXPECT_EQ(end19->chain_start, 18) << "the end has been moving since it was first shown";
    // The fractal under the old end is gone too, and nothing took its place.
    EXPECT_EQ(fractal13->ended_bar, 19);
    EXPECT_EQ(fractal13->end, "vanished");
    // Calling bi directly on the prefixes says the same.
    auto marks = [&](size_t length) {
        auto state = embed::NewState();
        std::vector<float> zeros(length, 0.0f), out;
        HostCallRecord record;
        std::memset(&record, 0, sizeof record);
        record.StockCode = "000000";
        record.BarCount = static_cast<int32_t>(length);
        record.Bars = bars.bars.data();
        record.Param1Start = -1;
        record.Param1 = record.Param2 = record.Param3 = zeros.data();
        record.PeriodCode = TARVEL_PERIOD_DAILY;
        for (const char* name : {"kxian", "bi"}) {
            out.assign(length, 0.0f);
            record.Result = out.data();
            embed::Call(*embed::FindExport(name), *state, &record);
        }
        return out;
    };
    EXPECT_EQ(marks(19)[13], 1.0f);
    EXPECT_EQ(marks(20)[13], 0.0f);
    EXPECT_EQ(marks(23)[19], 0.0f);
    EXPECT_EQ(marks(24)[19], 1.0f);
    // The summary counts the move and how long the end kept moving.
    bool found = false;
    for (const ReplaySummaryRow& s : log.summary)
        if (s.kind == "stroke_end") {
            found = true;
            EXPECT_GE(s.moved, 1);
            EXPECT_GE(s.moved_records, 1);
        }
    EXPECT_TRUE(found);
}

// The screens' verdict on each bar as the newest equals the newest element
// of the screen called on that prefix; refusals are logged as such.
TEST(Replay, ScreenVerdictsEqualTheScreenOnEachPrefix) {
    struct Case {
        const char* name;
        std::string bars, index;
        uint8_t period;
        std::vector<float> params;  // constants for param1..
        size_t from;
    };
    const Case cases[] = {
        {"strongbuy3", kSource + "/data/daily/SMP001.csv", "", TARVEL_PERIOD_DAILY, {3, 5, 20}, 1300},
        {"activenum", kSource + "/data/daily/SMP002.csv", "", TARVEL_PERIOD_DAILY, {3, 5, 20}, 1300},
        {"tickstrong1", kSource + "/data/minute/SMP001.csv", kSource + "/data/index-minute.csv", TARVEL_PERIOD_1MIN,
         {}, 900},
        {"VeryActive", kSource + "/data/minute/SMP001.csv", "", TARVEL_PERIOD_1MIN, {}, 1000},
    };
    for (const Case& test : cases) {
        const BarSeries bars = ReadSample(test.bars);
        ReplayChain chain;
        chain.zone_bias = -480;
        chain.period = test.period;
        chain.calls = {Call(test.name)};
        std::vector<float> index_close;
        if (!test.index.empty()) {
            const BarSeries index = ReadSample(test.index);
            index_close = AlignByTime(index, Closes(index.bars), bars);
            chain.calls[0].param[0] = Values(index_close);
            chain.calls[0].param[1] = Source("1000");
            chain.calls[0].param[2] = Source("1400");
        }
        for (size_t p = 0; p < test.params.size(); ++p) chain.calls[0].param[p] = Source(std::to_string(test.params[p]));
        const ReplayLog log = Replay(chain, bars.bars, test.from);
        size_t row = 0;
        auto state = embed::NewState();
        for (size_t t = test.from; t < bars.size(); ++t) {
            const std::vector<PrefixCall> direct = CallChainOnPrefix(*state, chain, bars.bars, t + 1);
            // The row of this bar: a verdict, or the refusal that covers it.
            while (row < log.events.size() && log.events[row].kind == "refused" && log.events[row].last_bar < static_cast<int>(t))
                ++row;
            ASSERT_LT(row, log.events.size()) << test.name;
            const ReplayEvent& e = log.events[row];
            if (!direct[0].reason.empty()) {
                EXPECT_EQ(e.kind, "refused") << test.name << " bar " << t;
                EXPECT_EQ(e.reason, direct[0].reason);
                if (e.last_bar == static_cast<int>(t)) ++row;
                continue;
            }
            EXPECT_EQ(e.bar, static_cast<int>(t)) << test.name;
            EXPECT_EQ(e.value, direct[0].result[t]) << test.name << " bar " << t;
            EXPECT_EQ(e.kind, direct[0].result[t] != 0.0f ? "pass" : "fail");
            ++row;
        }
        EXPECT_EQ(row, log.events.size()) << test.name;
    }
}

TEST(Replay, ToolWritesTheEventLogWithTheFilesTimes) {
    const cli_test::ToolRun run =
        RunTool({"replay", "kxian,bi", "--bars", kFixture, "--tz", "+08:00", "--from", "2019-01-28"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "call,kind,bar,time,last_bar,last_time,value,price,shown_bar,shown_time,ended_bar,ended_time,"
                        "end,moved_to,reason");
    bool moved = false;
    for (const std::string& line : lines)
        moved = moved || line == "bi,stroke_end,13,2019-01-21,13,2019-01-21,1,12.57,18,2019-01-28,19,2019-01-29,moved,19,";
    EXPECT_TRUE(moved) << run.out;
    // Bad input: a first bar the series does not have.
    const cli_test::ToolRun bad = RunTool({"replay", "kxian", "--bars", kFixture, "--from", "2030-01-01"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--from '2030-01-01'"), std::string::npos) << bad.err;
}

TEST(Replay, FolderRowsCarryTheCodeAndMatchEachFile) {
    const cli_test::ToolRun folder =
        RunTool({"replay", "kxian,bi", "--bars", kSource + "/data/daily", "--tz", "+08:00", "--summary", "--jobs", "3"});
    ASSERT_EQ(folder.status, 0) << folder.err;
    const cli_test::ToolRun one =
        RunTool({"replay", "kxian,bi", "--bars", kSource + "/data/daily/SMP003.csv", "--tz", "+08:00", "--summary"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::vector<std::string> one_lines = Lines(one.out);
    for (size_t k = 1; k < one_lines.size(); ++k)
        EXPECT_NE(folder.out.find("\nSMP003," + one_lines[k] + "\n"), std::string::npos) << one_lines[k];
    // One --code for a folder of securities would give them all one code.
    const cli_test::ToolRun coded = RunTool({"replay", "kxian", "--bars", kSource + "/data/daily", "--code", "600000"});
    EXPECT_EQ(coded.status, 2);
    EXPECT_NE(coded.err.find("leave --code out"), std::string::npos) << coded.err;
}

TEST(Replay, FolderJsonIsOneListOfEveryFilesRows) {
    // Written file by file: the list must still be one list, a comma between
    // any two objects and none after the last.
    const cli_test::ToolRun folder = RunTool(
        {"replay", "kxian,bi", "--bars", kSource + "/data/daily", "--tz", "+08:00", "--summary", "--format", "json"});
    ASSERT_EQ(folder.status, 0) << folder.err;
    const cli_test::ToolRun csv =
        RunTool({"replay", "kxian,bi", "--bars", kSource + "/data/daily", "--tz", "+08:00", "--summary"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const size_t rows = Lines(csv.out).size() - 1;
    ASSERT_GT(rows, 2u);
    ASSERT_EQ(folder.out.rfind("[\n  {\"code\": ", 0), 0u) << folder.out.substr(0, 80);
    ASSERT_GE(folder.out.size(), 4u);
    EXPECT_EQ(folder.out.substr(folder.out.size() - 4), "}\n]\n");
    size_t objects = 0, separators = 0;
    for (size_t at = folder.out.find("\n  {"); at != std::string::npos; at = folder.out.find("\n  {", at + 1)) {
        ++objects;
        if (at > 0 && folder.out[at - 1] == ',') ++separators;
    }
    EXPECT_EQ(objects, rows);
    EXPECT_EQ(separators, rows - 1);
    EXPECT_EQ(folder.out.find("},,"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::tool
