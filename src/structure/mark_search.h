// The marked bars as a list, shared by the stroke and segment stages and the
// stages after them that look for turning points.
#pragma once

#include <cstdint>

#include "structure/structure_engine.h"

namespace tarvel {

// The marked bars of 0..n-1 as a list in bar order, for passes that only
// ever clear marks (bi's stroke pass, the separation check). A cleared bar
// keeps the links it had: a pass that asks for a bar's neighbours right
// after clearing it, before any other mark goes, finds them in one step,
// however long the stretch the earlier removals have left unmarked.
class ListedMarks {
public:
    // Lists the marked bars of 0..n-1 (n at most the engine's capacity).
    ListedMarks(StructureEngine& engine, int32_t n) : ListedMarks(engine) {
        // The marked bars first packed in order, without a branch (most bars
        // carry no mark), into prev_; then linked from the last down. Bar x
        // of packed place t lies at or after t, so the links written at x
        // never overwrite a place still to be read.
        int32_t* packed = prev_;
        int32_t* out = packed;
        int32_t x = 0;
        for (; x + 2 <= n; x += 2) {
            *out = x;
            out += bars_[x].Mark != 0;
            *out = x + 1;
            out += bars_[x + 1].Mark != 0;
        }
        if (x < n) {
            *out = x;
            out += bars_[x].Mark != 0;
        }
        const int32_t count = static_cast<int32_t>(out - packed);
        if (count == 0) return;
        tail_ = packed[count - 1];
        int32_t after = -1;
        for (int32_t t = count - 1; t >= 0; --t) {
            const int32_t x = packed[t];
            next_[x] = after;
            prev_[x] = t > 0 ? packed[t - 1] : -1;
            after = x;
        }
        head_ = after;
    }
    // An empty list, to be filled by Append.
    explicit ListedMarks(StructureEngine& engine)
        : bars_(engine.WorkBars), prev_(engine.Scratch.MarkPrev), next_(engine.Scratch.MarkNext) {}

    // x is marked and after every bar listed so far.
    void Append(int32_t x) {
        prev_[x] = tail_;
        next_[x] = -1;
        if (tail_ >= 0) next_[tail_] = x;
        else head_ = x;
        tail_ = x;
    }

    // The first and the last marked bar, -1 for none.
    int32_t Head() const { return head_; }
    int32_t Tail() const { return tail_; }

    // The first marked bar after x, -1 for none, where x is marked or was
    // cleared at any time before: a cleared bar links to the bar that
    // followed it then, and every bar between was unmarked and stays so
    // (marks are only ever cleared), so the chain of such links passes no
    // marked bar.
    int32_t NextMarkedAfter(int32_t x) const {
        int32_t next = next_[x];
        while (next >= 0 && bars_[next].Mark == 0) next = next_[next];
        return next;
    }

    // For x marked, or cleared just now: the marked bar before it and the
    // one after it, -1 for none.
    int32_t Before(int32_t x) const { return prev_[x]; }
    int32_t Next(int32_t x) const { return next_[x]; }

    // x is a marked bar, or bar 0 standing in for none.
    int32_t FirstFrom(int32_t x, int32_t last) const {
        const int32_t first = bars_[x].Mark != 0 ? x : head_;
        return first < 0 || first > last ? last : first;
    }
    int32_t After(int32_t x, int32_t last) const {
        const int32_t next = next_[x];
        return next < 0 || next > last ? last : next;
    }
    void Clear(int32_t x) {
        if (bars_[x].Mark == 0) return;
        if (prev_[x] >= 0) next_[prev_[x]] = next_[x];
        else head_ = next_[x];
        if (next_[x] >= 0) prev_[next_[x]] = prev_[x];
        else tail_ = prev_[x];
        bars_[x].Mark = 0;
    }

private:
    WorkBar* bars_;
    int32_t* prev_;
    int32_t* next_;
    int32_t head_ = -1;
    int32_t tail_ = -1;
};

// The separation check of kxian and bi on bars 1..n-2 (n at least 3), with
// every marked bar of the engine's series listed.
void CheckSeparationOfListedMarks(StructureEngine& engine, ListedMarks& marks);

// Whether MarkedBars lists every marked bar of the engine's series: the
// engine is still in the stage of the bi or segment pass that listed them.
inline bool ListedMarksHold(const StructureEngine& engine) {
    const StructureStage stage = engine.Stage;
    return (stage == StructureStage::kStrokes || stage == StructureStage::kSegments) &&
           engine.MarkedBarsStage == stage && engine.MarkedBarsSeries == engine.WorkBarCount &&
           engine.MarkedBarCount >= 0 && engine.MarkedBarCount <= kWorkBarCapacity;
}

// Lists the marked bars for the stages after a bi or segment pass; called
// once the pass has moved the engine on to its stage, with every marked bar
// in `marks` (or in MarkedBars already, with `count` of them).
inline void NoteMarkedBars(StructureEngine& engine, int32_t count) {
    const StructureStage stage = engine.Stage;
    const bool listable = stage == StructureStage::kStrokes || stage == StructureStage::kSegments;
    engine.MarkedBarCount = count;
    engine.MarkedBarsSeries = engine.WorkBarCount;
    engine.MarkedBarsStage = listable ? stage : StructureStage::kEmpty;
}

inline void NoteMarkedBars(StructureEngine& engine, const ListedMarks& marks) {
    int32_t count = 0;
    for (int32_t k = marks.Head(); k >= 0; k = marks.Next(k)) engine.MarkedBars[count++] = k;
    NoteMarkedBars(engine, count);
}

}  // namespace tarvel
