/*
 * Turns the command line's description of a chain of exports into checked calls and runs them over
 * one bar series. The parsers yield the calls and the parameter bindings, and CheckChainReferences
 * has to accept the plan before it runs, because a chain source that finds no earlier call quietly
 * yields zeros. RunChain then takes the calls in order, building each one's parameters from
 * constants, columns, the index series or earlier results. Every call adds one entry to statuses,
 * results and reasons, so an index means the same call in all three.
 */
#include "chain.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "errors.h"
#include "host_reason.h"
#include "resample.h"
#include "series.h"

namespace tarvel::tool {
// Fixed names are tried first, then the resample levels, and only then a plain number.
uint8_t ParsePeriod(const std::string& text) {
    if (text == "1min" || text == "minute") return TARVEL_PERIOD_1MIN;
    if (text == "daily" || text == "day") return TARVEL_PERIOD_DAILY;
    if (text == "weekly" || text == "week") return TARVEL_PERIOD_WEEKLY;
    // The resampled levels by name (5min, 30min, monthly ...).
    if (const ResampleLevel* level = FindResampleLevel(text)) return level->period_code;
    int value = -1;
    // The range is checked before the cast to uint8_t, which would otherwise wrap 256 to 0 and
    // accept it as another period.
    if (!ParseIntText(text, value) || value < 0 || value > 255)
        throw UsageError("--period: expected 1min, 5min, 15min, 30min, 60min, daily, weekly, monthly or a code "
                         "0..255, not '" + text + "'");
    return static_cast<uint8_t>(value);
}

// A malformed source here is a mistake in an option, so the InputError is rethrown as a UsageError
// with the same message.
ParamSource ParseOptionSource(const std::string& text, const std::string& option) {
    try {
        return ParseParamSource(text, option);
    } catch (const InputError& error) {
        throw UsageError(error.what());
    }
}

// Each value is either EXPORT=SOURCE, split at the first equals sign, or a bare SOURCE, whose
// empty export_name stands for every export.
std::vector<ParamBinding> ParseParamOption(const std::vector<std::string>& values, const std::string& option) {
    std::vector<ParamBinding> bindings;
    for (const std::string& value : values) {
        ParamBinding binding;
        std::string source_text = value;
        const size_t eq = value.find('=');
        if (eq != std::string::npos) {
            binding.export_name = value.substr(0, eq);
            if (embed::FindExport(binding.export_name) == nullptr)
                throw UsageError(option + " '" + value + "': " + UnknownExportMessage(binding.export_name));
            source_text = value.substr(eq + 1);
        }
        binding.source = ParseOptionSource(source_text, option);
        // Empty names compare equal too, so two bare sources are refused, while one bare source
        // beside a named one is allowed and BindingFor chooses between them.
        for (const ParamBinding& other : bindings)
            if (other.export_name == binding.export_name)
                throw UsageError(option + " given twice for " +
                                 (binding.export_name.empty() ? std::string("every export") : binding.export_name));
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

std::vector<ChainCall> ParseChain(const std::string& text) {
    std::vector<ChainCall> calls;
    size_t start = 0;
    while (true) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(start, end - start);
        // Catches empty text, doubled commas and a trailing comma: for "A," the second round
        // starts at the end of the text and cuts out an empty name.
        if (name.empty()) throw UsageError("empty export name in '" + text + "'");
        const ExportEntry* entry = embed::FindExport(name);
        if (entry == nullptr) throw UsageError(UnknownExportMessage(name));
        // Repeats are counted by entry and numbered from the second on, so "A,B,A" gets the labels
        // A, B and A#2.
        int seen = 1;
        for (const ChainCall& c : calls)
            if (c.entry == entry) ++seen;
        calls.push_back({entry, seen == 1 ? name : name + "#" + std::to_string(seen)});
        if (end == text.size()) break;
        start = end + 1;
    }
    return calls;
}

std::vector<std::string> CallingOrderNotes(const std::vector<ChainCall>& calls) {
    std::vector<std::string_view> names;
    for (const ChainCall& call : calls) names.emplace_back(call.entry->name);
    return embed::CallingOrderProblems(names);
}

// Refuses bindings that could not take effect as written. A bare chain source only needs its
// export somewhere in the chain; calls that come before it, and its own first call, then read
// zeros.
void CheckChainReferences(const ChainPlan& plan) {
    for (int p = 0; p < 4; ++p) {
        for (const ParamBinding& b : plan.params[p]) {
            if (b.source.kind != ParamSource::Kind::kChain) continue;
            const std::string option = "--param" + std::to_string(p + 1);
            // The chain's length stands for "not found", and each index keeps the first occurrence
            // only.
            size_t first_ref = plan.calls.size(), first_user = plan.calls.size();
            for (size_t k = 0; k < plan.calls.size(); ++k) {
                if (plan.calls[k].entry->name == b.source.name && first_ref == plan.calls.size()) first_ref = k;
                if (plan.calls[k].entry->name == b.export_name && first_user == plan.calls.size()) first_user = k;
            }
            if (first_ref == plan.calls.size())
                throw UsageError(option + " '" + b.source.text + "': " + b.source.name + " is not in the chain");
            if (!b.export_name.empty() && first_user == plan.calls.size())
                throw UsageError(option + ": " + b.export_name + " is not in the chain");
            // Compares first occurrences, and equality fails as well, so an export cannot feed its
            // own first call. In the chain B,A,B a binding of B to A is refused (1 >= 0), although
            // the second B does follow A.
            if (!b.export_name.empty() && first_ref >= first_user)
                throw UsageError(option + " '" + b.export_name + "=" + b.source.text + "': " + b.source.name +
                                 " is not called before " + b.export_name);
        }
    }
    // The loop above skips sources of other kinds; this one makes sure that a named binding of any
    // kind has a call to apply to, as it would otherwise be ignored without a word.
    for (int p = 0; p < 4; ++p)
        for (const ParamBinding& b : plan.params[p]) {
            if (b.export_name.empty()) continue;
            bool found = false;
            for (const ChainCall& c : plan.calls) found = found || b.export_name == c.entry->name;
            if (!found)
                throw UsageError("--param" + std::to_string(p + 1) + ": " + b.export_name + " is not in the chain");
        }
}

// A binding that names the export wins over the bare one whatever their order. The pointer
// returned points into the vector passed in; null means the parameter is unbound.
const ParamBinding* BindingFor(const std::vector<ParamBinding>& bindings, const std::string& export_name) {
    const ParamBinding* all = nullptr;
    for (const ParamBinding& b : bindings) {
        if (b.export_name == export_name) return &b;
        if (b.export_name.empty()) all = &b;
    }
    return all;
}

namespace {

std::vector<float> ResolveSource(const ParamSource& source, const std::string& option, const ChainPlan& plan,
                                 size_t call, const BarSeries& bars, const BarSeries* index,
                                 const ChainResult& done) {
    const size_t n = bars.size();
    std::vector<float> values(n, 0.0f);
    switch (source.kind) {
        case ParamSource::Kind::kConstant:
            values.assign(n, source.value);
            break;
        case ParamSource::Kind::kSection:
            // Only the first element carries the value and the rest stay zero; an empty series has
            // no first element to write.
            if (n > 0) values[0] = source.value;
            break;
        case ParamSource::Kind::kMacd:
            try {
                values = MacdSourceValues(source, Closes(bars.bars), option);
            } catch (const InputError& error) {
                throw UsageError(error.what());
            }
            break;
        case ParamSource::Kind::kChain:
            // Walks back from the call just before this one, so the nearest earlier run counts: in
            // A,B,A,C a source A for C reads result 2, not 0. For call 0 the loop body never runs.
            for (size_t k = call; k-- > 0;) {
                if (plan.calls[k].entry->name == source.name) {
                    values = done.results[k];
                    break;
                }
            }
            break;
        case ParamSource::Kind::kColumn: {
            const int column = bars.FindColumn(source.name);
            if (column < 0)
                throw UsageError(option + " '" + source.text + "': " + bars.source + " has no column '" +
                                 source.name + "'");
            values = bars.NumericColumn(column);
            break;
        }
        case ParamSource::Kind::kIndex: {
            if (index == nullptr) throw UsageError(option + " '" + source.text + "': needs --index FILE");
            const int column = index->FindColumn(source.name);
            if (column < 0)
                throw UsageError(option + " '" + source.text + "': " + index->source + " has no column '" +
                                 source.name + "'");
            // The index series has its own bars, so its column is matched to this series by time,
            // not by position.
            values = AlignByTime(*index, index->NumericColumn(column), bars);
            break;
        }
    }
    // Applied last, so the sign change works the same for every kind of source.
    if (source.negate)
        for (float& v : values) v = -v;
    return values;
}

}  // namespace

CallArrays ResolveCallParams(const ChainPlan& plan, size_t call, const BarSeries& bars, const BarSeries* index,
                             const ChainResult& done) {
    CallArrays arrays;
    const std::string& name = plan.calls[call].entry->name;
    for (int p = 0; p < 4; ++p) {
        const ParamBinding* binding = BindingFor(plan.params[p], name);
        if (binding == nullptr) {
            // The first three parameters get zeros when unbound because RunChain always passes
            // their data; the fourth stays empty and is passed as null.
            if (p < 3) arrays.param[p].assign(bars.size(), 0.0f);
            continue;
        }
        arrays.has_param[p] = true;
        arrays.param[p] = ResolveSource(binding->source, "--param" + std::to_string(p + 1), plan, call, bars,
                                        index, done);
    }
    return arrays;
}

// Needs a result that already holds an entry for this call.
std::string RefusalLine(const ChainPlan& plan, const ChainResult& result, size_t call) {
    return plan.calls[call].label + " refused the series: " + result.reasons[call];
}

bool ReadsDataFolder(const ChainCall& call) { return call.entry->family == ExportFamily::kBigOrder; }

ChainResult RunChain(LibraryState& state, const ChainPlan& plan, const BarSeries& bars, const BarSeries* index) {
    if (!plan.data_folder.empty()) embed::UseDataFolder(state, plan.data_folder);
    ChainResult done;
    const size_t n = bars.size();
    for (size_t k = 0; k < plan.calls.size(); ++k) {
        if (!plan.no_data_folder.empty() && ReadsDataFolder(plan.calls[k])) {
            // The library would publish a folder of its own choosing for the
            // whole machine; the tool as host never lets it.
            done.statuses.push_back(-1);
            // A skipped call still gets a full-length result, which keeps the three vectors in
            // step and gives later chain sources an array to read.
            done.results.emplace_back(n, 0.0f);
            done.reasons.push_back(plan.no_data_folder);
            continue;
        }
        // At this point done holds exactly the calls before k, which is all a chain source may
        // look at.
        CallArrays arrays = ResolveCallParams(plan, k, bars, index, done);
        std::vector<float> result(n, 0.0f);
        HostCallRecord record;
        std::memset(&record, 0, sizeof record);
        record.StockCode = plan.code.c_str();
        record.SeriesFlag = plan.series_flag;
        record.BarCount = static_cast<int32_t>(n);
        record.Bars = bars.bars.data();
        // An explicit start from the plan wins; otherwise it is 0 when the first parameter is
        // bound and -1 when it is not.
        record.Param1Start = plan.param1_start ? *plan.param1_start : (arrays.has_param[0] ? 0 : -1);
        record.Param1 = arrays.param[0].data();
        record.Param2 = arrays.param[1].data();
        record.Param3 = arrays.param[2].data();
        record.Param4 = arrays.has_param[3] ? arrays.param[3].data() : nullptr;
        // The record only borrows its pointers; the plan, bars, arrays and result all outlive the
        // call, and result is moved away after it.
        record.Result = result.data();
        record.PeriodCode = plan.period;
        const int32_t status = embed::Call(*plan.calls[k].entry, state, &record);
        // The library names the record's fields; the user passed options.
        std::string reason =
            HostReason(embed::LastRefusal(state), Host::kTool, plan.calls[k].entry->max_bars, n);
        // Guarantees that a refused call has some text for RefusalLine to show.
        if (reason.empty() && status == TARVEL_REFUSED) reason = "status -1 (the library gave no reason)";
        done.statuses.push_back(status);
        done.results.push_back(std::move(result));
        done.reasons.push_back(std::move(reason));
    }
    return done;
}

// The zone is set after the reset, so it holds whatever the reset clears.
void ResetState(LibraryState& state, int32_t bias_minutes) {
    embed::ResetState(state);
    // The zone of --tz is the host's clock: the big-order readers convert
    // with it, and the intraday screens look clock times up in it.
    embed::SetZone(state, bias_minutes);
}

}  // namespace tarvel::tool
