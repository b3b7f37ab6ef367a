// The second structure engine's working state (newkxian, newbi) and its
// stages. newkxian smooths and merges the host's highs and lows into
// SmoothBars and marks fractals on them; newbi filters the marks newkxian
// left into strokes.
#pragma once

#include <cstdint>

#include "platform/alert.h"
#include "platform/refusal.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// The longest series either export accepts.
inline constexpr int32_t kSmoothBarLimit = 5000;
// The spans of the MACD lines newbi's cross rule reads: slow 24, fast 12,
// signal 6 (half the usual 26/12/9 slow and signal).
inline constexpr int32_t kNewbiMacdSlow = 24;
inline constexpr int32_t kNewbiMacdFast = 12;
inline constexpr int32_t kNewbiMacdSignal = 6;
// newkxian needs three bars before it computes anything.
inline constexpr int32_t kSmoothMinimumBars = 3;

struct SmoothBar {
    float High;              // smoothed and merged
    float Low;               // smoothed and merged
    int8_t TopCandidate;     // 1 while a top-fractal candidate
    int8_t BottomCandidate;  // -1 while a bottom-fractal candidate
    int16_t Mark;            // 1 top, -1 bottom, 0 none
};

// What the stages use within one call only, for the entries of a series
// the exports accept (kSmoothBarLimit at most).
struct SmoothScratch {
    // The candidate search: the runs of equal highs and of equal lows (see
    // ValueRuns), so that each run is tested once.
    int32_t HighRunOf[kSmoothBarLimit];
    int32_t HighRunLast[kSmoothBarLimit];
    float HighRunValue[kSmoothBarLimit];
    uint8_t HighRunPasses[kSmoothBarLimit];
    int32_t LowRunOf[kSmoothBarLimit];
    int32_t LowRunLast[kSmoothBarLimit];
    float LowRunValue[kSmoothBarLimit];
    uint8_t LowRunPasses[kSmoothBarLimit];
    // The stroke filter: the marked entries in bar order, linked
    // to the marked entries before and after them and to those of their own
    // kind (-1 for none), so that its searches skip what it has cleared.
    int32_t MarkPrev[kSmoothBarLimit];
    int32_t MarkNext[kSmoothBarLimit];
    int32_t KindPrev[kSmoothBarLimit];
    int32_t KindNext[kSmoothBarLimit];
    // The marked entries 0..SmoothBarCount-1 in bar order, MarkAt[0] to
    // MarkAt[MarkCount - 1], for the passes that look at marks only (see
    // ListMarks). A pass that clears marks may leave them listed.
    int32_t MarkAt[kSmoothBarLimit];
    int32_t MarkCount;
    // The candidate entries in bar order, CandidateAt[0] to
    // CandidateAt[CandidateCount - 1], for the consolidation.
    int32_t CandidateAt[kSmoothBarLimit];
    int32_t CandidateCount;
    // The merge's direction search and the flags of its pairs (see
    // MergeJudgedRuns).
    int32_t PrevSpreadBar[kSmoothBarLimit];
    int32_t SpreadHighRunFirst[kSmoothBarLimit];
    uint8_t ContainedPair[kSmoothBarLimit + 8];
};

// What passes from newkxian to newbi, for series of up to kSmoothBarLimit
// bars; both exports refuse longer ones before touching it.
struct SmoothEngine {
    // BarCount of the last newkxian or newbi call, stored before any check.
    int32_t SmoothBarCount = 0;
    // Entry k belongs to bar k of the series newkxian prepared last. Entries
    // from SmoothBarCount on keep what an earlier, longer series left.
    SmoothBar SmoothBars[kSmoothBarLimit] = {};
    // The MACD lines of newbi's cross rule, filled and read by newbi only.
    // The entry past the longest series is never written: it shows that
    // newbi stays within its series.
    float MacdDif[kSmoothBarLimit + 1] = {};
    float MacdDea[kSmoothBarLimit + 1] = {};
    // What the stages use within one call only.
    SmoothScratch Scratch;
};

// The stages. Each works on entries 0..SmoothBarCount-1 and, where it names
// them, on the host's raw bars of the current call (`bars`, SmoothBarCount
// of them). The callers have checked 0 <= SmoothBarCount <= kSmoothBarLimit.

// Three-bar averages of the raw highs and lows (bars 0..2 stay raw); clears
// candidates and marks. The plain form averages every entry in extended
// precision; PrepareSmoothBars gives the same entries, bit for bit, in
// doubles where the prices allow it.
void PrepareSmoothBars(SmoothEngine& engine, const HostBar* bars);
void PrepareSmoothBarsPlain(SmoothEngine& engine, const HostBar* bars);
// Merges smoothed entries that contain one another.
void MergeContainedBars(SmoothEngine& engine);
// Flags top and bottom candidates on the smoothed values and lists them
// (Scratch.CandidateAt).
void MarkFractalCandidates(SmoothEngine& engine);
// The same flags and list, every entry's neighbours walked in turn.
void MarkFractalCandidatesPlain(SmoothEngine& engine);
// Turns each run of the listed candidates into one mark on the bar with the
// extreme raw price around it, and lists the marks it sets (as ListMarks
// would when the entries held no marks before).
void ConsolidateCandidates(SmoothEngine& engine, const HostBar* bars);
// Lists the marked entries (Scratch.MarkAt) for the passes below, which
// work on that list and keep it listing every mark that stands.
void ListMarks(SmoothEngine& engine);
// Of two marks of one kind with no mark between them the more extreme one
// stays. Marks at first..bound-1 are examined, partners searched up to bound.
// Leaves only standing marks listed.
void EnforceAlternation(SmoothEngine& engine, const HostBar* bars, int32_t first, int32_t bound);
// Drops a top and the bottom after it when the bottom bar lies nowhere
// below the top bar (and a bottom and the top after it, mirrored).
void DropInvertedPairs(SmoothEngine& engine, const HostBar* bars);
// The plain forms of the four passes above and below that walk marks or
// candidates: every entry looked at in turn and every search walking entry
// by entry, leaving the same marks and the same list as the fast forms.
void ConsolidateCandidatesPlain(SmoothEngine& engine, const HostBar* bars);
void EnforceAlternationPlain(SmoothEngine& engine, const HostBar* bars, int32_t first, int32_t bound);
void DropInvertedPairsPlain(SmoothEngine& engine, const HostBar* bars);
void FilterStrokesPlain(SmoothEngine& engine, const HostBar* bars, uint8_t period_code, uint32_t series_flag);
// Result element k = the mark of entry k, for k = 0..SmoothBarCount-1.
void WriteMarks(const SmoothEngine& engine, float* result);

// Exponential averages of the closes: MacdDif = fast - slow, MacdDea the
// signal-span average of MacdDif, each step rounded to a float after its
// product, its sum and its quotient. The plain form works in extended
// precision; ComputeMacdLines gives the same lines in single precision
// (any NaN for any other: only comparisons read them).
void ComputeMacdLines(SmoothEngine& engine, const HostBar* bars, int32_t slow, int32_t fast,
                      int32_t signal);
void ComputeMacdLinesPlain(SmoothEngine& engine, const HostBar* bars, int32_t slow, int32_t fast, int32_t signal);
// Removes strokes too small for the period unless the MACD lines cross
// inside them. `series_flag` is the record's SeriesFlag. Lists the marks
// (ListMarks) before it starts.
void FilterStrokes(SmoothEngine& engine, const HostBar* bars, uint8_t period_code,
                   uint32_t series_flag);
// The relative move a stroke of `length` bars (both ends counted) needs
// under this period code and series flag.
long double StrokeMoveThreshold(uint8_t period_code, uint32_t series_flag, int32_t length);
// The stroke's move from the raw prices: a fall from the top's high at
// start to the bottom's low at end, or a rise from the bottom's low to the
// top's high.
float StrokeAmplitude(const HostBar* bars, int32_t start, int32_t end, bool falling);

// Drops the last mark when a later bar has already gone beyond it.
void ConfirmLastMark(SmoothEngine& engine, const HostBar* bars);

// The exports' stages: newkxian marks the record's series (warning through
// the host's throttle when it is too long), newbi filters those marks.
// A call a stage cannot serve notes why in `refusal`.
int32_t NewkxianStage(SmoothEngine& engine, AlertState& alerts, RefusalNote& refusal, const HostCallRecord* record);
int32_t NewbiStage(SmoothEngine& engine, RefusalNote& refusal, const HostCallRecord* record);

}  // namespace tarvel
