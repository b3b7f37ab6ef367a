// The structure engine's working state. kxian (or fenxing) loads a series
// into it; bi, the segment passes and the stages after them read what the
// previous stage left. StructureEngine holds what passes from call to call,
// its Scratch what a stage uses within one call.
#pragma once

#include <cstdint>

#include "platform/refusal.h"
#include "structure/stage_state.h"
#include "tarvel/tarvel.h"

namespace tarvel {

inline constexpr int32_t kWorkBarCapacity = 40001;
inline constexpr int32_t kSegmentEndCapacity = 1501;
inline constexpr int32_t kPivotZoneCapacity = 1501;
inline constexpr int32_t kSectionListCapacity = 500;

// Period codes with rules of their own in the structure engine (beside
// TARVEL_PERIOD_1MIN, the only code of the segment gap rule): bi's
// amplitude rule for short strokes applies under code 4 only, and from code
// 6 on the fractal separation check looks at neighbouring bars and gaps.
inline constexpr uint8_t kShortStrokeAmplitudePeriod = 4;
inline constexpr uint8_t kFirstSeparationByGapsPeriod = 6;

// Shorter series give fenxing no bottom to look for, and buy2_2 no bar to
// judge (both then leave their result as it is or zero).
inline constexpr int32_t kFenxingFewestBars = 10;
inline constexpr int32_t kBuy2_2FewestBars = 55;

// 0.005 rounded to single precision: the stroke threshold before kxian
// scales it by the period's factor.
inline constexpr float kBaseThreshold = 0.005f;

// Bits of StructureScratch::OwnPrices.
inline constexpr uint8_t kOwnHigh = 1;
inline constexpr uint8_t kOwnLow = 2;

struct WorkBar {
    float High;
    float Low;
    int16_t Mark;  // 1 top, -1 bottom, 0 none
};

struct PivotZone {
    int32_t StartBar;
    int32_t EndBar;
    float ZG;
    float ZD;
};

// What the stages use within one call only: nothing in it passes from one
// call to the next, so any stage may overwrite all of it. Sized for the
// longest series the engine holds.
struct StructureScratch {
    // Scratch of the fractal scan: for each bar, whether the left side of
    // its top test (bit 0) and of its bottom test (bit 1) holds.
    uint8_t LeftSideHolds[kWorkBarCapacity];
    // The bars the scan marked, the latest first (marks cleared after the
    // scan leave their bars listed).
    int32_t ScanMarkedBars[kWorkBarCapacity];
    int32_t ScanMarkCount = 0;

    // Scratch of the separation check: the marked bars as a list in bar
    // order, the marked bar before and after each (-1 for none).
    int32_t MarkPrev[kWorkBarCapacity];
    int32_t MarkNext[kWorkBarCapacity];

    // Scratch of the merge's direction search (see MergeJudgedRuns).
    int32_t PrevSpreadBar[kWorkBarCapacity];
    int32_t SpreadHighRunFirst[kWorkBarCapacity];
    // Scratch of LoadWorkBars: 1 for each pair (k, k + 1) that is contained
    // as the host's bars stand, and room after the last pair for a word of
    // ones that stops the search for the next one.
    uint8_t ContainedPair[kWorkBarCapacity + 8];
    // Also of LoadWorkBars: for each bar, whether its host high (kOwnHigh)
    // and its host low (kOwnLow) equal its merged ones.
    uint8_t OwnPrices[kWorkBarCapacity];

    // Scratch of zg and zd while they draw the zones, the latest first: for
    // every bar, a bar at or after it that may still be unpainted (bar N
    // stands for none), so that no bar is painted twice.
    int32_t UnpaintedFrom[kWorkBarCapacity + 1];

    // Tops and bottoms of the section zg is pairing, in ascending bar order.
    int32_t SectionTops[kSectionListCapacity];
    int32_t SectionTopCount = 0;
    int32_t SectionBottoms[kSectionListCapacity];
    int32_t SectionBottomCount = 0;
};

struct StructureEngine {
    // What the arrays hold after the last stage that ran (stage_state.h).
    StructureStage Stage = StructureStage::kEmpty;

    // Entry k belongs to bar k of the host's series; merging gives
    // neighbours equal prices but never moves an entry.
    WorkBar WorkBars[kWorkBarCapacity];
    int32_t WorkBarCount = 0;

    uint8_t EnginePeriodCode = 0;       // PeriodCode of the last kxian
    float StrokeGapThreshold = 0.0f;    // kBaseThreshold * period factor
    bool GapRuleArmed = true;           // set by kxian, cleared by the segment passes

    // Segment ends of the last segment pass, in ascending bar order.
    int32_t SegmentTops[kSegmentEndCapacity];
    int32_t SegmentTopCount = 0;
    int32_t SegmentBottoms[kSegmentEndCapacity];
    int32_t SegmentBottomCount = 0;

    // Pivot zones of the last zg, read by zd.
    PivotZone PivotZones[kPivotZoneCapacity];
    int32_t PivotZoneCount = 0;

    // What the stages use within one call only.
    StructureScratch Scratch;

    // The marked bars of the series in bar order, as the last bi or segment
    // pass left them, for the stages after it that look for turning points
    // (see ListedMarksHold). MarkedBarsStage is the stage they were listed
    // in: every other stage that writes marks leaves the engine in another
    // stage, so the list holds while the engine stays in that one.
    int32_t MarkedBars[kWorkBarCapacity];
    int32_t MarkedBarCount = 0;
    int32_t MarkedBarsSeries = 0;  // the WorkBarCount they were listed for
    StructureStage MarkedBarsStage = StructureStage::kEmpty;  // Empty: none listed
};

// Moves the engine's stage on as the stage's row of kStructureTransitions
// says; a stage calls it once it has served the call.
inline void AdvanceStage(StructureEngine& engine, const StageTransition& row) {
    engine.Stage = StageAfter(engine.Stage, row);
}

// The macds -> macdsnum hand-off. macds leaves each bar's area ratio in the
// bar's High, where macdsnum reads it; until the next kxian or fenxing,
// every other stage reads the ratios as the highs, as the host expects.
inline void StoreAreaRatio(StructureEngine& engine, int32_t k, float ratio) { engine.WorkBars[k].High = ratio; }
inline float AreaRatio(const StructureEngine& engine, int32_t k) { return engine.WorkBars[k].High; }

// Copies the record's highs and lows into WorkBars, clears every mark and
// merges contained neighbours. The caller has checked that the record holds
// 0..kWorkBarCapacity bars.
void LoadWorkBars(StructureEngine& engine, const HostCallRecord& record);

// Marks an empty series, for a record the engine cannot hold: the stages
// after it then write nothing.
void ClearWorkBars(StructureEngine& engine);

// Marks top (1) and bottom (-1) fractals on bars 1..N-2 of the merged bars
// and lists the marked bars in the scratch. The plain form walks the runs of
// equal values around every bar; ScanFractals leaves the same marks with one
// pass from each side.
void ScanFractals(StructureEngine& engine);
void ScanFractalsPlain(StructureEngine& engine);

// The plain scan's marks of bars first..n-2 of bars 0..n-1 (first at least
// 1), for a caller that holds the plain scan's marks of the bars before
// first and knows that the scan does not end before it; the marks are not
// listed.
void ScanFractalsPlainFrom(WorkBar* bars, int32_t n, int32_t first);

// Clean-up passes shared by kxian and bi.
void ResolveRepeatedMarks(StructureEngine& engine, int32_t first, int32_t last);
void CheckFractalSeparation(StructureEngine& engine);

// The plain forms of kxian's and bi's passes after the fractal scan, every
// search walking bar by bar: the mark of each merged run kept on the first
// bar whose own host price is the run's extreme; of two marks of one kind
// with no mark between them in first..last-1 (partners up to last), the
// more extreme one kept, the earlier on a tie; the separation check. The
// stages' fast forms leave the same marks.
void KeepMarksOnExtremeBarsPlain(StructureEngine& engine, const HostBar* host);
void ResolveRepeatedMarksPlain(WorkBar* bars, int32_t first, int32_t last);
void CheckFractalSeparationPlain(StructureEngine& engine);

// bi's passes on the engine's marks, every search walking bar by bar from
// the start of the stroke: host holds the record's bars, host_count of them
// (gaps are read only between bars both among them).
void StrokePassesPlain(StructureEngine& engine, const HostBar* host, int32_t host_count);

// The exports' stages. kxian and fenxing load the record's series; the
// others work on what the stages before them left in the engine.
// A call a stage cannot serve notes why in `refusal`.
int32_t KxianStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);

// KxianStage in its parts, for its resumed form: whether the record can be
// held (else the refusal noted and the engine emptied); the engine's period,
// threshold and gap rule set, with the end bars unmarked, once the merged
// bars are loaded; and, once the fractal scan has marked them and listed
// its marks, the clean-up passes and the result (returns kxian's status).
bool KxianRecordHeld(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
void SetUpKxian(StructureEngine& engine, const HostCallRecord& record);
int32_t FinishKxian(StructureEngine& engine, const HostCallRecord& record);
int32_t FenxingStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t BiStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t DuanStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t Duan2Stage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t ZgStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t ZdStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t MacdsStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t MacdsnumStage(const StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t TongjiStage(const StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);
int32_t Buy2_2Stage(const StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record);

// tongji's result over bars 0..n-1: each run of the signal tied to its
// turning point. The plain form searches the marks bar by bar from every
// run; the fast form resumes each search where the last one stopped.
void WriteTurningPointsPlain(const WorkBar* bars, const float* signal, float* result, int32_t n);
void WriteTurningPoints(const WorkBar* bars, const float* signal, float* result, int32_t n);

// Whether buy2_2 signals at bar i (line: its reference line), its turning
// points searched bar by bar from i; Buy2_2Stage finds the same ones for
// its judged bars with look-ups that move only forward.
bool IsSecondClassBuyPlain(const WorkBar* bars, const HostBar* host, const float* line, int32_t i);

// fenxing's newest bottom among merged bars 0..n-1 (the candidates N - 15
// to N - 2, none before bar 5): true and the value to write when there is
// one. The plain form walks the neighbours of every candidate; the fast form
// walks a flat stretch once and finds the same bottom.
bool NewestBottomPlain(const WorkBar* bars, int32_t n, float& value);
bool NewestBottom(const WorkBar* bars, int32_t n, float& value);

// macds's run starts over bars 0..n-1: the first bar from each segment end
// whose MACD value has the sign of the move the end starts. The plain form
// walks from every end; MarkRunStarts gives the same marks walking each bar
// once.
void MarkRunStartsPlain(StructureEngine& engine, const float* macd, int32_t n);
void MarkRunStarts(StructureEngine& engine, const float* macd, int32_t n);

// macdsnum's whole percent of an area ratio, truncated toward zero: the
// plain form in extended precision, and the fast form through a double and
// SSE, equal bit for bit.
float WholePercentPlain(float ratio);
float WholePercent(float ratio);

// Notes why a stage that works on the engine's series has none to work on.
void RefuseEmptyEngine(const StructureEngine& engine, RefusalNote& refusal);

}  // namespace tarvel
