// A chain of exports called on one series with one library state, the way
// a charting host evaluates a formula: the calls share the state, in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "csv_bars.h"
#include "param_source.h"
#include "tarvel/embed.hpp"

namespace tarvel::tool {

// One --paramN value: [EXPORT=]SOURCE. Without EXPORT it applies to every
// call of the chain; EXPORT= gives one export its own source.
struct ParamBinding {
    std::string export_name;  // empty: every call
    ParamSource source;
};

// A source of --paramN (ParseParamSource with the tool's "tarvel: " form
// of its message); throws InputError.
ParamSource ParseOptionSource(const std::string& text, const std::string& option);
std::vector<ParamBinding> ParseParamOption(const std::vector<std::string>& values, const std::string& option);
// The binding a call of export_name takes: its own, else the one for every
// call, else none (nullptr).
const ParamBinding* BindingFor(const std::vector<ParamBinding>& bindings, const std::string& export_name);

struct ChainCall {
    const ExportEntry* entry;
    std::string label;  // the export's name; "name#2" for its second call
};

// "kxian,bi,duan": throws InputError for an unknown or empty name.
std::vector<ChainCall> ParseChain(const std::string& text);

// Host-side notes on a chain that breaks the library's calling order (the
// stages of the structure engines hand their results on in that order):
// one line per misuse, from the library's transition table
// (tarvel::embed::CallingOrderProblems).
std::vector<std::string> CallingOrderNotes(const std::vector<ChainCall>& calls);

struct ChainPlan {
    std::vector<ChainCall> calls;
    std::vector<ParamBinding> params[4];
    std::optional<int32_t> param1_start;  // default: 0 with a parameter 1, -1 without
    uint8_t period = TARVEL_PERIOD_DAILY;
    std::string code = "000000";
    uint32_t series_flag = 0;
    std::string data_folder;  // big-order files: empty for the published folder
    // Why the big-order exports cannot be called (no folder given or
    // published); they are then refused without a call.
    std::string no_data_folder;
    // What the plan filled in that the options did not say, one line each
    // (shown as notes unless -q).
    std::vector<std::string> notes;
};

// Checks the @EXPORT references against the chain; throws InputError.
void CheckChainReferences(const ChainPlan& plan);

struct ChainResult {
    std::vector<std::vector<float>> results;  // one per call, one float per bar
    std::vector<int32_t> statuses;
    // Per call: why it was refused, one line; empty when it was served.
    std::vector<std::string> reasons;
    bool refused(size_t call) const { return !reasons[call].empty(); }
};

// Whether the call is one of the big-order exports, which read the files of
// the data folder.
bool ReadsDataFolder(const ChainCall& call);

// "CALL refused the series: REASON" for a refused call.
std::string RefusalLine(const ChainPlan& plan, const ChainResult& result, size_t call);

// The arrays of one call's record. Param1..Param3 always point at BarCount
// floats (zeros without a source); Param4 is null without a source.
struct CallArrays {
    std::vector<float> param[4];
    bool has_param[4] = {false, false, false, false};
};

CallArrays ResolveCallParams(const ChainPlan& plan, size_t call, const BarSeries& bars, const BarSeries* index,
                             const ChainResult& done);

// Calls every export of the chain in order on one state. Each result
// buffer starts as zeros. Throws InputError for parameters that cannot be
// resolved on these bars.
ChainResult RunChain(LibraryState& state, const ChainPlan& plan, const BarSeries& bars, const BarSeries* index);

// Returns the state to what it is at load, with the time-zone bias the
// library converts bar times with.
void ResetState(LibraryState& state, int32_t bias_minutes);

// The uint8 period code of "1min", "daily", "weekly" or 0..255.
uint8_t ParsePeriod(const std::string& text);

}  // namespace tarvel::tool
