// The tool's reading of bars files, times, zones and parameter sources.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "chain.h"
#include "csv_bars.h"
#include "errors.h"
#include "series.h"
#include "time_zone.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::ScratchDir;

// Checks how text from files and the command line becomes typed values: times, zones, bars,
// parameter sources, chains and periods, and the series computed from them. Most tests walk a
// table of cases. ParseBarTime and ParseBarTimeWithFormat answer false for text they cannot read,
// while the other readers throw InputError, often with a message that is compared here. A
// parameter text becomes a ParamSource, which MacdSourceValues turns into numbers for given
// closes; ParseParamOption binds such sources to exports, and CheckChainReferences then holds the
// bindings against the chain.
TEST(BarTime, ReadsEveryAcceptedForm) {
    // The offset is in minutes east of UTC. 2021-01-04 00:00 UTC is 1609718400, so the same local
    // midnight is 8 * 3600 = 28800 seconds earlier, 1609689600.
    const TimeZone shanghai = TimeZone::Fixed(8 * 60);
    struct Case {
        const char* text;
        int32_t utc;
    } cases[] = {
        {"2021-01-04", 1609689600},             // local midnight at UTC+8
        {"2021/01/04", 1609689600},
        {"2021-01-04 09:31", 1609723860},
        {"2021-01-04T09:31:05", 1609723865},
        {"2021-01-04T09:31:00Z", 1609752660},   // an explicit zone wins
        {"2021-01-04 09:31:00+05:30", 1609732860},
        {"1609718400", 1609718400},             // epoch seconds are UTC already
        {"-86400", -86400},
        {"2024-02-29", 1709136000},
        // The compact forms of market data: dates, not epoch seconds.
        {"20210104", 1609689600},
        {"202101040931", 1609723860},
        {"20210104093105", 1609723865},
        {"20210104 0931", 1609723860},
        {"2021/01/04 0931", 1609723860},
        {"20210104T09:31:05", 1609723865},
        // Spreadsheets: year first, month, day and hour without leading zeros.
        {"2021/1/4", 1609689600},
        {"2021-1-4", 1609689600},
        {"2021/1/4 9:31", 1609723860},
        {"2021-01-04 9:31", 1609723860},
        {"2021/12/31 15:00:00", 1640934000},
    };
    for (const Case& c : cases) {
        int32_t t = 0;
        // ASSERT ends the test at the first text that is not read, since t would hold no result to
        // compare.
        ASSERT_TRUE(ParseBarTime(c.text, shanghai, t)) << c.text;
        EXPECT_EQ(t, c.utc) << c.text;
    }
}

TEST(BarTime, RefusesWhatIsNotATime) {
    // Several of these look almost right. 2021 is no leap year; 20211301 has the eight digits of a
    // compact date, so its month 13 is refused rather than the number being taken as epoch
    // seconds; 2040-01-01 and 99999999999 do not fit the 32-bit result, which ends in January
    // 2038.
    for (const char* text : {"", "2021-02-29", "2021-13-01", "2021-01-00", "2021-01-04 24:00", "2021-01-04 09:61",
                             "04/01/2021", "2021/1/123", "2021/1-4", "2021/0/4", "2021//4", "1/2/2024",
                             "2021/1/4 9:3", "2021/1/4 123:00", "2021/1/4 :31", "1e9", "2021-01-04x", "2021-01-04 09:31+99:00",
                             "99999999999", "2040-01-01", "20211301", "20210132", "20210104 2400",
                             "20210104 09315", "1/6/2023", "2021-01-04 0931+08:00x"}) {
        int32_t t = 0;
        EXPECT_FALSE(ParseBarTime(text, TimeZone::Fixed(0), t)) << text;
    }
}

TEST(BarTime, ExplicitFormatsAndReadingsThatDoNotExist) {
    const TimeZone utc = TimeZone::Fixed(0);
    int32_t t = 0;
    std::string why;
    // Day first: 1 June 2023. The next format puts the month first, so 6/1/2023 is the same day, 9
    // h 31 min = 34260 seconds later.
    EXPECT_TRUE(ParseBarTimeWithFormat("01/06/2023", "%d/%m/%Y", utc, t, &why)) << why;
    EXPECT_EQ(t, 1685577600);
    EXPECT_TRUE(ParseBarTimeWithFormat("6/1/2023 9:31", "%m/%d/%Y %H:%M", utc, t, &why)) << why;
    EXPECT_EQ(t, 1685611860);
    // The %z offset in the text wins over the zone passed in: 09:31 at +0800 is 01:31 UTC.
    EXPECT_TRUE(ParseBarTimeWithFormat("2023.06.01 09:31 +0800", "%Y.%m.%d %H:%M %z", utc, t, &why)) << why;
    EXPECT_EQ(t, 1685583060);
    // The format must use up the whole text, and the date must exist in the calendar.
    EXPECT_FALSE(ParseBarTimeWithFormat("01/06/2023x", "%d/%m/%Y", utc, t, &why));
    EXPECT_FALSE(ParseBarTimeWithFormat("31/02/2023", "%d/%m/%Y", utc, t, &why));
    // A format is checked on its own, before any text is read: the first has no year, the second
    // an unknown letter, the third a percent sign with nothing after it.
    for (const char* bad : {"%d/%m", "%Y-%q", "%Y%"}) EXPECT_FALSE(CheckTimeFormat(bad, why)) << bad;
    // 02:30 on 2021-03-14 never happened in New York: refused, never guessed.
    EXPECT_FALSE(ParseBarTime("2021-03-14 02:30", TimeZone::Parse("America/New_York"), t, &why));
    EXPECT_NE(why.find("does not exist in America/New_York"), std::string::npos) << why;
}

TEST(TimeZoneOption, FixedOffsetsAndTheBiasTheLibraryUses) {
    struct Case {
        const char* text;
        // Minutes to add to local time to get UTC, so the sign is the opposite of the offset as
        // written: +08:00 gives -480 and -05:30 gives 330.
        int32_t bias;
    } cases[] = {{"UTC", 0}, {"z", 0}, {"+08:00", -480}, {"+0800", -480}, {"+8", -480},
                 {"-05:30", 330}, {"UTC+8", -480}, {"GMT-3", 180}};
    for (const Case& c : cases) EXPECT_EQ(TimeZone::Parse(c.text).Bias(), c.bias) << c.text;
    // Out of range in hours or in minutes, a place that is no zone, a path in place of a name, and
    // a sign without digits all throw instead of falling back to UTC.
    for (const char* bad : {"+15:00", "+08:75", "Mars/Olympus", "../etc/passwd", "+"})
        EXPECT_THROW(TimeZone::Parse(bad), InputError) << bad;
}

TEST(TimeZoneOption, NamedZoneAppliesDaylightSavingToDatesButNotToTheBias) {
    const TimeZone zone = TimeZone::Parse("America/New_York");
    CivilTime summer{2021, 7, 1, 12, 0, 0}, winter{2021, 1, 4, 12, 0, 0};
    EXPECT_EQ(zone.LocalToUtc(summer), 1625155200);  // 16:00 UTC, daylight time
    EXPECT_EQ(zone.LocalToUtc(winter), 1609779600);  // 17:00 UTC
    EXPECT_EQ(zone.Bias(), 300);                     // standard time only, as the library converts
    // 01:30 happens twice on 2021-11-07: the first one (daylight time) is taken.
    EXPECT_EQ(zone.LocalToUtc(CivilTime{2021, 11, 7, 1, 30, 0}), 1636263000);
    // The way back applies daylight time too: 16:00 UTC less four hours is 12. The standard bias
    // of 300 minutes would give 11.
    const CivilTime back = zone.UtcToLocal(1625155200);
    EXPECT_EQ(back.hour, 12);
}

TEST(CivilCalendar, RoundTripsAcrossCenturiesAndLeapDays) {
    // The range runs from 1900-01-01 (-2208988800) over -1, the last second of 1969, to the
    // largest 32-bit time.
    for (int64_t seconds : {int64_t{0}, int64_t{951782400}, int64_t{-2208988800}, int64_t{2147483647}, int64_t{-1}}) {
        const CivilTime t = CivilFromSeconds(seconds);
        const int64_t again =
            DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
            t.hour * 3600 + t.minute * 60 + t.second;
        EXPECT_EQ(again, seconds);
    }
    // A round trip alone would also pass if both functions shared the same mistake, so one date is
    // checked by its fields.
    const CivilTime leap = CivilFromSeconds(951782400);  // 2000-02-29
    EXPECT_EQ(leap.month, 2);
    EXPECT_EQ(leap.day, 29);
}

TEST(BarsFile, ReadsColumnsInAnyOrderWithExtrasQuotesAndAByteOrderMark) {
    ScratchDir dir;
    // One file gathers the oddities: a byte order mark before the first name, CRLF ends, date and
    // time in separate columns, a comma and doubled quotes inside quoted fields, a blank line and
    // a number with a plus sign.
    const std::string path = dir.Write("a.csv",
                                       "\xEF\xBB\xBF" "Close,Volume,Date,Time,Open,High,Low,Note,Ref\r\n"
                                       "10.5,100,2021-01-04,09:31,10,11,9.5,\"x, y\",3\r\n"
                                       "\r\n"
                                       "10.75,200,2021-01-04,09:32,10.5,11.25,+10.25,\"say \"\"hi\"\"\",-1e1\r\n");
    BarsReadOptions text_of;
    // Case does not matter in column names: the header says Ref, the option says ref, and the
    // lookup below says REF.
    text_of.text_columns = {"Note", "ref"};
    const BarSeries bars = ReadBarsCsv(path, TimeZone::Fixed(0), text_of);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars.bars[0].Time, 1609752660);
    // Separate date and time fields are joined by one space, and that text is what is kept for the
    // bar.
    EXPECT_EQ(bars.time_text[1], "2021-01-04 09:32");
    EXPECT_EQ(bars.bars[1].Open, 10.5f);
    EXPECT_EQ(bars.bars[1].High, 11.25f);
    EXPECT_EQ(bars.bars[1].Low, 10.25f);
    EXPECT_EQ(bars.bars[1].Close, 10.75f);
    EXPECT_EQ(bars.bars[1].Volume, 200.0f);
    // Lines are counted as in the file, blank ones included: header 1, first bar 2, blank 3,
    // second bar 4. An error can then point at the real line.
    EXPECT_EQ(bars.line[1], 4u);
    EXPECT_EQ(bars.column_text[static_cast<size_t>(bars.FindColumn("note"))][1], "say \"hi\"");
    EXPECT_EQ(bars.NumericColumn(bars.FindColumn("REF")), (std::vector<float>{3.0f, -10.0f}));
}

// Short decimals are converted without from_chars; every value must be the
// one from_chars gives, bit for bit, and everything else must still go to it.
TEST(BarsFile, ShortDecimalsReadAsFromCharsReadsThem) {
    std::mt19937 random(1234);
    // ASSERT inside this lambda returns from the lambda alone, so a failing text is reported and
    // the loops go on with the next one.
    auto expect_same = [](const std::string& text) {
        float fast = 0.0f, slow = 0.0f;
        // from_chars does not accept a leading plus, which ParseFloatText must, so the sign is
        // stepped over for the reference reading.
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), slow);
        // The reference counts as read only if something follows the plus sign and the number uses
        // up the whole text: "1.2.3" stops at the second dot and must be refused by both.
        const bool slow_ok = first != text.data() + text.size() && ec == std::errc() && ptr == text.data() + text.size();
        const bool fast_ok = ParseFloatText(text, fast);
        ASSERT_EQ(fast_ok, slow_ok) << text;
        if (slow_ok) {
            // Comparing bytes tells -0 from 0 and lets nan match itself, which == would not do.
            ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << text;
        }
    };
    // One to nine digits before the dot and up to nine after it, leading zeros included. That
    // mixes numbers whose digits fit a float's 24-bit significand with numbers that are far too
    // long for it.
    for (int i = 0; i < 400000; ++i) {
        const int integer_digits = 1 + static_cast<int>(random() % 9);
        const int decimals = static_cast<int>(random() % 10);
        std::string text = random() % 5 == 0 ? "-" : (random() % 20 == 0 ? "+" : "");
        for (int d = 0; d < integer_digits; ++d) text += static_cast<char>('0' + random() % 10);
        // A dot without decimals, as in "12.", turns up now and then and must be read the same way
        // as well.
        if (decimals > 0 || random() % 10 == 0) text += '.';
        for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + random() % 10);
        expect_same(text);
    }
    // Every price of a 0.01 tick from 0 to 2000, and the edges of the fast path.
    for (int cents = 0; cents <= 200000; ++cents) expect_same(std::to_string(cents / 100) + "." +
                                                            (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100));
    // 16777216 is 2^24. The next whole number, 16777217, has no float of its own and rounds back
    // to it, so a shortcut that takes digits as exact must stop there.
    for (const char* text : {"16777215", "16777216", "16777217", "1677721.5", "0.000000001", "123456789", "1234567890",
                             "-0", "-0.00", "007.50", "1.", ".5", "-.5", "1e5", "1.5e-3", "inf", "nan", "-", "+", "",
                             "1.2.3", "1,5", " 1", "0x10", "99999999.9"})
        expect_same(text);
}

TEST(BarsFile, BadInputNamesTheFileAndLine) {
    const std::string header = "date,open,high,low,close,volume\n";
    // A price must be finite as well as readable: "nan" is a number to the float reader tested
    // above, yet the bars reader refuses it as a close. 1e39 lies above the largest float, about
    // 3.4e38.
    struct Case {
        std::string content;
        std::string message;
    } cases[] = {
        {"", "bad.csv:1: empty file"},
        {"\n\n", "bad.csv:2: empty file"},
        {"date,open,high,low,volume\n2021-01-04,1,2,0.5,9\n", "bad.csv:1: missing column 'close'"},
        {"day,open,high,low,close,volume\n", "bad.csv:1: missing column 'date'"},
        {header, "bad.csv:1: no bars after the header"},
        {header + "2021-01-04,1,2,0.5,1.5,9\n2021-01-05,1,2,x,1.5,9\n", "bad.csv:3: cannot read low 'x'"},
        {header + "2021-01-04,1,2,0.5,1.5\n", "bad.csv:2: expected 6 fields as in the header, found 5"},
        {header + "2021-01-04,1,2,0.5,nan,9\n", "bad.csv:2: cannot read close 'nan'"},
        {header + "2021-01-04,1,2,0.5,1e39,9\n", "bad.csv:2: cannot read close '1e39'"},
        {header + "2021-31-01,1,2,0.5,1.5,9\n", "bad.csv:2: cannot read time '2021-31-01'"},
        {header + "2021-01-05,1,2,0.5,1.5,9\n2021-01-05,1,2,0.5,1.5,9\n", "bad.csv:3: time '2021-01-05' is not after"},
        {header + "2021-01-04,\"1,2,0.5,1.5,9\n", "bad.csv:2: unterminated quote"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the files apart, though all are called bad.csv.
        ScratchDir dir;
        const std::string path = dir.Write("bad.csv", c.content);
        try {
            ReadBarsCsv(path, TimeZone::Fixed(0));
            ADD_FAILURE() << "no error for: " << c.content;
        } catch (const InputError& error) {
            const std::string what = error.what();
            // rfind with position 0 tests for a prefix, so a message may go on after the part
            // given here, as the one about time order does.
            EXPECT_EQ(what.rfind(dir.path() + "/" + c.message, 0), 0u) << what;
        }
    }
}

// The one reader of parameter sources (tools/records), which the tool's
// --paramN and the Python package's param1..param4 both call.
TEST(ParamSources, EveryFormReadsAsItSays) {
    using K = ParamSource::Kind;
    // Fields that a kind does not use keep their defaults: value 0, an empty name and the spans
    // 12, 26 and 9. value holds the constant, or the K of section:K; name holds an export or a
    // column.
    struct Case {
        const char* text;
        K kind;
        float value;
        const char* name;
        // Set by the minus in -@EXPORT alone. The minus of -0.5 belongs to the constant, so negate
        // stays false there.
        bool negate;
        int fast, slow, signal;
        // Tells spans that were written out from the defaults, which the three numbers alone
        // cannot do: macd and macd:12:26:9 carry the same ones.
        bool spans_given;
    } cases[] = {
        {"1030", K::kConstant, 1030.0f, "", false, 12, 26, 9, false},
        {"-0.5", K::kConstant, -0.5f, "", false, 12, 26, 9, false},
        {"+2e2", K::kConstant, 200.0f, "", false, 12, 26, 9, false},
        {"@kxian", K::kChain, 0, "kxian", false, 12, 26, 9, false},
        {"-@duan", K::kChain, 0, "duan", true, 12, 26, 9, false},
        {"macd", K::kMacd, 0, "", false, 12, 26, 9, false},
        {"macd:5:35:5", K::kMacd, 0, "", false, 5, 35, 5, true},
        {"macd:2147483647:26:9", K::kMacd, 0, "", false, 2147483647, 26, 9, true},  // refused against the bars
        {"section:-1", K::kSection, -1.0f, "", false, 12, 26, 9, false},
        {"index", K::kIndex, 0, "close", false, 12, 26, 9, false},
        {"index:open", K::kIndex, 0, "open", false, 12, 26, 9, false},
        {"ref", K::kColumn, 0, "ref", false, 12, 26, 9, false},
        {"col:macd", K::kColumn, 0, "macd", false, 12, 26, 9, false},
        {"col:@kxian", K::kColumn, 0, "@kxian", false, 12, 26, 9, false},  // col: names any column
    };
    for (const Case& c : cases) {
        // The second argument is the label that error messages start with. It does not affect the
        // reading.
        const ParamSource s = ParseParamSource(c.text, "--param1");
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.value, c.value) << c.text;
        EXPECT_EQ(s.name, c.name) << c.text;
        EXPECT_EQ(s.negate, c.negate) << c.text;
        EXPECT_EQ(s.fast, c.fast) << c.text;
        EXPECT_EQ(s.slow, c.slow) << c.text;
        EXPECT_EQ(s.signal, c.signal) << c.text;
        EXPECT_EQ(s.spans_given, c.spans_given) << c.text;
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(ParamSources, BadFormsSayWhatToWrite) {
    // The limits meet here: 2147483648 is one more than an int holds and is refused while reading,
    // whereas 2147483647 was read in the test above and is only refused once the number of bars is
    // known.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "param1 '': empty value"},
        {"inf", "param1 'inf': not a finite number"},
        {"-inf", "param1 '-inf': not a finite number"},
        {"nan", "param1 'nan': not a finite number"},
        {"@kxain", "param1 '@kxain': unknown export 'kxain' (did you mean kxian?); 'tarvel list' shows the 24 exports"},
        {"-@", "param1 '-@': unknown export '' (did you mean zd?); 'tarvel list' shows the 24 exports"},
        {"--@kxian", "param1 '--@kxian': expected @EXPORT or -@EXPORT, with one minus at most"},
        {"macd:12:26", "param1 'macd:12:26': expected macd or macd:FAST:SLOW:SIGNAL with spans of 1 or more"},
        {"macd:0:26:9", "param1 'macd:0:26:9': expected macd or macd:FAST:SLOW:SIGNAL with spans of 1 or more"},
        {"macd:12:26:9:1", "param1 'macd:12:26:9:1': expected macd or macd:FAST:SLOW:SIGNAL with spans of 1 or more"},
        {"macd:2147483648:26:9",
         "param1 'macd:2147483648:26:9': expected macd or macd:FAST:SLOW:SIGNAL with spans of 1 or more"},
        {"section:", "param1 'section:': expected section:K with a number K (1 or -1 for zg)"},
        {"section:x", "param1 'section:x': expected section:K with a number K (1 or -1 for zg)"},
        {"section:inf", "param1 'section:inf': expected section:K with a number K (1 or -1 for zg)"},
        {"index:", "param1 'index:': expected index or index:COLUMN"},
        {"col:", "param1 'col:': expected col:NAME"},
    };
    for (const Case& c : cases) {
        try {
            ParseParamSource(c.text, "param1");
            ADD_FAILURE() << "'" << c.text << "' was read";
        } catch (const InputError& error) {
            // The whole message is compared, so a change of its wording, of the suggested name or
            // of the number of exports has to be made here too.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// Spans written in a source must fit the series; the plain macd (12/26/9)
// works on any series. A span of the largest int once overflowed span + 1.
TEST(ParamSources, MacdSpansLongerThanTheBarsAreRefused) {
    const std::vector<float> closes = {10.0f, 11.0f, 10.5f, 12.0f, 11.5f};
    // A span may equal the number of bars, so 5 passes on these five closes and 6 does not. When
    // several spans are too long, the first in the order fast, slow, signal is named:
    // macd:2:2147483647:9 complains of the slow span, although a signal span of 9 is too long as
    // well.
    struct Case {
        const char* text;
        const char* message;  // empty: served
    } cases[] = {
        {"macd", ""},
        {"macd:5:5:5", ""},
        {"macd:6:5:5", "--param1 'macd:6:5:5': the fast span 6 is longer than the 5 bars: pass spans of 1 to 5"},
        {"macd:2147483647:26:9",
         "--param1 'macd:2147483647:26:9': the fast span 2147483647 is longer than the 5 bars: pass spans of 1 to 5"},
        {"macd:2:2147483647:9",
         "--param1 'macd:2:2147483647:9': the slow span 2147483647 is longer than the 5 bars: pass spans of 1 to 5"},
        {"macd:2:3:2147483647",
         "--param1 'macd:2:3:2147483647': the signal span 2147483647 is longer than the 5 bars: pass spans of 1 to 5"},
    };
    for (const Case& c : cases) {
        const ParamSource source = ParseParamSource(c.text, "--param1");
        // A served case must equal a direct call with the spans held in the source. For plain macd
        // these are 12, 26 and 9 on five bars, where written spans of that size would be refused.
        if (*c.message == '\0') {
            EXPECT_EQ(MacdSourceValues(source, closes, "--param1"),
                      MacdHistogram(closes, source.fast, source.slow, source.signal))
                << c.text;
            continue;
        }
        try {
            MacdSourceValues(source, closes, "--param1");
            ADD_FAILURE() << c.text << " was served";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // No closes give an empty result and no error.
    EXPECT_EQ(MacdSourceValues(ParseParamSource("macd", "--param1"), {}, "--param1").size(), 0u);
}

TEST(ParamSources, BindingsPerExport) {
    // NAME=SOURCE binds one export; a source without a name leaves export_name empty. The order of
    // the arguments is kept.
    const auto bindings = ParseParamOption({"zg=section:1", "macds=macd", "7"}, "--param1");
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[0].export_name, "zg");
    EXPECT_EQ(bindings[1].source.kind, ParamSource::Kind::kMacd);
    EXPECT_EQ(bindings[2].export_name, "");
    // zx is no export. Of the next two, one has two sources without a name and the other binds zg
    // twice, so neither leaves a single answer to which source counts.
    EXPECT_THROW(ParseParamOption({"zx=1"}, "--param1"), InputError);
    EXPECT_THROW(ParseParamOption({"1", "2"}, "--param1"), InputError);
    EXPECT_THROW(ParseParamOption({"zg=1", "zg=2"}, "--param1"), InputError);
}

TEST(ChainText, NamesLabelsAndReferences) {
    const auto calls = ParseChain("kxian,bi,duan,duan");
    ASSERT_EQ(calls.size(), 4u);
    // A repeated export gets a numbered label to tell its calls apart. Its entry is still that of
    // duan, so the ordinal is the export's own and not its place in the chain.
    EXPECT_EQ(calls[3].label, "duan#2");
    EXPECT_EQ(calls[3].entry->ordinal, 22);
    EXPECT_THROW(ParseChain("kxian,,bi"), InputError);
    EXPECT_THROW(ParseChain("Kxian"), InputError);  // export names are case-sensitive

    ChainPlan plan;
    plan.calls = ParseChain("kxian,bi,tongji");
    // params[0] holds the bindings of --param1. A reference must name an export called earlier in
    // the chain: tongji may read bi, because bi runs before it.
    plan.params[0] = ParseParamOption({"tongji=@bi"}, "--param1");
    EXPECT_NO_THROW(CheckChainReferences(plan));
    plan.params[0] = ParseParamOption({"bi=@tongji"}, "--param1");  // not called before bi
    EXPECT_THROW(CheckChainReferences(plan), InputError);
    plan.params[0] = ParseParamOption({"@duan"}, "--param1");  // not in the chain
    EXPECT_THROW(CheckChainReferences(plan), InputError);
    // A binding is refused as well when the export it is meant for is not in the chain, even
    // though its source is a plain constant.
    plan.params[0] = ParseParamOption({"zg=1"}, "--param1");
    EXPECT_THROW(CheckChainReferences(plan), InputError);
}

TEST(ChainText, CallingOrderNotes) {
    struct Case {
        const char* chain;
        // Only the number of notes is checked. A doubtful order is still a valid chain: ParseChain
        // accepts every row, and the doubts come back as notes instead of exceptions.
        size_t notes;
    } cases[] = {
        {"kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum", 0},
        {"kxian,bi,zg,zd,duan,macds,macdsnum", 0},
        {"newkxian,newbi,ddx,tickstrong1", 0},
        {"bi", 1},                // no kxian before it
        {"kxian,duan", 1},        // no bi
        {"kxian,bi,zd", 1},       // zd without zg right before it
        {"kxian,bi,macds", 1},    // no segment pass
        {"kxian,fenxing,bi", 1},  // fenxing wiped the marks
        {"newbi", 1},
        {"kxian,bi,duan,macds,tongji", 1},  // macds replaced the marks
    };
    for (const Case& c : cases) EXPECT_EQ(CallingOrderNotes(ParseChain(c.chain)).size(), c.notes) << c.chain;
}

TEST(Series, MacdHistogramFromItsDefinition) {
    // Two closes, 10 then 11: EMA12 = (22 + 110) / 13, EMA26 = (22 + 250) / 27,
    // DIF = their difference, DEA = 2 * DIF / 10, histogram = 2 * (DIF - DEA).
    const double dif = 132.0 / 13.0 - 272.0 / 27.0;
    // Both averages start at the first close, so the first value is exactly 0. For the second, DIF
    // is 10.1538 - 10.0741 = 0.0798 and the histogram 1.6 times that, about 0.1276.
    const std::vector<float> h = MacdHistogram({10.0f, 11.0f});
    EXPECT_EQ(h[0], 0.0f);
    EXPECT_NEAR(h[1], 2.0 * (dif - 0.2 * dif), 1e-6);
    // A flat series must give exact zeros: rounding noise would show up as tiny marks of either
    // sign.
    for (float v : MacdHistogram(std::vector<float>(50, 7.25f))) EXPECT_EQ(v, 0.0f);
    // A steady rise keeps the fast average above the slow one.
    std::vector<float> rise;
    for (int k = 0; k < 60; ++k) rise.push_back(10.0f + 0.1f * k);
    const std::vector<float> r = MacdHistogram(rise);
    // Looked at early on purpose. On a steady rise DIF settles and DEA catches up with it, so the
    // histogram shrinks towards 0 further along.
    EXPECT_GT(r[10], 0.0f);
    EXPECT_TRUE(MacdHistogram({}).empty());
}

TEST(Series, WholeSeriesSectionTakesTheKindFromTheFirstMark) {
    // The first mark that is not 0 gives the sign, here 1 at the third place, and the result
    // carries it on the first bar with zeros after it. Later marks are ignored, and a series
    // without marks stays all zeros.
    EXPECT_EQ(WholeSeriesSection({0, 0, 1, -1}), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(WholeSeriesSection({0, -1, 1, 0}), (std::vector<float>{-1, 0, 0, 0}));
    EXPECT_EQ(WholeSeriesSection({0, 0, 0}), (std::vector<float>{0, 0, 0}));
}

TEST(Series, AlignByTimeCarriesTheLatestReferenceValueForward) {
    BarSeries reference, bars;
    reference.source = "index.csv";
    for (int32_t t : {100, 200, 300}) {
        HostBar b{};
        b.Time = t;
        reference.bars.push_back(b);
        reference.time_text.push_back(std::to_string(t));
        reference.line.push_back(reference.line.size() + 2);
    }
    bars.source = "stock.csv";
    for (int32_t t : {100, 250, 300, 400}) {
        HostBar b{};
        b.Time = t;
        bars.bars.push_back(b);
        bars.time_text.push_back(std::to_string(t));
        bars.line.push_back(bars.line.size() + 2);
    }
    // Bar 250 lies between 200 and 300 and takes the value of 200, never the later one; 400 is
    // past the end of the reference and keeps the last value, 3.
    EXPECT_EQ(AlignByTime(reference, {1, 2, 3}, bars), (std::vector<float>{1, 2, 3, 3}));
    // Only the number is moved, so the text stays '100'. The message below quoting '100' shows
    // that errors use the text as read, not a time formatted anew.
    bars.bars[0].Time = 50;
    try {
        AlignByTime(reference, {1, 2, 3}, bars);
        ADD_FAILURE();
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("stock.csv:2: bar '100' is older than the first bar of index.csv", 0), 0u)
            << e.what();
    }
}

TEST(Period, NamesAndCodes) {
    EXPECT_EQ(ParsePeriod("1min"), 3);
    EXPECT_EQ(ParsePeriod("daily"), 8);
    EXPECT_EQ(ParsePeriod("weekly"), 9);
    EXPECT_EQ(ParsePeriod("0"), 0);
    EXPECT_EQ(ParsePeriod("255"), 255);
    // Codes are whole numbers from 0 to 255, so 256, -1 and 8.0 fail just as an unknown name does.
    for (const char* bad : {"256", "-1", "8.0", "yearly", ""}) EXPECT_THROW(ParsePeriod(bad), InputError) << bad;
}

}  // namespace
}  // namespace tarvel::tool
