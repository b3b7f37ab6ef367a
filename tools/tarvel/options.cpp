/*
 * Declares the command-line options that several bar-reading commands share and turns the parsed
 * values into the structures those commands work from. CLI11 stores the values in a BarsOptions or
 * RecordOptions owned by the caller; after parsing, BarsOptionsFrom derives the settings for
 * reading files and BuildChainPlan the calls with their parameter sources. ResolveDataFolder then
 * fills a folder the plan left empty, and CheckVolumeNeeds compares the plan with bars already
 * read.
 */
#include "options.h"

#include <filesystem>
#include <string_view>

#include "errors.h"
#include "sessions.h"
#include "tarvel/embed.hpp"

namespace tarvel::tool {

// The fallback to index described at the end is applied in BuildChainPlan, so a change there has
// to be repeated in this text.
const char* const kParamSyntaxHelp =
    "Parameter values ([EXPORT=]SOURCE; EXPORT= gives one export of the chain its own):\n"
    "  1030, -0.5        a constant in every element\n"
    "  @EXPORT, -@EXPORT the output of the latest earlier call of EXPORT (negated)\n"
    "  macd[:F:S:G]      MACD histogram of the closes, 2*(DIF-DEA), 12/26/9 by default\n"
    "  section:K         K at bar 0, 0 elsewhere: one section over the series for zg\n"
    "  index[:COLUMN]    a column of the --index file (close), aligned by time\n"
    "  NAME, col:NAME    a column of the bars file\n"
    "Parameters without a value: Param1..3 point at zeros, Param4 is null; Param1Start\n"
    "is 0 when parameter 1 has a value and -1 when not. With --index and no --param1,\n"
    "parameter 1 is index.";

const char* const kTimeFormatHelp =
    "Format of the time column when it is in none of the accepted forms, strftime-style:\n"
    "%Y %m %d %H %M %S, %z (offset), %s (epoch seconds), %% (e.g. %d/%m/%Y)";
const char* const kSortHelp =
    "Put bars of any order in time order (newest-first files are reversed without it;\n"
    "repeated times stay an error)";

// CLI11 keeps references to the fields of options and writes them during parsing, so the struct
// has to outlive the parse. capture_default_str puts the value held at this moment into the help,
// so other defaults must be set before the call.
void AddBarsOptions(CLI::App& command, BarsOptions& options, BarsSource source, const std::string& bars_help) {
    command.add_option("--bars", options.path, bars_help)->required();
    command.add_option("--tz", options.tz,
                       "Zone of local date-times in the files: local, UTC, +08:00 or an IANA name; also the\n"
                       "bias the library converts bar times with")
        ->capture_default_str();
    command.add_option("--time-format", options.time_format, kTimeFormatHelp);
    command.add_flag("--sort", options.sort, kSortHelp);
    // For a folder the code field stays empty, so SecurityCode falls through to each file's own
    // column or name.
    if (source == BarsSource::kOneFile)
        command.add_option("--code", options.code,
                           "StockCode of the record (default: the file's code column, else the file name without its "
                           "extension)");
    command.add_option("--period", options.period, "Period code: 1min (3), daily (8), weekly (9) or a code 0..255")
        ->capture_default_str();
    command.add_flag("-q,--quiet", options.quiet,
                     "No notes (calling order, skipped lines, reversed files); refusals are still told");
    // PositiveNumber refuses 0, so the field's 0, meaning all bars, stands only when the option is
    // left out. The empty description keeps the validator's own text out of the help.
    command.add_option("--newest", options.newest,
                       "Keep only the newest N bars of each file, after reading and sorting, before any export\n"
                       "runs (for series longer than an export takes)")
        ->type_name("N")
        ->check(CLI::Validator(CLI::PositiveNumber).description(""));
}

BarSeries ReadBarsFile(const BarsOptions& options, const TimeZone& zone, const BarsReadOptions& read) {
    return ReadBarsCsv(options.path, zone, read, options.quiet, options.newest);
}

void AddRecordOptions(CLI::App& command, RecordOptions& options, BarsSource source, const std::string& bars_help) {
    AddBarsOptions(command, options.bars, source, bars_help);
    command.add_option("--series-flag", options.series_flag, "SeriesFlag of the record (read by newbi)")
        ->capture_default_str();
    for (int p = 0; p < 4; ++p) {
        const std::string name = "--param" + std::to_string(p + 1);
        // Each use takes one SOURCE, and TakeAll keeps the values of repeated uses, so a parameter
        // can have one source for the whole chain and others for single exports.
        command.add_option(name, options.param[p], "Parameter " + std::to_string(p + 1) + ": [EXPORT=]SOURCE (see below)")
            ->type_name("SOURCE")
            ->take_all()
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    command.add_option("--param1-start", options.param1_start, "Param1Start of the record (negative: no data)");
    command.add_option("--data-folder", options.data_folder,
                       "Folder of the big-order CODE.dat files for ddx, ddy, ddz, ddetime\n"
                       "(default: the folder published by the data collector, see 'tarvel dat folder')");
    command.add_option("--index", options.index_path,
                       "Bars file of the market index or reference series (for index[:COLUMN])");
}

namespace {

// zg reads where each section of zones begins from parameter 1; a chain that
// gives it none (kxian,bi,duan,zg,zd as written) gets one section from the
// first bar, the usual choice, and is told so.
void DefaultZgSection(ChainPlan& plan) {
    bool has_zg = false;
    for (const ChainCall& call : plan.calls) has_zg = has_zg || std::string_view(call.entry->name) == "zg";
    if (!has_zg) return;
    // A binding with no export name covers every export, zg included, so either form counts as the
    // caller's choice. One for another export, such as kxian=1030, does not stop the default.
    for (const ParamBinding& binding : plan.params[0])
        if (binding.export_name.empty() || binding.export_name == "zg") return;
    plan.params[0].push_back({"zg", ParseOptionSource("section:1", "--param1")});
    plan.notes.push_back("zg has no --param1: it takes one section from the first bar (section:1); "
                         "--param1 zg=SOURCE gives it another");
}

}  // namespace

ChainPlan BuildChainPlan(const std::string& chain_text, const RecordOptions& options) {
    ChainPlan plan;
    plan.calls = ParseChain(chain_text);
    plan.period = ParsePeriod(options.bars.period);
    plan.series_flag = options.series_flag;
    if (!options.data_folder.empty()) {
        // The error_code overload answers false instead of throwing when the path cannot be
        // examined, so that case becomes a UsageError too.
        std::error_code ec;
        if (!std::filesystem::is_directory(options.data_folder, ec))
            throw UsageError("--data-folder: " + options.data_folder + " is not a folder");
        plan.data_folder = options.data_folder;
        if (plan.data_folder.size() > embed::kMaxDataFolderLength)
            throw UsageError("--data-folder: at most " + std::to_string(embed::kMaxDataFolderLength) + " characters");
    }
    plan.param1_start = options.param1_start;
    for (int p = 0; p < 4; ++p)
        plan.params[p] = ParseParamOption(options.param[p], "--param" + std::to_string(p + 1));
    // This has to run before the index default below. With --index, zg in the chain and no
    // --param1, zg first gets its own section:1 and the nameless index binding then serves the
    // other exports. In the other order that nameless binding would make DefaultZgSection return
    // early, leaving zg without its section.
    DefaultZgSection(plan);
    if (!options.index_path.empty()) {
        bool has_global = false;
        for (const ParamBinding& b : plan.params[0]) has_global = has_global || b.export_name.empty();
        if (!has_global) plan.params[0].push_back({"", ParseOptionSource("index", "--param1")});
    }
    // Checked last, so that the bindings added above are covered too.
    CheckChainReferences(plan);
    return plan;
}

BarsReadOptions BarsOptionsFrom(const RecordOptions& options) {
    BarsReadOptions read;
    read.time_format = options.bars.time_format;
    read.sort = options.bars.sort;
    // The reader keeps the text of the columns the parameters read (of the
    // bars or of the index file) and of no other. A bad source is left to
    // the chain plan, which says what is wrong with it.
    for (int p = 0; p < 4; ++p) {
        // The try sits inside the loop, so a parameter that fails to parse adds no columns while
        // the others still add theirs.
        try {
            for (const ParamBinding& binding : ParseParamOption(options.param[p], "--param" + std::to_string(p + 1)))
                if (binding.source.kind == ParamSource::Kind::kColumn || binding.source.kind == ParamSource::Kind::kIndex)
                    read.text_columns.push_back(binding.source.name);
        } catch (const std::exception&) {
        }
    }
    return read;
}

// For standard input with no --code and no code in the file, both tests fall through and
// CodeFromPath gives "000000".
std::string SecurityCode(const std::string& code_option, const BarSeries& bars, const std::string& path) {
    if (!code_option.empty()) return code_option;
    if (!bars.code.empty()) return bars.code;
    return CodeFromPath(path);
}

namespace {

bool ReadsVolume(const ChainCall& call) { return (call.entry->reads & kReadsVolume) != 0; }

}  // namespace

void CheckVolumeNeeds(const ChainPlan& plan, const BarSeries& bars) {
    if (bars.has_volume) return;
    for (const ChainCall& call : plan.calls)
        if (ReadsVolume(call))
            throw InputError(bars.source + ": " + call.entry->name +
                             " reads the volume, and the file has no volume column (volume, vol or 成交量)");
}

// A folder already in the plan is kept, so --data-folder wins over the published one. The
// published name is looked up only when some call in the chain reads the folder.
void ResolveDataFolder(ChainPlan& plan) {
    if (!plan.data_folder.empty()) return;
    bool needed = false;
    for (const ChainCall& call : plan.calls) needed = needed || ReadsDataFolder(call);
    if (!needed) return;
    if (std::optional<std::string> published = embed::PublishedDataFolder()) {
        plan.data_folder = *published;
        // An empty string in the plan means that no folder was chosen, so an empty published name
        // is stored as the current directory to keep the two cases apart.
        if (plan.data_folder.empty()) plan.data_folder = "./";
        return;
    }
    // The reason is stored rather than thrown, so that calls needing no data folder can still run.
    plan.no_data_folder = std::string("no data folder: --data-folder was not given and none is published (no shared "
                                      "object '") +
                          embed::kDataFolderObjectName +
                          "'); pass --data-folder DIR or publish one with 'tarvel dat folder DIR'";
}

std::string CodeFromPath(const std::string& path) {
    if (path == "-") return "000000";
    // Only the last extension is dropped: 600000.SH.csv gives 600000.SH.
    return std::filesystem::path(path).stem().string();
}

void SetResampleOptions(ResampleOptions& options, const std::string& sessions_path, bool drop_outside,
                        bool complete_only) {
    if (!sessions_path.empty()) {
        try {
            options.sessions = ReadSessionTable(sessions_path);
        } catch (const OpenError& error) {
            // Only OpenError is reworded as a mistake in the option; other exceptions from
            // ReadSessionTable pass through unchanged.
            throw UsageError(std::string("--sessions: ") + error.what());
        }
    }
    options.drop_outside = drop_outside;
    options.complete_only = complete_only;
}

LevelsRequest LevelsRequestOf(const std::string& levels) {
    LevelsRequest request;
    try {
        request.levels = ParseLevelList(levels);
    } catch (const std::invalid_argument& error) {
        throw UsageError(std::string("--levels: ") + error.what());
    }
    // Appended in the order of the levels, so that a level and its period code match by position.
    for (const ResampleLevel* level : request.levels) request.periods.push_back(level->period_code);
    return request;
}

}  // namespace tarvel::tool
