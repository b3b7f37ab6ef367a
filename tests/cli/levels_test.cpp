// Several levels of one security: the nesting rule on hand-built levels,
// the tool's tables against resample and structure, the nesting and the
// summary against the tables, and screen --level against screening the
// resampled files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "levels.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

using cli_test::Lines;
using cli_test::RunTool;
using cli_test::ScratchDir;

// Checks how records of a finer timeframe are placed inside those of a coarser one. The first
// tests call RecordsInside, NestLevels and ParseLevelList on hand-built input whose answers can be
// worked out on paper. The later ones run the whole tool on sample files under kSource and compare
// its csv tables with one another and with the output of resample, structure and screen. LevelRows
// cuts one level out of a table, Csv splits the text into fields, and Column finds a field by its
// header name.
const std::string kSource = TARVEL_SOURCE_DIR;

// Only the two bar numbers matter to the nesting tests; the prices and zeros are fillers that no
// expected value depends on.
MoveRecord Move(int start_bar, int end_bar, bool up = true) { return {0, start_bar, end_bar, 1.0f, 2.0f, up, 0}; }

// Each finer bar is two finest bars (bar k: finest 2k and 2k+1), each
// coarser bar three finer ones (finest 6c to 6c+5).
LevelStructure FinerLevel() {
    // bars.first and bars.last give, for each bar, the numbers of the first and last finest bars
    // in it, both inclusive. Every level is measured in these numbers, which makes bars of
    // different sizes comparable.
    LevelStructure level;
    for (size_t k = 0; k < 12; ++k) {
        level.bars.first.push_back(2 * k);
        level.bars.last.push_back(2 * k + 1);
    }
    // Neighbouring strokes share a bar: one ends where the next starts. By the last finest bar of
    // their ends, the five strokes run 1-7, 7-11, 11-17, 17-21 and 21-23, and the two segments
    // 1-11 and 11-23.
    level.records.strokes = {Move(0, 3), Move(3, 5, false), Move(5, 8), Move(8, 10, false), Move(10, 11)};
    level.records.segments = {Move(0, 5), Move(5, 11, false)};
    return level;
}

// span_first and span_last are finest bars, both inclusive; first and count describe the run of
// strokes expected inside.
struct InsideCase {
    const char* what;
    size_t span_first, span_last;
    size_t first, count;
};

TEST(Levels, AFinerStrokeIsInsideWhenBothItsEndsCloseWithinTheSpan) {
    const LevelStructure finer = FinerLevel();
    const InsideCase cases[] = {
        {"one starting before the span and one straddling its end are left out; one ending on its last bar is in",
         6, 17, 1, 2},
        {"a start bar that closes on the span's first finest bar is inside", 7, 17, 1, 2},
        {"a start bar that closed before the span is not", 8, 17, 2, 1},
        {"an end bar that closes after the span is not", 6, 16, 1, 1},
        {"a span too short for any record holds none", 12, 13, 3, 0},
        {"the whole series holds every record", 0, 23, 0, 5},
    };
    for (const InsideCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The odd starting values make a call that leaves its results unset fail the checks.
        size_t first = 99, count = 99;
        // Only bars.last is passed, so a bar counts as lying where it closes. Stroke 1 starts on
        // bar 3, made of finest 6 and 7: it is inside a span from 7 but not inside one from 8.
        RecordsInside(finer.records.strokes, finer.bars.last, c.span_first, c.span_last, first, count);
        EXPECT_EQ(count, c.count);
        // Without a record inside, first points at nothing, so its value is left open.
        if (c.count > 0) {
            EXPECT_EQ(first, c.first);
        }
    }
}

TEST(Levels, EachCoarserStrokeAndSegmentListsTheFinerRecordsInsideIt) {
    const LevelStructure finer = FinerLevel();
    LevelStructure coarse;
    // Four bars of six finest ones cover the same 0 to 23 as the finer level's twelve bars of two.
    for (size_t c = 0; c < 4; ++c) {
        coarse.bars.first.push_back(6 * c);
        coarse.bars.last.push_back(6 * c + 5);
    }
    coarse.records.strokes = {Move(0, 2), Move(2, 3, false)};
    coarse.records.segments = {Move(0, 3)};
    // The 1 is the number of the coarse level and is handed through to each row. Rows come with
    // all strokes first and then the segments, and record counts anew within each kind.
    const std::vector<NestingRow> rows = NestLevels(coarse, 1, finer);
    ASSERT_EQ(rows.size(), 3u);
    // Stroke 0 spans finest 0..17: finer strokes 0-2 and segment 0 (bars 0-5).
    EXPECT_FALSE(rows[0].segment);
    EXPECT_EQ(rows[0].level, 1u);
    // A coarse span runs from the first finest bar of its start bar to the last of its end bar:
    // bars 0 to 2 give 0 and 6 * 2 + 5 = 17.
    EXPECT_EQ(rows[0].span_first, 0u);
    EXPECT_EQ(rows[0].span_last, 17u);
    EXPECT_EQ(rows[0].first_stroke, 0u);
    EXPECT_EQ(rows[0].stroke_count, 3u);
    EXPECT_EQ(rows[0].first_segment, 0u);
    EXPECT_EQ(rows[0].segment_count, 1u);
    // Stroke 1 spans finest 12..23 (it shares bar 2 with stroke 0): finer
    // strokes 3 and 4; segment 1 starts at bar 5, before the span.
    EXPECT_EQ(rows[1].record, 1u);
    EXPECT_EQ(rows[1].span_first, 12u);
    EXPECT_EQ(rows[1].first_stroke, 3u);
    EXPECT_EQ(rows[1].stroke_count, 2u);
    // Finer segment 1 starts on a bar that closes at finest 11, one short of this span's 12, so it
    // is left out although its end fits.
    EXPECT_EQ(rows[1].segment_count, 0u);
    // The segment spans everything.
    EXPECT_TRUE(rows[2].segment);
    EXPECT_EQ(rows[2].record, 0u);
    EXPECT_EQ(rows[2].stroke_count, 5u);
    EXPECT_EQ(rows[2].segment_count, 2u);
}

TEST(Levels, TheLevelsAreTakenFinestFirstAndEachOnce) {
    // The order asked for does not matter to the result, since the levels are put from fine to
    // coarse.
    const std::vector<const ResampleLevel*> levels = ParseLevelList("daily,5min,30min");
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_STREQ(levels[0]->name, "5min");
    EXPECT_STREQ(levels[1]->name, "30min");
    EXPECT_STREQ(levels[2]->name, "daily");
    // A level named twice, an unknown one, an empty list, and a trailing comma that leaves an
    // empty name all throw.
    for (const char* text : {"5min,5min", "5min,2h", "", "5min,"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseLevelList(text), std::invalid_argument);
    }
}

// A CSV text as rows of fields (the tool's tables here hold no quoted field).
std::vector<std::vector<std::string>> Csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : Lines(text)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, ',')) fields.push_back(field);
        // getline yields nothing after a final comma, so "a,b," would give two fields; the empty
        // third is added here to keep rows as wide as their header.
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// The place of a column in the header row.
size_t Column(const std::vector<std::vector<std::string>>& table, const std::string& name) {
    // at() throws on a table without rows, so a run that printed nothing cannot pass as an empty
    // header.
    const std::vector<std::string>& header = table.at(0);
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return static_cast<size_t>(at - header.begin());
}

// The rows of one level without the level column, header first.
std::string LevelRows(const std::string& csv, const std::string& level) {
    const std::vector<std::string> lines = Lines(csv);
    // The level is the first column, so cutting up to the first comma removes it from the header,
    // and the loop does the same for the rows. What is left has the layout of a single-level table
    // and can be compared as plain text.
    std::string text = lines.at(0).substr(lines[0].find(',') + 1) + "\n";
    // The match is tied to the start of the line and includes the comma, so 5min does not pick up
    // the rows of 15min.
    for (size_t k = 1; k < lines.size(); ++k)
        if (lines[k].rfind(level + ",", 0) == 0) text += lines[k].substr(level.size() + 1) + "\n";
    return text;
}

TEST(Levels, EachLevelsBarsAndRecordsAreWhatResampleAndStructureGive) {
    ScratchDir dir;
    const std::string minute = kSource + "/data/minute/SMP002.csv";
    // The levels are named out of order, and -o takes a folder that receives one csv file per
    // table.
    cli_test::ToolRun run = RunTool({"levels", "--bars", minute, "--levels", "30min,5min,daily", "--tz", "+08:00",
                                     "--format", "csv", "-o", dir.Path("levels")});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* table : {"bars", "fractals", "strokes", "segments", "zones", "macd_areas", "signals", "nesting"})
        EXPECT_TRUE(cli_test::FileExists(dir.Path("levels/") + table + ".csv")) << table;
    for (const char* level : {"5min", "30min"}) {
        SCOPED_TRACE(level);
        const std::string resampled = dir.Path(std::string(level) + ".csv");
        ASSERT_EQ(RunTool({"resample", "--bars", minute, "--to", level, "--tz", "+08:00", "-q", "-o", resampled}).status, 0);
        // The bars: the label, open, high, low, close and volume as resample writes them.
        std::string bars;
        // Rebuilds the text of the resampled file from the bars table. With the level gone the
        // columns are bar, time, label, first_time and then the prices, so field 2 becomes the
        // date and fields 4 onwards are copied. The header row, known by its first field "bar",
        // gets "date" instead.
        for (const std::vector<std::string>& row : Csv(LevelRows(cli_test::ReadFile(dir.Path("levels/bars.csv")), level))) {
            bars += row[0] == "bar" ? std::string("date") : row[2];  // the label
            for (size_t c = 4; c < row.size(); ++c) bars += "," + row[c];
            bars += "\n";
        }
        EXPECT_EQ(bars, cli_test::ReadFile(resampled));
        // The records: minute labels are the finest bars' own times, so the
        // tables equal those of the resampled file.
        for (const char* kind : {"strokes", "segments", "zones", "fractals"}) {
            SCOPED_TRACE(kind);
            // structure reads the resampled file as if it were the original data, with --period
            // naming its level, so the levels tables are held against a separate path through the
            // tool.
            run = RunTool({"structure", "--bars", resampled, "--period", level, "--tz", "+08:00", "-q", "--format", "csv",
                           "--only", kind});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(LevelRows(cli_test::ReadFile(dir.Path("levels/") + kind + ".csv"), level), run.out);
        }
    }
    // A daily bar is written at the time of its last minute, labelled by its date.
    const std::vector<std::vector<std::string>> daily =
        Csv(LevelRows(cli_test::ReadFile(dir.Path("levels/bars.csv")), "daily"));
    // The header and five days.
    ASSERT_EQ(daily.size(), 6u);
    EXPECT_EQ(daily[1][1], "2024-12-25 15:00");
    EXPECT_EQ(daily[1][2], "2024-12-25");
    EXPECT_EQ(daily[1][3], "2024-12-25 09:31");
}

// Every nesting row of the samples, checked by its times against the finer
// level's tables: the listed records are inside, their neighbours are not.
TEST(Levels, TheNestingOfTheSamplesListsExactlyTheFinerRecordsInside) {
    struct Sample {
        std::string file, levels;
    };
    const Sample samples[] = {{"minute/SMP001.csv", "5min,15min,30min"},
                              {"minute/SMP003.csv", "5min,15min,60min"},
                              {"daily/SMP001.csv", "daily,weekly,monthly"}};
    size_t rows_checked = 0, records_listed = 0;
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.file);
        const std::string bars = kSource + "/data/" + sample.file;
        std::map<std::string, std::vector<std::vector<std::string>>> tables;
        // Each table comes from a run of its own with --only, which prints it to standard output
        // instead of a folder.
        for (const char* table : {"strokes", "segments", "nesting"}) {
            const cli_test::ToolRun run = RunTool({"levels", "--bars", bars, "--levels", sample.levels, "--tz", "+08:00",
                                                   "--format", "csv", "--only", table});
            ASSERT_EQ(run.status, 0) << run.err;
            tables[table] = Csv(run.out);
        }
        // timeframe -> records as (start_time, end_time)
        std::map<std::string, std::vector<std::pair<std::string, std::string>>> moves[2];
        for (int segment = 0; segment < 2; ++segment) {
            const auto& table = tables[segment ? "segments" : "strokes"];
            const size_t start = Column(table, "start_time"), end = Column(table, "end_time");
            // Rows are added in table order, so the position in the vector is the record number
            // that the nesting table refers to.
            for (size_t k = 1; k < table.size(); ++k) moves[segment][table[k][0]].push_back({table[k][start], table[k][end]});
        }
        const auto& nesting = tables["nesting"];
        ASSERT_GT(nesting.size(), 1u);
        for (size_t k = 1; k < nesting.size(); ++k) {
            const std::vector<std::string>& row = nesting[k];
            // Ten fields: 3 and 4 are the start and end times of the coarser record, 5 the finer
            // level, 6 and 7 its first and last stroke, 8 and 9 its first and last segment.
            ASSERT_EQ(row.size(), 10u);
            const std::string &start = row[3], &end = row[4], &finer = row[5];
            for (int segment = 0; segment < 2; ++segment) {
                const auto& records = moves[segment][finer];
                // Strokes (segment 0) read fields 6 and 7, segments (segment 1) fields 8 and 9.
                const std::string &first = row[6 + 2 * segment], &last = row[7 + 2 * segment];
                for (size_t r = 0; r < records.size(); ++r) {
                    // Times are compared as text, which works because they are written year first
                    // with leading zeros, so their alphabetical order is their order in time.
                    const bool inside = records[r].first >= start && records[r].second <= end;
                    // An empty field means that nothing is inside. It is tested first because
                    // stoul throws on empty text.
                    const bool listed = !first.empty() && r >= std::stoul(first) && r <= std::stoul(last);
                    // Equality checks both directions at once: a record that is missing from the
                    // range fails, and so does one listed without being inside.
                    EXPECT_EQ(inside, listed) << "row " << k << ", finer record " << r;
                    records_listed += listed;
                }
            }
            ++rows_checked;
        }
    }
    // Guards against an empty success: tables with nothing listed would agree with each other in
    // every row above.
    EXPECT_GT(records_listed, 0u);
    EXPECT_GT(rows_checked, 10u);
}

TEST(Levels, TheSummaryIsTheNewestRecordsOfEachLevel) {
    for (const char* sample : {"minute/SMP001.csv", "minute/SMP003.csv"}) {
        SCOPED_TRACE(sample);
        const std::string bars = kSource + "/data/" + sample;
        const std::vector<std::string> args = {"levels", "--bars", bars, "--levels", "5min,15min,30min", "--tz", "+08:00"};
        // Runs the tool with the shared arguments plus the given ones and returns its standard
        // output, so the summary and the tables it is checked against come from the same request.
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> all = args;
            all.insert(all.end(), more.begin(), more.end());
            const cli_test::ToolRun run = RunTool(all);
            EXPECT_EQ(run.status, 0) << run.err;
            return run.out;
        };
        const std::vector<std::string> summary = Lines(with({"--summary"}));
        // A header line and one line for each of the three levels.
        ASSERT_EQ(summary.size(), 4u);
        const auto strokes = Csv(with({"--format", "csv", "--only", "strokes"}));
        const auto bar_rows = Csv(with({"--format", "csv", "--only", "bars"}));
        const auto zones = Csv(with({"--format", "csv", "--only", "zones"}));
        const char* levels[] = {"5min", "15min", "30min"};
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(levels[k]);
            std::vector<std::string> row;
            std::stringstream stream(summary[k + 1]);
            // The summary is a table for people, padded with blanks, so it is split into words and
            // not at commas.
            for (std::string word; stream >> word;) row.push_back(word);
            ASSERT_GE(row.size(), 4u);
            EXPECT_EQ(row[0], levels[k]);
            size_t count = 0;
            std::string close;
            // Rows run from old to new, so the last match leaves the newest close, and the same
            // pass counts the bars. The loops for the stroke and the zone keep their last match in
            // the same way.
            for (const auto& bar : bar_rows)
                if (bar[0] == levels[k]) ++count, close = bar[8];
            EXPECT_EQ(row[1], std::to_string(count));
            EXPECT_EQ(row[2], close);
            const std::vector<std::string>* newest = nullptr;
            for (const auto& stroke : strokes)
                if (stroke[0] == levels[k]) newest = &stroke;
            if (newest == nullptr) {
                EXPECT_EQ(row[3], "-");
            } else {
                EXPECT_EQ(row[3], (*newest)[7]);
                // Bars since the stroke ended: the last bar has number count - 1, so with 48 bars
                // and an end on bar 40 the summary shows 7.
                EXPECT_EQ(row[4], std::to_string(count - 1 - std::stoul((*newest)[5])));
            }
            // Only zones whose field 8 is "true" are considered, so the newest zone row of a level
            // may be passed over for an older one.
            const std::vector<std::string>* zone = nullptr;
            for (const auto& z : zones)
                if (z[0] == levels[k] && z[8] == "true") zone = &z;
            const std::string& last_word = row.back();
            if (zone == nullptr) {
                EXPECT_EQ(last_word, "-");
            } else {
                // The zone is printed from its lower bound to its upper one, the reverse of the
                // column order, where field 6 is the upper and field 7 the lower.
                EXPECT_EQ(last_word, (*zone)[7] + "-" + (*zone)[6]);
                const float c = std::stof(close), zg = std::stof((*zone)[6]), zd = std::stof((*zone)[7]);
                // The word before the zone says where the last close lies. A close exactly on a
                // bound counts as inside, because both comparisons are strict.
                EXPECT_EQ(row[row.size() - 2], c > zg ? "above" : c < zd ? "below" : "inside");
            }
        }
    }
}

TEST(Levels, ScreeningAtALevelEqualsScreeningTheResampledFiles) {
    ScratchDir dir;
    for (const char* level : {"30min", "15min"}) {
        dir.Write(std::string(level) + "/README", "the resampled files\n");  // makes the folder
        for (const char* file : {"SMP001.csv", "SMP002.csv", "SMP003.csv"}) {
            // The copies keep their file names, since the two screen outputs are compared as whole
            // texts below.
            const cli_test::ToolRun run =
                RunTool({"resample", "--bars", kSource + "/data/minute/" + file, "--to", level, "--tz", "+08:00", "-q",
                         "-o", dir.Path(std::string(level) + "/" + file)});
            ASSERT_EQ(run.status, 0) << run.err;
        }
        for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
                 {"--within", "40"}, {"--within", "30", "--newest", "30"}}) {
            SCOPED_TRACE(std::string(level) + " " + extra[1]);
            std::vector<std::string> direct = {"screen", "kxian,bi", "--tz", "+08:00", "--all", "-q"};
            // Everything but the source of the bars is shared, so a difference in output can only
            // come from there: one run builds the level from minute files itself, the other reads
            // the files resampled beforehand and is told their period.
            direct.insert(direct.end(), extra.begin(), extra.end());
            std::vector<std::string> at_level = direct, resampled = direct;
            at_level.insert(at_level.end(), {"--bars", kSource + "/data/minute", "--level", level});
            resampled.insert(resampled.end(), {"--bars", dir.Path(level), "--period", level});
            const cli_test::ToolRun a = RunTool(at_level), b = RunTool(resampled);
            EXPECT_EQ(a.status, 0) << a.err;
            EXPECT_EQ(a.out, b.out);
            // Two outputs in which nothing passed could be equal without showing much, so at least
            // one pass is required.
            EXPECT_NE(a.out.find(",pass,"), std::string::npos) << a.out;
        }
    }
}

TEST(Levels, BadRequestsAreToldWithWhatToChange) {
    ScratchDir dir;
    const std::string minute = kSource + "/data/minute/SMP001.csv";
    const std::string daily = kSource + "/data/daily/SMP001.csv";
    struct Case {
        // Each request has one thing wrong with it, and message is a part of the error text that
        // tells the user what to change.
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"levels", "--bars", minute, "--levels", "5min,2h"}, "--levels: unknown level '2h' (expected 5min, 15min"},
        {{"levels", "--bars", minute, "--levels", "5min,30min,5min"}, "--levels: level '5min' is named twice"},
        {{"levels", "--bars", minute, "--levels", "5min", "--period", "30min=6"}, "--period '30min=6': expected LEVEL=CODE"},
        {{"levels", "--bars", minute, "--levels", "5min", "--format", "csv"}, "give -o DIR, or --only TABLE"},
        {{"levels", "--bars", daily, "--levels", "5min,weekly"}, "SMP001.csv:2"},
        {{"screen", "kxian,bi", "--bars", kSource + "/data/minute", "--level", "2h"}, "--level: expected one of 5min"},
        {{"screen", "kxian,bi", "--bars", kSource + "/data/minute", "--level", "30min", "--report", dir.Path("r")},
         "--level with --report: resample the files first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const cli_test::ToolRun run = RunTool(c.args);
        // A refused request ends with status 2 and writes its message to the error stream alone,
        // so a script reading standard output never gets half a table.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // The request with --report was refused before anything was written, so its target does not
    // exist.
    EXPECT_FALSE(cli_test::FileExists(dir.Path("r")));
}

// The resampling options reach every level: a bar on no session is refused
// naming its line, or left out with a note.
TEST(Levels, BarsOnNoSessionAreRefusedOrLeftOutWithANote) {
    ScratchDir dir;
    // The second bar falls into the midday break between the neighbours at 11:30 and 13:01. The
    // file has no volume column, which is allowed and gives volumes of 0 in the table below.
    const std::string noon = dir.Write("noon.csv", "date,open,high,low,close\n2024-12-02 11:30,1,1,1,1\n"
                                                   "2024-12-02 12:00,1,1,1,1\n2024-12-02 13:01,2,2,2,2\n");
    cli_test::ToolRun run = RunTool({"levels", "--bars", noon, "--levels", "30min,daily", "--summary"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("noon.csv:3: 2024-12-02 12:00 lies on no trading session"), std::string::npos) << run.err;
    run = RunTool({"levels", "--bars", noon, "--levels", "30min,daily", "--drop-outside", "--format", "csv", "--only",
                   "bars"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("1 bars on no trading session left out"), std::string::npos) << run.err;
    // The remaining two bars lie in different half hours, so each makes a 30min bar: 13:01 keeps
    // its own time but is labelled 13:30, the end of its half hour. The daily bar joins both: open
    // 1 and first_time from the first, close 2 and time from the second, high 2 and low 1 over the
    // two. The bar at 12:00 appears in neither level.
    EXPECT_EQ(run.out,
              "timeframe,bar,time,label,first_time,open,high,low,close,volume\n"
              "30min,0,2024-12-02 11:30,2024-12-02 11:30,2024-12-02 11:30,1,1,1,1,0\n"
              "30min,1,2024-12-02 13:01,2024-12-02 13:30,2024-12-02 13:01,2,2,2,2,0\n"
              "daily,0,2024-12-02 13:01,2024-12-02,2024-12-02 11:30,1,2,1,2,0\n");
}

}  // namespace
}  // namespace tarvel::tool
