// tarvel levels: the bars and the structure of several levels of one
// security, each resampled from the file's finest bars, and the nesting of
// every stroke and segment of a level over the records of the next finer
// one; --summary gives the newest state of each level on one row.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "chain.h"
#include "commands.h"
#include "csv_bars.h"
#include "errors.h"
#include "help_footer.h"
#include "levels.h"
#include "options.h"
#include "output.h"
#include "sessions.h"
#include "structure_command.h"
#include "structure_tables.h"

namespace tarvel::tool {

namespace {

struct LevelsCommandOptions {
    std::string bars_path, levels, tz = "local", time_format, code, sessions_path, format = "json", only, out;
    std::vector<std::string> periods;  // LEVEL=CODE
    bool sort = false, quiet = false, drop_outside = false, complete_only = false, summary = false;
    size_t newest = 0;
};

// The tables of the output, in order: each level's bars and structure
// records, then the nesting.
const char* const kLevelsTables[] = {"bars",  "fractals",   "strokes", "segments",
                                     "zones", "macd_areas", "signals", "nesting"};

// A table whose cells are kept as the output asked for writes them: CSV
// fields or JSON literals, row after row.
struct OutTable {
    bool json = true;
    std::vector<std::string> columns;
    std::vector<std::string> cells;  // columns.size() a row
    size_t rows = 0;
    void Row() { ++rows; }
    void Text(const std::string& text) { cells.push_back(json ? JsonString(text) : CsvField(text)); }
    void Number(std::string text) { cells.push_back(std::move(text)); }
    void Float(float value) { cells.push_back(json ? JsonNumber(value) : FormatFloat(value)); }
    void Empty() { cells.push_back(json ? "null" : ""); }
    const std::string& Cell(size_t row, size_t column) const { return cells[row * columns.size() + column]; }
};

// The time of each bar of a level: the finest file's own text for the last
// finest bar in it (the moment the bar closes).
std::vector<std::string> LevelTimes(const LevelStructure& level, const BarSeries& finest) {
    std::vector<std::string> times;
    times.reserve(level.bars.last.size());
    for (size_t last : level.bars.last) times.emplace_back(finest.time_text[last]);
    return times;
}

OutTable BarsTable(const LevelStructure& level, const BarSeries& finest, bool json) {
    OutTable table;
    table.json = json;
    table.columns = {"bar", "time", "label", "first_time", "open", "high", "low", "close", "volume"};
    table.cells.reserve(level.bars.bars.size() * table.columns.size());
    for (size_t k = 0; k < level.bars.bars.size(); ++k) {
        const HostBar& bar = level.bars.bars[k];
        table.Row();
        table.Number(std::to_string(k));
        table.Text(std::string(finest.time_text[level.bars.last[k]]));
        table.Text(level.bars.time_text[k]);
        table.Text(std::string(finest.time_text[level.bars.first[k]]));
        for (float value : {bar.Open, bar.High, bar.Low, bar.Close, bar.Volume}) table.Float(value);
    }
    return table;
}

OutTable RecordsTable(const StructureTable& records, const std::vector<std::string>& times, bool json) {
    OutTable table;
    table.json = json;
    for (const TableColumn& column : records.columns) table.columns.push_back(column.name);
    table.cells.reserve(records.rows * table.columns.size());
    for (size_t row = 0; row < records.rows; ++row) {
        table.Row();
        for (const TableColumn& c : records.columns) {
            switch (c.type) {
                case TableColumn::Type::kBarTime: table.Text(times.at(static_cast<size_t>(c.ints[row]))); break;
                case TableColumn::Type::kInt: table.Number(std::to_string(c.ints[row])); break;
                case TableColumn::Type::kFloat: table.Float(c.floats[row]); break;
                case TableColumn::Type::kText: table.Text(c.texts[row]); break;
                case TableColumn::Type::kBool: table.Number(c.ints[row] ? "true" : "false"); break;
            }
        }
    }
    return table;
}

OutTable NestingTable(const LevelsResult& result, const BarSeries& finest, bool json) {
    OutTable table;
    table.json = json;
    table.columns = {"timeframe",       "kind",         "index",       "start_time",    "end_time",
                     "finer_timeframe", "first_stroke", "last_stroke", "first_segment", "last_segment"};
    auto range = [&](size_t first, size_t count) {
        if (count == 0) {
            table.Empty();
            table.Empty();
        } else {
            table.Number(std::to_string(first));
            table.Number(std::to_string(first + count - 1));
        }
    };
    for (const NestingRow& row : result.nesting) {
        table.Row();
        table.Text(result.levels[row.level].level->name);
        table.Text(row.segment ? "segment" : "stroke");
        table.Number(std::to_string(row.record));
        table.Text(std::string(finest.time_text[row.span_first]));
        table.Text(std::string(finest.time_text[row.span_last]));
        table.Text(result.levels[row.level - 1].level->name);
        range(row.first_stroke, row.stroke_count);
        range(row.first_segment, row.segment_count);
    }
    return table;
}

// A level's rows start with its name, in a column of its own (segments
// have a `level` column already: 1, or 2 for the next level).
void AppendTableCsv(const OutTable& table, const std::string& level, bool header, std::string& text) {
    if (header) {
        if (!level.empty()) text += "timeframe,";
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (c) text += ',';
            text += table.columns[c];
        }
        text += '\n';
    }
    for (size_t row = 0; row < table.rows; ++row) {
        if (!level.empty()) {
            text += level;
            text += ',';
        }
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (c) text += ',';
            text += table.Cell(row, c);
        }
        text += '\n';
    }
}

void AppendTableJson(const OutTable& table, const std::string& indent, std::string& text) {
    std::vector<std::string> names;
    for (const std::string& column : table.columns) names.push_back(JsonString(column) + ": ");
    text += '[';
    for (size_t row = 0; row < table.rows; ++row) {
        text += row ? ",\n" : "\n";
        text += indent;
        text += "  {";
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (c) text += ", ";
            text += names[c];
            text += table.Cell(row, c);
        }
        text += '}';
    }
    if (table.rows == 0) {
        text += ']';
    } else {
        text += '\n';
        text += indent;
        text += ']';
    }
}

struct LevelTables {
    std::string level;
    unsigned period = 0;
    std::vector<std::pair<std::string, OutTable>> tables;  // bars, then the record kinds
};

// The tables of every level (only `only` when given), in the output's form.
std::vector<LevelTables> AllLevelTables(const LevelsResult& result, const BarSeries& finest, bool json,
                                        const std::string& only) {
    std::vector<LevelTables> all;
    for (const LevelStructure& level : result.levels) {
        LevelTables tables;
        tables.level = level.level->name;
        tables.period = level.period;
        if (only.empty() || only == "bars") tables.tables.emplace_back("bars", BarsTable(level, finest, json));
        if (only != "bars" && only != "nesting") {
            const std::vector<std::string> times = LevelTimes(level, finest);
            for (const StructureTable& records : StructureTables(level.records))
                if (only.empty() || only == records.kind)
                    tables.tables.emplace_back(records.kind, RecordsTable(records, times, json));
        }
        all.push_back(std::move(tables));
    }
    return all;
}

std::string LevelsJson(const std::vector<LevelTables>& levels, const OutTable& nesting, const std::string& only) {
    std::string text = "{\n";
    if (only != "nesting") {
        text += "  \"levels\": [";
        for (size_t k = 0; k < levels.size(); ++k) {
            text += k ? ",\n" : "\n";
            text += "    {\"timeframe\": " + JsonString(levels[k].level) + ", \"period\": " + std::to_string(levels[k].period);
            for (const auto& [kind, table] : levels[k].tables) {
                if (!only.empty() && only != kind) continue;
                text += ",\n      " + JsonString(kind) + ": ";
                AppendTableJson(table, "      ", text);
            }
            text += '}';
        }
        text += "\n  ]";
    }
    if (only.empty() || only == "nesting") {
        text += only.empty() ? ",\n" : "";
        text += "  \"nesting\": ";
        AppendTableJson(nesting, "  ", text);
    }
    return text + "\n}\n";
}

// One table of every level as one CSV, a timeframe column first.
std::string LevelsCsv(const std::vector<LevelTables>& levels, const OutTable& nesting, const std::string& kind) {
    std::string text;
    if (kind == "nesting") {
        AppendTableCsv(nesting, "", true, text);
        return text;
    }
    for (size_t k = 0; k < levels.size(); ++k)
        for (const auto& [name, table] : levels[k].tables)
            if (name == kind) AppendTableCsv(table, levels[k].level, k == 0, text);  // one header
    return text;
}

std::string SinceText(bool has, bool up, size_t since) {
    char text[64];
    if (!has) return "-";
    std::snprintf(text, sizeof text, "%s %zu", up ? "up" : "down", since);
    return text;
}

std::string SummaryText(const LevelsResult& result) {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%-9s %6s %10s %-12s %-12s %s\n", "timeframe", "bars", "close", "stroke", "segment",
                  "zone");
    text += line;
    for (const LevelStructure& level : result.levels) {
        const LevelSummary s = SummarizeLevel(level);
        std::string zone = "-";
        if (s.has_zone)
            zone = std::string(s.close_vs_zone == 0 ? "inside" : s.close_vs_zone > 0 ? "above" : "below") + " " +
                   FormatFloat(s.zone_low) + "-" + FormatFloat(s.zone_high);
        std::snprintf(line, sizeof line, "%-9s %6zu %10s %-12s %-12s %s\n", level.level->name, s.bars,
                      s.bars ? FormatFloat(s.close).c_str() : "-",
                      SinceText(s.has_stroke, s.stroke_up, s.bars_since_stroke_end).c_str(),
                      SinceText(s.has_segment, s.segment_up, s.bars_since_segment_end).c_str(), zone.c_str());
        text += line;
    }
    return text;
}

LevelsRequest BuildRequest(const LevelsCommandOptions& o, const BarSeries& bars) {
    LevelsRequest request = LevelsRequestOf(o.levels);
    for (const std::string& text : o.periods) {
        const size_t equals = text.find('=');
        const ResampleLevel* level = equals == std::string::npos ? nullptr : FindResampleLevel(text.substr(0, equals));
        const auto at = level ? std::find(request.levels.begin(), request.levels.end(), level) : request.levels.end();
        if (at == request.levels.end())
            throw UsageError("--period '" + text + "': expected LEVEL=CODE for a level of --levels (30min=6)");
        request.periods[static_cast<size_t>(at - request.levels.begin())] = ParsePeriod(text.substr(equals + 1));
    }
    SetResampleOptions(request.resample, o.sessions_path, o.drop_outside, o.complete_only);
    request.structure.code = SecurityCode(o.code, bars, o.bars_path);
    return request;
}

void Levels(const LevelsCommandOptions& o) {
    if (!o.summary && o.format == "csv" && o.only.empty() && o.out.empty())
        throw UsageError("levels --format csv writes one file per table: give -o DIR, or --only TABLE");
    const TimeZone zone = TimeZone::Parse(o.tz);
    BarsReadOptions read;
    read.time_format = o.time_format;
    read.sort = o.sort;
    const BarSeries bars = ReadBarsCsv(o.bars_path, zone, read, o.quiet, o.newest);
    const LevelsRequest request = BuildRequest(o, bars);
    const LevelsResult result = ComputeLevels(bars.bars, zone, request, [&](size_t k) {
        return bars.source + ":" + std::to_string(bars.line[k]);
    });
    if (!o.quiet && !result.levels.empty() && result.levels.front().bars.dropped > 0)
        std::fprintf(stderr, "%s: note: %zu bars on no trading session left out (--drop-outside)\n", bars.source.c_str(),
                     result.levels.front().bars.dropped);
    if (result.refused_level < result.levels.size()) {
        const LevelStructure& level = result.levels[result.refused_level];
        std::fprintf(stderr, "tarvel: %s: %s level: %s: no structure to show\n", bars.source.c_str(),
                     level.level->name, StructureRefusal(level.series, level.bars.bars.size()).c_str());
        throw ExitStatus{kExitRefused};
    }
    if (o.summary) {
        WriteOutput(o.out, SummaryText(result));
        return;
    }
    const bool json = o.format == "json";
    const std::vector<LevelTables> levels = AllLevelTables(result, bars, json, o.only);
    const OutTable nesting = NestingTable(result, bars, json);
    if (o.format == "json") {
        WriteOutput(o.out, LevelsJson(levels, nesting, o.only));
    } else if (!o.only.empty()) {
        WriteOutput(o.out, LevelsCsv(levels, nesting, o.only));
    } else {
        std::error_code error;
        std::filesystem::create_directories(o.out, error);
        if (error || !std::filesystem::is_directory(o.out))
            throw OutputError("cannot make the folder " + o.out + ": " + error.message());
        for (const char* kind : kLevelsTables)
            WriteOutput(o.out + "/" + kind + ".csv", LevelsCsv(levels, nesting, kind));
    }
}

}  // namespace

void AddLevelsCommand(CLI::App& app) {
    auto o = std::make_shared<LevelsCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "levels",
        "Several levels of one security from its finest bars: for each level its bars (resampled as\n"
        "resample makes them) and its structure records (as structure gives them), and the nesting: for\n"
        "each stroke and segment of a level, the strokes and segments of the next finer level inside its\n"
        "span. Times are the bars file's own text of the last finest bar of each bar. JSON: one object\n"
        "with a list of levels and the nesting; CSV: one file per table in the folder -o DIR (a timeframe\n"
        "column first), or one table with --only TABLE.");
    command->add_option("--bars", o->bars_path, "Bars file: minute bars, or daily bars for weekly and monthly; - for "
                                                "standard input")
        ->required();
    command->add_option("--levels", o->levels, "Levels, comma-separated: 5min, 15min, 30min, 60min, daily, weekly, "
                                               "monthly (in any order)")
        ->required();
    command->add_option("--period", o->periods,
                        "Period code of one level, LEVEL=CODE (default: 5min 4, 15min 5, 30min 6, 60min 7,\n"
                        "daily 8, weekly 9, monthly 10); may be repeated");
    command->add_flag("--summary", o->summary,
                      "One row per level: the newest stroke's and segment's direction and the bars since\n"
                      "their end, and where the newest close lies against the newest pivot zone");
    command->add_option("--format", o->format, "Output format")->check(CLI::IsMember({"json", "csv"}))->capture_default_str();
    std::vector<std::string> tables(std::begin(kLevelsTables), std::end(kLevelsTables));
    command->add_option("--only", o->only, "Only this table")->check(CLI::IsMember(tables));
    command->add_option("-o,--out", o->out, "File to write (a folder for CSV without --only); default standard output");
    command->add_option("--sessions", o->sessions_path, "Session table of the market (as for resample)");
    command->add_flag("--drop-outside", o->drop_outside, "Leave out bars on no session (default: an error naming the first)");
    command->add_flag("--complete-only", o->complete_only, "Minute levels: leave out bars whose span misses a bar");
    command->add_option("--tz", o->tz, "Zone of local date-times in the bars file; sessions are on its clock")
        ->capture_default_str();
    command->add_option("--time-format", o->time_format, kTimeFormatHelp);
    command->add_flag("--sort", o->sort, kSortHelp);
    command->add_option("--code", o->code,
                        "StockCode of the record (default: the file's code column, else the file name without its "
                        "extension)");
    command->add_option("--newest", o->newest, "Keep only the newest N bars of the file before resampling")
        ->type_name("N")
        ->check(CLI::Validator(CLI::PositiveNumber).description(""));
    command->add_flag("-q,--quiet", o->quiet, "No notes on standard error");
    command->footer(HelpFooter(
        "A finer record is inside a stroke or segment when the bars of both its ends close between the\n"
        "opening of the record's first bar and the close of its last; one that straddles either edge is not.",
        {{"tarvel levels --bars data/minute/SMP001.csv --levels 5min,30min,daily --tz +08:00 --summary", ""},
         {"tarvel levels --bars data/minute/SMP001.csv --levels 5min,30min --tz +08:00 --format csv --only nesting",
          "each 30-minute stroke and segment, and the 5-minute strokes and segments inside it"}},
        kExitChainRefused));
    command->callback([o] { Levels(*o); });
}

}  // namespace tarvel::tool
