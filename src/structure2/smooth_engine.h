// The second structure engine's working state (newkxian, newbi) and its
// stages. newkxian smooths and merges the host's highs and lows into
// SmoothBars and marks fractals on them; newbi filters the marks newkxian
// left into strokes.
#pragma once

#include <cstdint>

#include "platform/alert.h"
#include "tarvel/tarvel.h"

namespace tarvel {

inline constexpr int32_t kSmoothCapacity = 40001;
// The longest series either export accepts.
inline constexpr int32_t kSmoothBarLimit = 5000;
// newkxian needs three bars before it computes anything.
inline constexpr int32_t kSmoothMinimumBars = 3;

struct SmoothBar {
    float High;              // smoothed and merged
    float Low;               // smoothed and merged
    int8_t TopCandidate;     // 1 while a top-fractal candidate
    int8_t BottomCandidate;  // -1 while a bottom-fractal candidate
    int16_t Mark;            // 1 top, -1 bottom, 0 none
};

struct SmoothEngine {
    // BarCount of the last newkxian or newbi call, stored before any check.
    int32_t SmoothBarCount = 0;
    // Entry k belongs to bar k of the series newkxian prepared last. Entries
    // from SmoothBarCount on keep what an earlier, longer series left.
    SmoothBar SmoothBars[kSmoothCapacity] = {};
    // Scratch of the stages, for the entries of a series the exports accept
    // (kSmoothBarLimit at most).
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
    // The merge's direction search (see MergeContainedRuns).
    int32_t PrevSpreadBar[kSmoothBarLimit];
    int32_t SpreadHighRunFirst[kSmoothBarLimit];
    // Filled and read by newbi only.
    float MacdDif[kSmoothCapacity] = {};
    float MacdDea[kSmoothCapacity] = {};
};

// The stages. Each works on entries 0..SmoothBarCount-1 and, where it names
// them, on the host's raw bars of the current call (`bars`, SmoothBarCount
// of them). The callers have checked 0 <= SmoothBarCount <= kSmoothBarLimit.

// Three-bar averages of the raw highs and lows (bars 0..2 stay raw); clears
// candidates and marks.
void PrepareSmoothBars(SmoothEngine& engine, const HostBar* bars);
// Merges smoothed entries that contain one another.
void MergeContainedBars(SmoothEngine& engine);
// Flags top and bottom candidates on the smoothed values.
void MarkFractalCandidates(SmoothEngine& engine);
// Turns each run of candidates into one mark on the bar with the extreme
// raw price around it.
void ConsolidateCandidates(SmoothEngine& engine, const HostBar* bars);
// Of two marks of one kind with no mark between them the more extreme one
// stays. Marks at first..bound-1 are examined, partners searched up to bound.
void EnforceAlternation(SmoothEngine& engine, const HostBar* bars, int32_t first, int32_t bound);
// Drops a top and the bottom after it when the bottom bar lies nowhere
// below the top bar (and a bottom and the top after it, mirrored).
void DropInvertedPairs(SmoothEngine& engine, const HostBar* bars);

// Exponential averages of the closes: MacdDif = fast - slow, MacdDea the
// signal-span average of MacdDif.
void ComputeMacdLines(SmoothEngine& engine, const HostBar* bars, int32_t slow, int32_t fast,
                      int32_t signal);
// Removes strokes too small for the period unless the MACD lines cross
// inside them. `series_flag` is the record's SeriesFlag.
void FilterStrokes(SmoothEngine& engine, const HostBar* bars, uint8_t period_code,
                   uint32_t series_flag);
// Drops the last mark when a later bar has already gone beyond it.
void ConfirmLastMark(SmoothEngine& engine, const HostBar* bars);

// The exports' stages: newkxian marks the record's series (warning through
// the host's throttle when it is too long), newbi filters those marks.
int32_t NewkxianStage(SmoothEngine& engine, AlertState& alerts, const HostCallRecord* record);
int32_t NewbiStage(SmoothEngine& engine, const HostCallRecord* record);

}  // namespace tarvel
