/*
 * Runs a chain of library calls on ever longer prefixes of the bars and logs how the records each
 * call shows come, change and go. For each newest bar the state is reset once, the calls run in
 * order with their parameters computed from that prefix and from earlier outputs, and each output
 * is turned into records. Those are compared with the call's open rows, which are indices into the
 * shared log, so log rows must not be removed or reordered while it is built. Screens skip the
 * comparison and log one verdict per served call. The summary is counted from the finished log.
 */
#include "replay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "bars_error.h"
#include "series.h"
#include "structure.h"

namespace tarvel::tool {
namespace {

// Indexed by the zero-based parameter number, for the error messages.
const std::string kParamOptions[4] = {"--param1", "--param2", "--param3", "--param4"};

// NaN never equals itself, and runs carry NaN as their price. With a plain == every open run would
// look changed on each new prefix.
bool SameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool IsPointKind(const std::string& kind) {
    return kind == "fractal" || kind == "stroke_end" || kind == "segment_end" || kind == "signal";
}

// Ends of strokes and segments move: the newest end goes to a later bar of
// the same kind when a bar extends the move. Fractals and signals do not.
bool EndsMove(const std::string& kind) { return kind == "stroke_end" || kind == "segment_end"; }

// Returns exactly `length` values for parameter p, zeros where nothing else applies. `done` must
// hold the outputs of the calls before `call`, and given values must cover the prefix, since they
// are copied without a bounds check; CheckReplayInput makes sure of that for Replay.
std::vector<float> ResolveOnPrefix(const ReplayChain& chain, size_t call, int p, const std::vector<HostBar>& bars,
                                   size_t length, const std::vector<PrefixCall>& done) {
    const ReplayParam& param = chain.calls[call].param[p];
    std::vector<float> values(length, 0.0f);
    switch (param.kind) {
        case ReplayParam::Kind::kNone: break;
        case ReplayParam::Kind::kValues:
            values.assign(param.values.begin(), param.values.begin() + static_cast<std::ptrdiff_t>(length));
            break;
        case ReplayParam::Kind::kMarksSection:
            // The test comes before the decrement, so call 3 looks at 2, 1, 0 and call 0 looks at
            // none. The nearest earlier call of that name wins; without one the zeros stay.
            for (size_t k = call; k-- > 0;)
                if (chain.calls[k].entry->name == param.marks_of) {
                    values = WholeSeriesSection(done[k].result);
                    break;
                }
            break;
        case ReplayParam::Kind::kSource: {
            const ParamSource& source = param.source;
            switch (source.kind) {
                case ParamSource::Kind::kConstant: values.assign(length, source.value); break;
                case ParamSource::Kind::kSection:
                    if (length > 0) values[0] = source.value;
                    break;
                case ParamSource::Kind::kMacd: {
                    // `bars` may run past the prefix, so the closes are taken from a copy cut at
                    // `length`; later closes would otherwise enter the histogram.
                    const std::vector<HostBar> prefix(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(length));
                    values = MacdSourceValues(source, Closes(prefix), kParamOptions[p]);
                    break;
                }
                case ParamSource::Kind::kChain:
                    for (size_t k = call; k-- > 0;)
                        if (chain.calls[k].entry->name == source.name) {
                            values = done[k].result;
                            break;
                        }
                    break;
                case ParamSource::Kind::kColumn:
                case ParamSource::Kind::kIndex: break;  // given as values (checked by Replay)
            }
            if (source.negate)
                for (float& v : values) v = -v;
            break;
        }
    }
    return values;
}

// Runs of neighbouring bars holding one non-zero value.
void ValueRuns(const std::vector<float>& values, size_t from_bar, int call, const char* kind,
               std::vector<ReplayEvent>& out) {
    // A zero ends a run through the last_bar test: 0 2 2 0 2 gives the runs 1..2 and 4..4, because
    // at bar 4 the last run ends at 2 and not at 3. A different non-zero value starts a new run at
    // once.
    for (size_t k = from_bar; k < values.size(); ++k) {
        if (values[k] == 0.0f) continue;
        ReplayEvent* open = out.empty() ? nullptr : &out.back();
        if (open != nullptr && open->last_bar == static_cast<int>(k) - 1 && SameFloat(open->value, values[k])) {
            open->last_bar = static_cast<int>(k);
            continue;
        }
        ReplayEvent e;
        e.call = call;
        e.kind = kind;
        e.bar = e.last_bar = static_cast<int>(k);
        e.value = values[k];
        e.price = NAN;
        out.push_back(std::move(e));
    }
}

}  // namespace

bool IsScreenExport(const ExportEntry& entry) {
    return entry.family == ExportFamily::kIntradayScreen || entry.family == ExportFamily::kDailyScreen ||
           entry.family == ExportFamily::kActivity;
}

// The kind chosen here selects the branch in RecordsOfCall. "zone_edge" and "value_run" are both
// built as runs of equal values and differ in the log by name.
const char* ReplayRecordKind(const ExportEntry& entry) {
    const std::string_view name = entry.name;
    if (name == "kxian" || name == "newkxian") return "fractal";
    if (name == "bi" || name == "newbi") return "stroke_end";
    if (name == "duan" || name == "duan2") return "segment_end";
    if (name == "tongji" || name == "buy2_2") return "signal";
    if (name == "macds" || name == "macdsnum") return "macd_run";
    if (name == "zg" || name == "zd") return "zone_edge";
    return "value_run";
}

// The reset comes first, and the zone and data folder are then set again for every prefix, so each
// one starts from the same setup.
void PrepareStateForPrefix(LibraryState& state, const ReplayChain& chain) {
    embed::ResetState(state);
    // Tests whether a bias is present, not its value: a bias of 0 is still a given zone.
    if (chain.zone_bias)
        embed::SetZone(state, *chain.zone_bias);
    else
        embed::CaptureZone(state);
    if (!chain.data_folder.empty()) embed::UseDataFolder(state, chain.data_folder);
}

HostCallRecord ChainCallRecord(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t length,
                               bool has_param1) {
    HostCallRecord record;
    // Clears the fields not set below, so the parameter and result pointers are null until the
    // caller fills them in.
    std::memset(&record, 0, sizeof record);
    // The record borrows this text and the bars below. The chain and the bars vector must outlive
    // the record, and the vector must not reallocate while it is in use.
    record.StockCode = chain.code.c_str();
    record.SeriesFlag = chain.series_flag;
    record.BarCount = static_cast<int32_t>(length);
    record.Bars = bars.data();
    record.Param1Start = chain.param1_start ? *chain.param1_start : (has_param1 ? 0 : -1);
    record.PeriodCode = chain.period;
    return record;
}

PrefixCall CallOnPrefix(LibraryState& state, const ReplayChain& chain, size_t k, const std::vector<HostBar>& bars,
                        size_t length, const std::vector<PrefixCall>& done, const float* zeros) {
    const ReplayCall& call = chain.calls[k];
    PrefixCall out;
    // Sized and zeroed before any return, so a later call that reads this output through @EXPORT
    // finds `length` values even when this call was refused without being made.
    out.result.assign(length, 0.0f);
    if (!call.refused_without_call.empty()) {
        out.status = TARVEL_REFUSED;
        out.reason = call.refused_without_call;
        return out;
    }
    std::vector<float> param[4];
    try {
        // With no `zeros` given, all four parameters are resolved and an untaken one gets zeros of
        // its own. With `zeros`, untaken parameters after the first stay empty and are pointed at
        // the caller's buffer below. The first is resolved in both cases because it is also
        // returned in out.param1.
        for (int p = 0; p < 4; ++p)
            if (p == 0 || zeros == nullptr || call.param[p].kind != ReplayParam::Kind::kNone)
                param[p] = ResolveOnPrefix(chain, k, p, bars, length, done);
    } catch (const InputError& error) {
        // A parameter that cannot be laid over this prefix (a MACD span
        // longer than it): the host could not have made this call.
        out.status = TARVEL_REFUSED;
        out.reason = error.what();
        return out;
    }
    HostCallRecord record = ChainCallRecord(chain, bars, length, call.param[0].kind != ReplayParam::Kind::kNone);
    record.Param1 = param[0].data();
    // The parameters the call does not take point at zeros: the caller's,
    // when it gives them, or their own.
    record.Param2 = param[1].empty() && length > 0 ? zeros : param[1].data();
    record.Param3 = param[2].empty() && length > 0 ? zeros : param[2].data();
    record.Param4 = call.param[3].kind != ReplayParam::Kind::kNone ? param[3].data() : nullptr;
    record.Result = out.result.data();
    out.status = embed::Call(*call.entry, state, &record);
    out.reason = std::string(embed::LastRefusal(state));
    // The rest of the code takes an empty reason to mean the call was served, so a refusal must
    // carry some text.
    if (out.reason.empty() && out.status == TARVEL_REFUSED) out.reason = "status -1 (the library gave no reason)";
    // Kept because RecordsOfCall needs the MACD values that a macds call was given.
    out.param1 = std::move(param[0]);
    return out;
}

// One reset serves the whole chain, and the calls then share the state in order. `done` grows by
// one output per call, so call k sees exactly the k outputs before it.
std::vector<PrefixCall> CallChainOnPrefix(LibraryState& state, const ReplayChain& chain,
                                          const std::vector<HostBar>& bars, size_t length) {
    PrepareStateForPrefix(state, chain);
    std::vector<PrefixCall> done;
    done.reserve(chain.calls.size());
    for (size_t k = 0; k < chain.calls.size(); ++k) done.push_back(CallOnPrefix(state, chain, k, bars, length, done));
    return done;
}

std::vector<ReplayEvent> RecordsOfCall(const ReplayChain& chain, size_t call, const std::vector<HostBar>& bars,
                                       const std::vector<PrefixCall>& outputs, size_t from_bar) {
    std::vector<ReplayEvent> records;
    const PrefixCall& out = outputs[call];
    if (!out.reason.empty()) return records;  // a refused call shows nothing
    const ExportEntry& entry = *chain.calls[call].entry;
    const std::string kind = ReplayRecordKind(entry);
    const int c = static_cast<int>(call);
    if (IsPointKind(kind)) {
        const bool at_close = std::string_view(entry.name) == "buy2_2";
        for (size_t k = from_bar; k < out.result.size(); ++k) {
            const float v = out.result[k];
            if (v == 0.0f) continue;
            ReplayEvent e;
            e.call = c;
            e.kind = kind;
            e.bar = e.last_bar = static_cast<int>(k);
            e.value = v;
            // A positive value marks a top and takes the high, a negative one takes the low: -1 on
            // a bar with low 9.5 gives the price 9.5.
            e.price = at_close ? bars[k].Close : v > 0.0f ? bars[k].High : bars[k].Low;
            records.push_back(std::move(e));
        }
    } else if (kind == "macd_run") {
        // macds: each run with its area at its last bar. macdsnum writes a
        // percentage on every bar, all of which change when the reference run
        // does: it is logged over the runs of the macds before it, with its
        // percentage at each run's last bar.
        const bool percent = std::string_view(entry.name) == "macdsnum";
        const PrefixCall* area = percent ? nullptr : &out;
        // Stops at the nearest earlier macds even if that one was refused. `area` then stays null,
        // and the percentages are logged below as plain runs of equal values.
        for (size_t k = call; percent && k-- > 0;)
            if (std::string_view(chain.calls[k].entry->name) == "macds") {
                if (outputs[k].reason.empty()) area = &outputs[k];
                break;
            }
        if (area == nullptr) {
            ValueRuns(out.result, 0, c, kind.c_str(), records);
            return records;
        }
        // For macds the third argument is its own output again, but the percent it leads to is not
        // read.
        for (const MacdAreaRecord& run : MacdAreaRuns(area->result, area->param1, out.result)) {
            ReplayEvent e;
            e.call = c;
            e.kind = kind;
            e.bar = run.start_bar;
            e.last_bar = run.end_bar;
            e.value = percent ? run.percent : run.area;
            e.price = NAN;
            records.push_back(std::move(e));
        }
    } else {
        ValueRuns(out.result, from_bar, c, kind.c_str(), records);
    }
    return records;
}

namespace {

// Call and kind need no test, as the records compared come from one call. The extent counts: a run
// 5..7 that grows to 5..8 is a different record, and its old row is closed as "changed".
bool SameRecord(const ReplayEvent& a, const ReplayEvent& b) {
    return a.bar == b.bar && a.last_bar == b.last_bar && SameFloat(a.value, b.value) && SameFloat(a.price, b.price);
}

void Close(ReplayEvent& row, int t, const char* end) {
    row.ended_bar = t;
    row.end = end;
}

}  // namespace

// Merges two lists sorted by bar, the open rows and `now`. With open bars 5 and 9 and new records
// at 5 and 12, an equal record at 5 stays open, 9 vanishes and 12 is opened. A vanished stroke or
// segment end may then be relabelled as moved.
void DiffRecords(std::vector<ReplayEvent>& log, OpenRows& open, std::vector<ReplayEvent> now, int t,
                 size_t unchanged_rows) {
    std::vector<size_t> kept(open.rows.begin(), open.rows.begin() + static_cast<std::ptrdiff_t>(unchanged_rows));
    std::vector<size_t> vanished, opened;
    size_t i = unchanged_rows, j = 0;
    auto open_new = [&](ReplayEvent e) {
        e.shown_bar = e.chain_start = t;
        // The index is taken before the push. Indices are stored because growing the log can move
        // its rows in memory.
        opened.push_back(log.size());
        kept.push_back(log.size());
        log.push_back(std::move(e));
    };
    while (i < open.rows.size() || j < now.size()) {
        // Fetched anew on each pass, since open_new may have reallocated the log.
        ReplayEvent* row = i < open.rows.size() ? &log[open.rows[i]] : nullptr;
        if (row != nullptr && (j == now.size() || row->bar < now[j].bar)) {
            Close(*row, t, "vanished");
            vanished.push_back(open.rows[i++]);
        } else if (row == nullptr || now[j].bar < row->bar) {
            open_new(std::move(now[j++]));
        } else if (SameRecord(*row, now[j])) {
            kept.push_back(open.rows[i++]);
            ++j;
        } else {
            // The old row must be closed before open_new, whose push can leave `row` dangling.
            Close(*row, t, "changed");
            ++i;
            open_new(std::move(now[j++]));
        }
    }
    // The unchanged rows all lie before the rest.
    std::sort(kept.begin() + static_cast<std::ptrdiff_t>(unchanged_rows), kept.end(),
              [&](size_t a, size_t b) { return log[a].bar < log[b].bar; });
    open.rows = std::move(kept);
    // A stroke or segment end that vanished has moved when the next end the
    // call shows after it, at a later bar, is of the same kind (a top that a
    // higher high replaced); an end of the other kind there first means the
    // strokes were redrawn, and it stays vanished.
    for (size_t v : vanished)
        if (EndsMove(log[v].kind)) open.pending.push_back(v);
    // The log no longer grows from here on, so references into it stay valid. Pending ends can
    // come from earlier prefixes, because the next end may appear several bars after the old one
    // vanished.
    for (size_t o : opened) {
        ReplayEvent& fresh = log[o];
        if (!EndsMove(fresh.kind)) continue;
        size_t best = SIZE_MAX;
        std::vector<size_t> still;
        for (size_t p : open.pending) {
            const ReplayEvent& gone = log[p];
            // An end at or after the fresh bar keeps waiting for a later one. Those before it are
            // settled now: the latest with the same value becomes `best`, and the others leave the
            // list and stay "vanished".
            if (gone.bar >= fresh.bar) {
                still.push_back(p);
            } else if (SameFloat(gone.value, fresh.value) && (best == SIZE_MAX || gone.bar > log[best].bar)) {
                best = p;
            }
        }
        open.pending = std::move(still);
        if (best == SIZE_MAX) continue;
        log[best].end = "moved";
        log[best].moved_to = fresh.bar;
        // Carries the start along a run of moves. An end first shown at 12 and replaced at 15
        // gives the new row chain_start 12 and shown_bar 15, so the summary counts 3 bars to
        // settle.
        fresh.chain_start = log[best].chain_start;
    }
}

void NoteRefusal(std::vector<ReplayEvent>& log, OpenRows& rows, size_t call, const std::string& reason, int newest) {
    ReplayEvent* refusal = rows.refusal != SIZE_MAX ? &log[rows.refusal] : nullptr;
    // Both conditions are needed: refusals at 20, 21 and 23 for one reason give the rows 20..21
    // and 23..23, because the call at 22 was served.
    if (refusal != nullptr && refusal->last_bar == newest - 1 && refusal->reason == reason) {
        refusal->last_bar = newest;
        return;
    }
    ReplayEvent e;
    e.call = static_cast<int>(call);
    e.kind = "refused";
    e.bar = e.last_bar = e.shown_bar = e.chain_start = newest;
    e.value = e.price = NAN;
    e.reason = reason;
    rows.refusal = log.size();
    log.push_back(std::move(e));
}

void NoteVerdict(std::vector<ReplayEvent>& log, size_t call, float value, int newest) {
    ReplayEvent e;
    e.call = static_cast<int>(call);
    e.value = value;
    e.kind = e.value != 0.0f ? "pass" : "fail";
    e.bar = e.last_bar = e.shown_bar = e.chain_start = newest;
    e.price = NAN;
    log.push_back(std::move(e));
}

namespace {

// Takes a copy because it sorts. {2, 5} gives 3.5 and {1, 4, 9} gives 4; an empty list gives NaN,
// meaning there was nothing to measure.
double Median(std::vector<int> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (static_cast<double>(values[m - 1]) + values[m]) / 2.0;
}

}  // namespace

void CheckReplayInput(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t first_bar) {
    const size_t n = bars.size();
    // Checked first, because n - 1 in the next message would wrap around for an empty series.
    if (n == 0) throw InputError("tarvel: no bars to replay");
    if (first_bar >= n)
        throw InputError("tarvel: the first bar to replay (" + std::to_string(first_bar) +
                         ") is beyond the newest bar (" + std::to_string(n - 1) + ")");
    for (const ReplayCall& call : chain.calls)
        for (int p = 0; p < 4; ++p) {
            const ReplayParam& param = call.param[p];
            if (param.kind == ReplayParam::Kind::kValues && param.values.size() != n)
                throw InputError(kParamOptions[p] + " of " + call.label + ": expected " + std::to_string(n) +
                                 " values, one per bar, not " + std::to_string(param.values.size()));
            // ResolveOnPrefix leaves zeros for these two kinds, so without this check the call
            // would run on zeros with no error.
            if (param.kind == ReplayParam::Kind::kSource &&
                (param.source.kind == ParamSource::Kind::kColumn || param.source.kind == ParamSource::Kind::kIndex))
                throw InputError(kParamOptions[p] + " of " + call.label + ": '" + param.source.text +
                                 "' must be given as one value per bar");
        }
}

ReplayLog Replay(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t first_bar) {
    CheckReplayInput(chain, bars, first_bar);
    const size_t n = bars.size();
    ReplayLog log;
    log.first_bar = static_cast<int>(first_bar);
    for (const ReplayCall& call : chain.calls) log.labels.push_back(call.label);
    std::vector<OpenRows> open(chain.calls.size());
    auto state = embed::NewState();
    // The host's buffer ends at the newest bar: no call can see a later one.
    std::vector<HostBar> prefix;
    prefix.reserve(n);
    // Holds the bars before first_bar; the loop adds bar t before calling. With first_bar 2 the
    // prefix starts with bars 0 and 1, and the first call sees three bars.
    prefix.assign(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(first_bar));
    for (size_t t = first_bar; t < n; ++t) {
        const int newest = static_cast<int>(t);
        prefix.push_back(bars[t]);
        const std::vector<PrefixCall> outputs = CallChainOnPrefix(*state, chain, prefix, t + 1);
        for (size_t c = 0; c < chain.calls.size(); ++c) {
            const PrefixCall& out = outputs[c];
            // A refused call that is not a screen still reaches DiffRecords with no records, which
            // closes all its open rows as vanished.
            if (!out.reason.empty()) NoteRefusal(log.events, open[c], c, out.reason, newest);
            if (IsScreenExport(*chain.calls[c].entry)) {
                if (out.reason.empty()) NoteVerdict(log.events, c, out.result[t], newest);
                continue;
            }
            DiffRecords(log.events, open[c], RecordsOfCall(chain, c, prefix, outputs), newest);
        }
    }
    log.summary = SummarizeReplay(log.events);
    return log;
}

std::vector<ReplaySummaryRow> SummarizeReplay(const std::vector<ReplayEvent>& events) {
    std::vector<ReplaySummaryRow> rows;
    std::map<std::pair<int, std::string>, size_t> where;
    std::vector<std::vector<int>> to_change, to_settle;
    for (const ReplayEvent& e : events) {
        if (e.kind == "refused") continue;
        const bool verdict = e.kind == "pass" || e.kind == "fail";
        const std::string kind = verdict ? "verdict" : e.kind;
        // Maps call and kind to a row index and inserts only when the pair is new. rows, to_change
        // and to_settle grow together, so one index serves all three.
        auto [it, fresh] = where.try_emplace({e.call, kind}, rows.size());
        if (fresh) {
            ReplaySummaryRow row;
            row.call = e.call;
            row.kind = kind;
            rows.push_back(row);
            to_change.emplace_back();
            to_settle.emplace_back();
        }
        ReplaySummaryRow& row = rows[it->second];
        ++row.shown;
        if (verdict) {
            row.passes += e.kind == "pass";
            // Verdicts count only as shown and passed; they are never closed, so the counts below
            // do not apply to them.
            continue;
        }
        if (e.end.empty()) ++row.stayed;
        if (e.end == "changed") ++row.changed;
        if (e.end == "moved") ++row.moved;
        if (e.end == "vanished") ++row.vanished;
        if (e.ended_bar >= 0) to_change[it->second].push_back(e.ended_bar - e.shown_bar);
        // Counts just the last record of a run of moves; the earlier ones ended as "moved" and
        // would count the same run again.
        if (e.chain_start < e.shown_bar && e.end != "moved") {
            ++row.moved_records;
            to_settle[it->second].push_back(e.shown_bar - e.chain_start);
        }
    }
    // Must run before the sort, while row r still matches the lists at index r.
    for (size_t r = 0; r < rows.size(); ++r) {
        ReplaySummaryRow& row = rows[r];
        if (row.kind != "verdict" && row.shown > 0)
            row.changed_share = static_cast<double>(row.changed + row.moved + row.vanished) / static_cast<double>(row.shown);
        row.median_bars_to_change = Median(to_change[r]);
        row.median_bars_to_settle = Median(to_settle[r]);
    }
    std::sort(rows.begin(), rows.end(), [](const ReplaySummaryRow& a, const ReplaySummaryRow& b) {
        return a.call != b.call ? a.call < b.call : a.kind < b.kind;
    });
    return rows;
}

}  // namespace tarvel::tool
