#include "replay_screens.h"

#include <cstring>
#include <string>

#include "bars_error.h"

namespace tarvel::tool {
namespace {

const std::string kParamOptions[4] = {"--param1", "--param2", "--param3", "--param4"};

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

ReplayEvent VerdictRow(size_t call, size_t t, float value) {
    ReplayEvent e;
    e.call = static_cast<int>(call);
    e.value = value;
    e.kind = value != 0.0f ? "pass" : "fail";
    e.bar = e.last_bar = e.shown_bar = e.chain_start = static_cast<int>(t);
    e.price = NAN;
    return e;
}

// A refusal at bar t: extends the open run of the same reason that ends at
// t - 1, else opens one.
void AddRefusal(std::vector<ReplayEvent>& rows, size_t& open_refusal, size_t call, size_t t, std::string reason) {
    const int newest = static_cast<int>(t);
    if (open_refusal != SIZE_MAX && rows[open_refusal].last_bar == newest - 1 && rows[open_refusal].reason == reason) {
        rows[open_refusal].last_bar = newest;
        return;
    }
    ReplayEvent e;
    e.call = static_cast<int>(call);
    e.kind = "refused";
    e.bar = e.last_bar = e.shown_bar = e.chain_start = newest;
    e.value = e.price = NAN;
    e.reason = std::move(reason);
    open_refusal = rows.size();
    rows.push_back(std::move(e));
}

void CheckReplayable(const ReplayChain& chain, size_t call, const std::vector<HostBar>& bars, size_t first_bar) {
    const size_t n = bars.size();
    if (n == 0) throw InputError("tarvel: no bars to replay");
    if (first_bar >= n)
        throw InputError("tarvel: the first bar to replay (" + std::to_string(first_bar) +
                         ") is beyond the newest bar (" + std::to_string(n - 1) + ")");
    if (call >= chain.calls.size() || !IsScreenExport(*chain.calls[call].entry))
        throw InputError("tarvel: call " + std::to_string(call) + " of the chain is no screen");
    for (size_t k = 0; k < chain.calls.size(); ++k)
        for (int p = 0; p < 4; ++p) {
            const ReplayParam& param = chain.calls[k].param[p];
            if (param.kind == ReplayParam::Kind::kValues && param.values.size() != n)
                throw InputError(kParamOptions[p] + " of " + chain.calls[k].label + ": expected " + std::to_string(n) +
                                 " values, one per bar, not " + std::to_string(param.values.size()));
            if (param.kind == ReplayParam::Kind::kSource &&
                (param.source.kind == ParamSource::Kind::kColumn || param.source.kind == ParamSource::Kind::kIndex))
                throw InputError(kParamOptions[p] + " of " + chain.calls[k].label + ": '" + param.source.text +
                                 "' must be given as one value per bar");
        }
}

// The plain path: the chain up to the call on every prefix, as Replay makes it.
std::vector<ReplayEvent> CalledOnEveryPrefix(const ReplayChain& chain, size_t call, const std::vector<HostBar>& bars,
                                             size_t first_bar) {
    ReplayChain upto = chain;
    upto.calls.resize(call + 1);  // later calls change nothing before them
    std::vector<ReplayEvent> rows;
    size_t open_refusal = SIZE_MAX;
    auto state = embed::NewState();
    std::vector<HostBar> prefix(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(first_bar));
    for (size_t t = first_bar; t < bars.size(); ++t) {
        prefix.push_back(bars[t]);
        const std::vector<PrefixCall> outputs = CallChainOnPrefix(*state, upto, prefix, t + 1);
        const PrefixCall& out = outputs[call];
        if (!out.reason.empty())
            AddRefusal(rows, open_refusal, call, t, out.reason);
        else
            rows.push_back(VerdictRow(call, t, out.result[t]));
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
    size_t open_refusal = SIZE_MAX;
    if (!c.refused_without_call.empty()) {
        for (size_t t = first_bar; t < n; ++t) AddRefusal(rows, open_refusal, call, t, c.refused_without_call);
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
            rows.push_back(VerdictRow(call, t, results[k]));
            continue;
        }
        HostCallRecord prefix = record;
        prefix.BarCount = static_cast<int32_t>(t + 1);
        prefix.Result = result.data();
        embed::Call(*c.entry, *state, &prefix);
        std::string reason(embed::LastRefusal(*state));
        if (reason.empty()) reason = "status -1 (the library gave no reason)";
        AddRefusal(rows, open_refusal, call, t, std::move(reason));
    }
    return rows;
}

}  // namespace tarvel::tool
