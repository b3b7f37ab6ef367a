#include "replay_screens.h"

#include <cstring>
#include <string>

#include "bars_error.h"

namespace tarvel::tool {
namespace {

bool SameOnEveryPrefix(const ReplayParam& param) {
    switch (param.kind) {
        case ReplayParam::Kind::kNone:
        case ReplayParam::Kind::kValues: return true;
        case ReplayParam::Kind::kMarksSection: return false;
        case ReplayParam::Kind::kSource:
            return param.source.kind == ParamSource::Kind::kConstant || param.source.kind == ParamSource::Kind::kSection;
    }
    return false;
}

// The parameter over the whole series; a prefix's is its first bars, as
// Replay lays it over that prefix.
std::vector<float> WholeSeriesParam(const ReplayParam& param, size_t n) {
    std::vector<float> values(n, 0.0f);
    if (param.kind == ReplayParam::Kind::kValues) values = param.values;
    if (param.kind != ReplayParam::Kind::kSource) return values;
    if (param.source.kind == ParamSource::Kind::kConstant) values.assign(n, param.source.value);
    if (param.source.kind == ParamSource::Kind::kSection && n > 0) values[0] = param.source.value;
    if (param.source.negate)
        for (float& v : values) v = -v;
    return values;
}

// Replay's checks of the bars and parameters, and that the call is a screen.
void CheckReplayable(const ReplayChain& chain, size_t call, const std::vector<HostBar>& bars, size_t first_bar) {
    CheckReplayInput(chain, bars, first_bar);
    if (call >= chain.calls.size() || !IsScreenExport(*chain.calls[call].entry))
        throw InputError("tarvel: call " + std::to_string(call) + " of the chain is no screen");
}

// The plain path: the chain up to the call on every prefix, as Replay makes it.
std::vector<ReplayEvent> CalledOnEveryPrefix(const ReplayChain& chain, size_t call, const std::vector<HostBar>& bars,
                                             size_t first_bar) {
    ReplayChain upto = chain;
    upto.calls.resize(call + 1);  // later calls change nothing before them
    std::vector<ReplayEvent> rows;
    OpenRows open;  // the open refused row, as the log keeps it
    auto state = embed::NewState();
    std::vector<HostBar> prefix(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(first_bar));
    for (size_t t = first_bar; t < bars.size(); ++t) {
        prefix.push_back(bars[t]);
        const std::vector<PrefixCall> outputs = CallChainOnPrefix(*state, upto, prefix, t + 1);
        const PrefixCall& out = outputs[call];
        if (!out.reason.empty())
            NoteRefusal(rows, open, call, out.reason, static_cast<int>(t));
        else
            NoteVerdict(rows, call, out.result[t], static_cast<int>(t));
    }
    return rows;
}

}  // namespace

bool ScreenRowsInOnePass(const ReplayChain& chain, size_t call) {
    const ReplayCall& c = chain.calls[call];
    if (!IsScreenExport(*c.entry) || !embed::HasResultsAsNewest(*c.entry)) return false;
    for (const ReplayParam& param : c.param)
        if (!SameOnEveryPrefix(param)) return false;
    return true;
}

std::vector<ReplayEvent> ScreenVerdictsAsNewest(const ReplayChain& chain, size_t call, const std::vector<HostBar>& bars,
                                                size_t first_bar) {
    CheckReplayable(chain, call, bars, first_bar);
    const ReplayCall& c = chain.calls[call];
    const size_t n = bars.size();
    std::vector<ReplayEvent> rows;
    OpenRows open;  // the open refused row, as the log keeps it
    if (!c.refused_without_call.empty()) {
        for (size_t t = first_bar; t < n; ++t) NoteRefusal(rows, open, call, c.refused_without_call, static_cast<int>(t));
        return rows;
    }
    if (!ScreenRowsInOnePass(chain, call)) return CalledOnEveryPrefix(chain, call, bars, first_bar);

    std::vector<float> param[4];
    for (int p = 0; p < 4; ++p) param[p] = WholeSeriesParam(c.param[p], n);
    HostCallRecord record = ChainCallRecord(chain, bars, n, c.param[0].kind != ReplayParam::Kind::kNone);
    record.Param1 = param[0].data();
    record.Param2 = param[1].data();
    record.Param3 = param[2].data();
    record.Param4 = c.param[3].kind != ReplayParam::Kind::kNone ? param[3].data() : nullptr;

    auto state = embed::NewState();
    PrepareStateForPrefix(*state, chain);
    std::vector<float> results(n - first_bar);
    std::vector<int32_t> statuses(n - first_bar);
    embed::ResultsAsNewest(*state, *c.entry, record, first_bar, results.data(), statuses.data());

    // A refused prefix's reason is that of the screen called on it. The
    // screens keep nothing from one call to the next, so the state set up
    // once serves every such call.
    std::vector<float> result(n);
    for (size_t t = first_bar; t < n; ++t) {
        const size_t k = t - first_bar;
        if (statuses[k] != TARVEL_REFUSED) {
            NoteVerdict(rows, call, results[k], static_cast<int>(t));
            continue;
        }
        HostCallRecord prefix = record;
        prefix.BarCount = static_cast<int32_t>(t + 1);
        prefix.Result = result.data();
        embed::Call(*c.entry, *state, &prefix);
        std::string reason(embed::LastRefusal(*state));
        if (reason.empty()) reason = "status -1 (the library gave no reason)";
        NoteRefusal(rows, open, call, reason, static_cast<int>(t));
    }
    return rows;
}

}  // namespace tarvel::tool
