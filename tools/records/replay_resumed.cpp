#include "replay_resumed.h"

#include <algorithm>
#include <cstring>

#include "replay_screens.h"

namespace tarvel::tool {
namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first bar where the output of this prefix may differ from the one
// before (`before` has one bar less): the newest bar when none of the
// earlier ones differs.
size_t FirstDifferentBar(const std::vector<float>& before, const std::vector<float>& now) {
    const size_t common = std::min(before.size(), now.size());
    // Whole blocks compared at once first: most of a prefix is as it was.
    constexpr size_t kBlock = 64;
    size_t k = 0;
    while (k + kBlock <= common && std::memcmp(before.data() + k, now.data() + k, kBlock * sizeof(float)) == 0)
        k += kBlock;
    for (; k < common; ++k)
        if (!SameBits(before[k], now[k])) return k;
    return common;
}

// Where the records of a call are taken again from, and how many of the
// open rows are known to stay: a point record depends on its own bar alone,
// a run also on its neighbours, so the run that ends right before the first
// changed bar is taken again too; macd runs are taken whole.
struct TailFrom {
    size_t unchanged_rows = 0;
    size_t from_bar = 0;
};

TailFrom RecordsToRetake(const std::vector<ReplayEvent>& log, const OpenRows& open, const std::string& kind,
                         size_t first_changed) {
    TailFrom tail;
    if (first_changed == 0 || kind == "macd_run") return tail;
    const bool point = kind != "value_run" && kind != "zone_edge";
    const int changed = static_cast<int>(first_changed);
    // Open rows are in bar order, and runs never overlap: last bars ascend too.
    const auto stays = [&](size_t row) { return point ? log[row].bar < changed : log[row].last_bar < changed - 1; };
    const auto first_retaken = std::partition_point(open.rows.begin(), open.rows.end(), stays);
    tail.unchanged_rows = static_cast<size_t>(first_retaken - open.rows.begin());
    if (point)
        tail.from_bar = first_changed;
    else
        tail.from_bar = tail.unchanged_rows == 0 ? 0 : static_cast<size_t>(log[open.rows[tail.unchanged_rows - 1]].last_bar) + 1;
    return tail;
}

// Whether a call after this one reads its output (@NAME, or the marks of it).
bool ReadByLaterCall(const ReplayChain& chain, size_t call) {
    const std::string_view name = chain.calls[call].entry->name;
    for (size_t k = call + 1; k < chain.calls.size(); ++k)
        for (const ReplayParam& param : chain.calls[k].param) {
            if (param.kind == ReplayParam::Kind::kMarksSection && param.marks_of == name) return true;
            if (param.kind == ReplayParam::Kind::kSource && param.source.kind == ParamSource::Kind::kChain &&
                param.source.name == name)
                return true;
        }
    return false;
}

// Whether a screen's rows are taken in one pass (replay_screens.h) rather
// than from its call on every prefix: when its parameters are cut from the
// whole series and no later call reads its output.
bool ScreenInOnePass(const ReplayChain& chain, size_t call) {
    return IsScreenExport(*chain.calls[call].entry) && ScreenRowsInOnePass(chain, call) &&
           !ReadByLaterCall(chain, call);
}

// A resumed call on the next prefix: its result carried over in `out`
// (one bar longer, a zero at the end) and rewritten from the first bar
// that changed. The calls the library resumes read no parameter.
size_t ResumedCallOnPrefix(embed::ResumedCall& resumed, LibraryState& state, const ReplayChain& chain,
                           const std::vector<HostBar>& prefix, PrefixCall& out) {
    const size_t length = prefix.size();
    out.result.resize(length, 0.0f);
    out.param1.assign(length, 0.0f);
    HostCallRecord record = ChainCallRecord(chain, prefix, length, /*has_param1=*/false);
    record.Param1 = record.Param2 = record.Param3 = out.param1.data();
    record.Result = out.result.data();
    int32_t first_changed = 0;
    out.status = embed::CallResumed(resumed, state, &record, &first_changed);
    out.reason = std::string(embed::LastRefusal(resumed));
    if (out.reason.empty() && out.status == TARVEL_REFUSED) out.reason = "status -1 (the library gave no reason)";
    return static_cast<size_t>(first_changed);
}

// PrepareStateForPrefix (replay.h) on a state on which only the calls in
// `called` were made since, on a prefix of `longest` bars: the same state,
// reset at the cost of what those calls can have written.
void PrepareStateAfterPrefix(LibraryState& state, const ReplayChain& chain,
                             const std::vector<const ExportEntry*>& called, size_t longest) {
    embed::ResetStateAfterCalls(state, called, static_cast<int32_t>(longest));
    if (chain.zone_bias)
        embed::SetZone(state, *chain.zone_bias);
    else
        embed::CaptureZone(state);
    if (!chain.data_folder.empty()) embed::UseDataFolder(state, chain.data_folder);
}

}  // namespace

ReplayLog ReplayResumed(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t first_bar) {
    CheckReplayInput(chain, bars, first_bar);
    const size_t n = bars.size();
    const size_t calls = chain.calls.size();
    ReplayLog log;
    log.first_bar = static_cast<int>(first_bar);
    for (const ReplayCall& call : chain.calls) log.labels.push_back(call.label);
    std::vector<OpenRows> open(calls);
    std::vector<std::string> kinds(calls);
    for (size_t c = 0; c < calls; ++c) kinds[c] = ReplayRecordKind(*chain.calls[c].entry);

    std::vector<std::string_view> names;
    for (const ReplayCall& call : chain.calls) names.push_back(call.entry->name);
    std::vector<embed::Resumed> resumed(calls);
    for (size_t c = 0; c < calls; ++c)
        if (chain.calls[c].refused_without_call.empty()) resumed[c] = embed::NewResumedCall(names, c);

    // The screens' rows in one pass, handed to the log at their newest bars.
    std::vector<std::vector<ReplayEvent>> screen_rows(calls);
    std::vector<size_t> next_screen_row(calls, 0);
    std::vector<bool> one_pass(calls, false);
    for (size_t c = 0; c < calls; ++c)
        if (ScreenInOnePass(chain, c)) {
            one_pass[c] = true;
            screen_rows[c] = ScreenVerdictsAsNewest(chain, c, bars, first_bar);
        }

    // A chain of screens taken in one pass makes no call on any prefix.
    const bool calls_on_prefixes = std::find(one_pass.begin(), one_pass.end(), false) != one_pass.end();
    // The calls made on `state` (the one-pass screens have states of their own).
    std::vector<const ExportEntry*> called;
    for (size_t c = 0; c < calls; ++c)
        if (!one_pass[c] && chain.calls[c].refused_without_call.empty()) called.push_back(chain.calls[c].entry);

    auto state = embed::NewState();
    const std::vector<float> zeros(n, 0.0f);  // the parameters no call takes
    std::vector<PrefixCall> outputs(calls);
    std::vector<size_t> first_changed(calls, 0);
    std::vector<HostBar> prefix;
    prefix.reserve(n);
    prefix.assign(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(first_bar));
    for (size_t t = first_bar; t < n; ++t) {
        const int newest = static_cast<int>(t);
        prefix.push_back(bars[t]);
        const bool first_step = t == first_bar;
        if (calls_on_prefixes && first_step)
            PrepareStateForPrefix(*state, chain);
        else if (calls_on_prefixes)
            PrepareStateAfterPrefix(*state, chain, called, t);  // the prefix before had t bars
        for (size_t c = 0; c < calls; ++c) {
            if (one_pass[c]) continue;
            if (resumed[c]) {
                const bool served_before = outputs[c].reason.empty();
                const size_t changed = ResumedCallOnPrefix(*resumed[c], *state, chain, prefix, outputs[c]);
                first_changed[c] = first_step || !served_before || !outputs[c].reason.empty() ? 0 : changed;
                continue;
            }
            PrefixCall now = CallOnPrefix(*state, chain, c, prefix, t + 1, outputs, zeros.data());
            const bool served_both = outputs[c].reason.empty() && now.reason.empty();
            first_changed[c] = first_step || !served_both ? 0 : FirstDifferentBar(outputs[c].result, now.result);
            outputs[c] = std::move(now);
        }
        for (size_t c = 0; c < calls; ++c) {
            if (one_pass[c]) {
                // A refused run's row comes at its first bar, as Replay opens it.
                std::vector<ReplayEvent>& rows = screen_rows[c];
                for (size_t& k = next_screen_row[c]; k < rows.size() && rows[k].bar == newest; ++k)
                    log.events.push_back(std::move(rows[k]));
                continue;
            }
            const PrefixCall& out = outputs[c];
            if (!out.reason.empty()) NoteRefusal(log.events, open[c], c, out.reason, newest);
            if (IsScreenExport(*chain.calls[c].entry)) {
                if (out.reason.empty()) NoteVerdict(log.events, c, out.result[t], newest);
                continue;
            }
            // A call's records never read another call's output, except
            // macdsnum's (taken whole anyway).
            const TailFrom tail = RecordsToRetake(log.events, open[c], kinds[c], first_changed[c]);
            DiffRecords(log.events, open[c], RecordsOfCall(chain, c, prefix, outputs, tail.from_bar), newest,
                        tail.unchanged_rows);
        }
    }
    log.summary = SummarizeReplay(log.events);
    return log;
}

}  // namespace tarvel::tool
