// The resumed forms of structure stages, for a replay that calls a stage on
// every prefix of one series (bars 0..m-1 for m = 1, 2, ...): each call takes
// the next longer prefix and carries over what the call before worked out,
// instead of starting from fresh state. Each gives what its stage gives on
// a fresh state, bit for bit, and says from which bar its result may differ
// from the call before.
#pragma once

#include <cstdint>

#include "platform/refusal.h"
#include "structure/pass_log.h"
#include "structure/structure_engine.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// The containment merge of a prefix, carried on as bars come in. The
// resumed form of MergeContainedRunsPlain: that merge is one pass over the
// pairs from the first directional one on, each pair reading only bars up
// to its second, so its state after the pair (m-3, m-2) is the same on
// bars 0..m-2 and on bars 0..m-1; the new pair (m-2, m-1) goes on from
// there. Until a directional pair appears the merge starts at the last
// pair of each prefix, on the host's own prices.
struct ResumedMerge {
    WorkBar Bars[kWorkBarCapacity];  // the merged prefix (marks unused)
    int32_t Count = 0;               // bars in it
    int32_t MergeStart = -1;         // the first directional pair's first bar; -1 while none
    int32_t RunLength = 1;           // bars of the run that ends at the newest bar
};

// Bars 0..record.BarCount-1 merged, carried on from the last call when the
// record is one bar longer (its other bars the same), else merged afresh
// (BarCount at most kWorkBarCapacity). Returns the first bar whose merged
// prices may differ from the last call's.
int32_t MergeNextPrefix(ResumedMerge& merge, const HostCallRecord& record);

// fenxing on the next prefix, the resumed form of FenxingStage: the merged
// bars carried on by MergeNextPrefix, then the same newest-bottom search on
// them. Result holds what the last call wrote, one bar longer (a zero at
// the end); bars from *first_changed on are written as FenxingStage writes
// them into a buffer of zeros.
struct ResumedFenxing {
    ResumedMerge merge;
    int32_t Written = -1;  // the bar of the last value written, -1 for none
};
int32_t FenxingNextPrefix(ResumedFenxing& stage, RefusalNote& refusal, const HostCallRecord* record,
                          int32_t* first_changed);

// kxian on the next prefix, the resumed form of KxianStage: the merged
// bars carried on by MergeNextPrefix, and the fractal scan's marks carried
// on from one prefix to the next up to a bar whose test reads no bar the
// new one can have changed; the engine is then left as KxianStage leaves
// it (the clean-up passes and the result are KxianStage's own). A bar's
// scan test reads bars up to the first of the third run of equal values
// after its own run, and three bars after its own run; it stands as long
// as those lie before the first merged bar that changed, and before the
// last bar of the shorter prefix (so that no search stops at an end).
// Result holds the last call's result with a zero after it; it is written
// whole, and *first_changed is the first bar whose mark differs.
struct ResumedKxian {
    ResumedMerge merge;                   // the merged bars, each with its scan mark
    uint8_t Own[kWorkBarCapacity];        // kOwnHigh, kOwnLow: the bar's host price is its merged one
    int32_t ScanMarked[kWorkBarCapacity]; // the bars the scan marked, in bar order
    int32_t ScanMarkedCount = 0;
    int16_t Shown[kWorkBarCapacity];      // the marks of the last result
    int32_t ShownCount = 0;
};
int32_t KxianNextPrefix(ResumedKxian& stage, StructureEngine& engine, RefusalNote& refusal,
                        const HostCallRecord* record, int32_t* first_changed);

// bi on the next prefix, the resumed form of BiStage. The stroke pass and
// the separation check are each a run of steps; a step reads the marks and
// bars from the nearest end before its bar up to a furthest bar (noted in
// its log), and clears marks only among those. While every bar a step reads
// is as it was, the step does what it did on the prefix before: by
// induction, so does every step before the first one that read a bar from
// the first changed one on, and the pass is taken up again at that step,
// its marks those of the engine with the clearings of the steps before it.
// A changed bar is one whose merged prices or mark (as bi finds them in the
// engine) differ from the call before, or the last bar of that call (it
// ended every search that met no mark). The separation check's changed
// bars start at the first one the stroke pass's marks may differ at: the
// first changed bar, or the lowest bar a step taken up again cleared, on
// either prefix. The result from the first bar its marks may differ at is
// written as BiStage writes it into a buffer of zeros, the bars before it
// left as they were; the engine is left as BiStage leaves it. A record
// that is not the next prefix (or whose engine changed period) is served
// afresh, every step taken.
struct ResumedBi {
    WorkBar Seen[kWorkBarCapacity];  // the engine's bars as the last call found them
    int32_t SeenCount = -1;          // -1: nothing carried over
    uint8_t SeenPeriod = 0;
    float SeenThreshold = 0.0f;
    PassLog strokes;                 // the last call's steps of the stroke pass
    PassLog separation;              // and of the separation check
    int32_t LastMarkCleared = -1;    // the bar whose mark the last call's confirmation cleared
};
int32_t BiNextPrefix(ResumedBi& stage, StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record,
                     int32_t* first_changed);

}  // namespace tarvel
