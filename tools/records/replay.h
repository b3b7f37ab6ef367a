// Replay: what a host showed on each day. A chain is called on bars 0..t
// for every t from a first bar to the newest, each time on a fresh library
// state, exactly as a host calls it when bar t is the newest; parameters are
// computed on that prefix only. The records the per-bar exports define
// (fractals, stroke ends, segment ends, zone edges, MACD runs, signal bars)
// become an event log: one row per record from the call where it first
// appeared to the call where it changed or vanished, so a record that stays
// is one row. Screens give their verdict and value on each bar as the newest.
//
// This plain form is the definition every faster form must equal.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "param_source.h"
#include "tarvel/embed.hpp"

namespace tarvel::tool {

// One parameter of one call.
struct ReplayParam {
    enum class Kind {
        kNone,    // Param1..3 point at zeros, Param4 is null
        kValues,  // one value per bar of the whole series (a column, the aligned index, the
                  // caller's array); the prefix sees its first bars only
        kSource,  // computed on each prefix: constant, section:K, macd[:F:S:G], @EXPORT
        kMarksSection,  // one section from bar 0, signed as the first mark of an earlier call on
                        // the prefix (1 top, -1 bottom; all zeros without a mark): the chart's zg
    };
    Kind kind = Kind::kNone;
    std::vector<float> values;  // kValues
    ParamSource source;         // kSource (not kColumn or kIndex: the caller gives those as values)
    std::string marks_of;       // kMarksSection: the earlier call whose marks give the sign
};

struct ReplayCall {
    const ExportEntry* entry = nullptr;
    std::string label;  // "bi", "duan#2"
    ReplayParam param[4];
    // Set when the host refuses the call without making it (no big-order
    // data folder): every prefix shows it refused with this reason.
    std::string refused_without_call;
};

struct ReplayChain {
    std::vector<ReplayCall> calls;
    std::optional<int32_t> param1_start;  // default: 0 with a parameter 1, -1 without
    uint8_t period = TARVEL_PERIOD_DAILY;
    std::string code = "000000";
    uint32_t series_flag = 0;
    std::string data_folder;           // empty: the published one
    std::optional<int32_t> zone_bias;  // the host's zone; none: the machine's (captured)
};

// What one call of the chain gave on one prefix.
struct PrefixCall {
    std::vector<float> result;  // one per bar of the prefix
    std::vector<float> param1;  // what Param1 held (macds reads its MACD there)
    int32_t status = 0;
    std::string reason;  // why it was refused; empty when served
};

// Calls the chain on bars[0..length) on the given state, reset first, as a
// host does when bar length-1 is the newest.
std::vector<PrefixCall> CallChainOnPrefix(LibraryState& state, const ReplayChain& chain,
                                          const std::vector<HostBar>& bars, size_t length);

// CallChainOnPrefix in its two parts: the state reset with the chain's zone
// and data folder, then call k on it with the outputs of the calls before
// it (`done`, for the parameters that read them). `zeros`, when given,
// holds at least `length` zeros for the parameters after the first that
// the call does not take, instead of zeros of their own.
void PrepareStateForPrefix(LibraryState& state, const ReplayChain& chain);
// The record of a call of the chain on bars[0..length): the chain's code,
// series flag, period and first bar of parameter 1 (0 for a call with a
// parameter 1 and no start given, else -1); no parameters, no result.
HostCallRecord ChainCallRecord(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t length,
                               bool has_param1);
PrefixCall CallOnPrefix(LibraryState& state, const ReplayChain& chain, size_t k, const std::vector<HostBar>& bars,
                        size_t length, const std::vector<PrefixCall>& done, const float* zeros = nullptr);

// Whether replay reports the export's verdict on the newest bar (the
// screens) rather than records over the bars.
bool IsScreenExport(const ExportEntry& entry);

// The record kind an export's per-bar output defines: "fractal",
// "stroke_end", "segment_end", "signal", "macd_run" (macds, and macdsnum
// over the runs of the macds before it), "zone_edge" or "value_run" (any
// other per-bar output: runs of one non-zero value).
const char* ReplayRecordKind(const ExportEntry& entry);

// One row of the event log.
struct ReplayEvent {
    int call = 0;        // index into the chain
    std::string kind;    // a record kind, "pass"/"fail" for a screen's verdict, or "refused"
    int bar = 0;         // the record's bar (a run's first bar; a verdict's newest bar)
    int last_bar = 0;    // a run's last bar; the bar itself for a point record
    float value = 0.0f;  // the export's value there (a run's value at its last bar)
    float price = 0.0f;  // a point's price (top: high, bottom: low, buy2_2: close); NaN for none
    int shown_bar = 0;   // the newest bar of the first call that showed it
    int ended_bar = -1;  // the newest bar of the first call that no longer showed it as is; -1: still shown
    // "", "changed" (same bar, other value or extent), "vanished", or "moved":
    // a stroke or segment end that vanished, and the next end shown after it
    // (at a later bar) is of the same kind: the end moved there.
    std::string end;
    int moved_to = -1;   // "moved": the bar the end went to
    int chain_start = 0; // shown_bar of the first record of a run of moves ending here
    std::string reason;  // "refused": why (bar..last_bar are the newest bars of those calls)
};

// Per call and kind: how often and how late its records changed.
struct ReplaySummaryRow {
    int call = 0;
    std::string kind;
    int64_t shown = 0;     // rows of the log
    int64_t stayed = 0;    // still shown by the last call
    int64_t changed = 0, moved = 0, vanished = 0;
    double changed_share = 0.0;          // (changed + moved + vanished) / shown
    double median_bars_to_change = NAN;  // over the rows that ended: ended_bar - shown_bar
    int64_t moved_records = 0;           // records reached by one or more moves
    double median_bars_to_settle = NAN;  // over those: shown_bar - chain_start (bars the end kept moving)
    int64_t passes = 0;                  // screens: bars passed as the newest
};

struct ReplayLog {
    std::vector<std::string> labels;  // of the calls
    int first_bar = 0;                // the newest bar of the first call
    std::vector<ReplayEvent> events;
    std::vector<ReplaySummaryRow> summary;
};

// Replays the chain on every prefix whose newest bar is first_bar..n-1
// (throws InputError for a first bar outside the series).
ReplayLog Replay(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t first_bar);

// Throws InputError for what no replay can run on: no bars, a first bar
// beyond the newest, values not one per bar, a column not given as values.
void CheckReplayInput(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t first_bar);

// The records one call's output shows on a prefix, as rows with
// shown_bar/ended_bar unset: what the log diffs from prefix to prefix.
// From from_bar on only, for a caller that knows the records before it (a
// point record's bar, or the bar after a run's last one): macd runs are
// always taken whole.
std::vector<ReplayEvent> RecordsOfCall(const ReplayChain& chain, size_t call, const std::vector<HostBar>& bars,
                                       const std::vector<PrefixCall>& outputs, size_t from_bar = 0);

// The rows of one call still shown, by record bar, while the log is built.
struct OpenRows {
    std::vector<size_t> rows;      // indices into the log, ascending by bar
    size_t refusal = SIZE_MAX;     // the open "refused" row
    std::vector<size_t> pending;   // ends that vanished and may yet have moved
};

// Compares the records shown at newest bar t with the rows still open and
// writes what changed into the log. The first unchanged_rows open rows are
// known to be shown as they are, and `now` holds the records after them.
void DiffRecords(std::vector<ReplayEvent>& log, OpenRows& open, std::vector<ReplayEvent> now, int t,
                 size_t unchanged_rows = 0);

// A call refused at newest bar t: extends its open "refused" row when the
// call before was refused for the same reason, else opens one.
void NoteRefusal(std::vector<ReplayEvent>& log, OpenRows& rows, size_t call, const std::string& reason, int newest);

// A screen's verdict with the newest bar's value.
void NoteVerdict(std::vector<ReplayEvent>& log, size_t call, float value, int newest);

// The summary of a log's rows.
std::vector<ReplaySummaryRow> SummarizeReplay(const std::vector<ReplayEvent>& events);

}  // namespace tarvel::tool
