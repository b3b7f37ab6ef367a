// zg and zd: the upper and lower edges of the pivot zones, the price bands in
// which three consecutive strokes (or segments) overlap.
#include "structure/pivot_zones.h"

#include <algorithm>
#include <cstring>

#include "platform/plain_forms.h"
#include "structure/mark_search.h"
#include "structure/stage_bounds.h"

namespace tarvel {
namespace {

// Appends a turning point at bar k to the section's lists; false once the
// list of its kind is full.
bool TakeTurningPoint(StructureScratch& scratch, int16_t mark, int32_t k) {
    if (mark == 1) {
        if (scratch.SectionTopCount == kSectionListCapacity) return false;
        scratch.SectionTops[scratch.SectionTopCount++] = k;
    } else if (mark == -1) {
        if (scratch.SectionBottomCount == kSectionListCapacity) return false;
        scratch.SectionBottoms[scratch.SectionBottomCount++] = k;
    }
    return true;
}

// Lists the tops and bottoms of bars first..last. A section with more of
// either than the lists hold is cut at the first turning point that does not
// fit, so that both lists cover the section up to the same bar and the
// pairing of tops with bottoms stays in step. Where the engine lists its
// marked bars, only those are looked at; `place` is then the place in the
// list to search from, moved on past the section's last bar.
void CollectTurningPoints(StructureEngine& engine, int32_t first, int32_t last, bool listed, int32_t& place) {
    StructureScratch& scratch = engine.Scratch;
    scratch.SectionTopCount = 0;
    scratch.SectionBottomCount = 0;
    if (listed) {
        const int32_t* marked = engine.MarkedBars;
        const int32_t count = engine.MarkedBarCount;
        while (place < count && marked[place] < first) ++place;
        for (; place < count && marked[place] <= last; ++place) {
            const int32_t k = marked[place];
            if (!TakeTurningPoint(scratch, engine.WorkBars[k].Mark, k)) return;
        }
        return;
    }
    for (int32_t k = first; k <= last; ++k)
        if (!TakeTurningPoint(scratch, engine.WorkBars[k].Mark, k)) return;
}

// The first bar from k on, below last, whose signal is not 0 (last when
// none is), signal by signal.
int32_t NextSignalBarPlain(const float* p, int32_t k, int32_t last) {
    while (p[k] == 0.0f && k < last) ++k;
    return k;
}

// The fast form of NextSignalBarPlain, the same bar: four signals at a
// time, as a float is 0 or -0 exactly when its bits shifted left by one are
// all zero.
int32_t NextSignalBar(const float* p, int32_t k, int32_t last) {
    while (k + 4 <= last) {
        uint32_t bits[4];
        std::memcpy(bits, p + k, sizeof bits);
        if (((bits[0] | bits[1] | bits[2] | bits[3]) << 1) != 0) break;
        k += 4;
    }
    while (p[k] == 0.0f && k < last) ++k;
    return k;
}

// Pairs the section's turning points into windows of three strokes. Kind 1
// draws a zone from bottom k to top k + 1, kind -1 from top k to bottom
// k + 1. Returns false once the zone list is full: a new zone only opens
// after the previous one has closed, so the zones already built are final
// and building stops there.
bool PairSection(StructureEngine& engine, int kind) {
    const int32_t tops = engine.Scratch.SectionTopCount;
    const int32_t bottoms = engine.Scratch.SectionBottomCount;
    if ((kind == 1 ? bottoms : tops) < 2) return true;
    const int32_t windows = tops < bottoms ? tops : bottoms;
    const WorkBar* bars = engine.WorkBars;
    bool open = false;
    for (int32_t k = 0; k < windows; ++k) {
        const int32_t tk = engine.Scratch.SectionTops[k];
        const int32_t bk = engine.Scratch.SectionBottoms[k];
        if (open) {
            PivotZone& zone = engine.PivotZones[engine.PivotZoneCount - 1];
            // Touching an edge counts as inside.
            const bool left = bars[bk].Low > zone.ZG || bars[tk].High < zone.ZD;
            if (!left) {
                zone.EndBar = kind == 1 ? tk : bk;
                continue;
            }
            open = false;
        }
        if (k + 1 >= tops || k + 1 >= bottoms) continue;  // the last window opens nothing
        const int32_t tn = engine.Scratch.SectionTops[k + 1];
        const int32_t bn = engine.Scratch.SectionBottoms[k + 1];
        const bool overlaps = kind == 1 ? bars[bk].Low <= bars[tn].High : bars[tk].High >= bars[bn].Low;
        if (!overlaps) continue;
        if (engine.PivotZoneCount == kPivotZoneCapacity) return false;
        PivotZone& zone = engine.PivotZones[engine.PivotZoneCount++];
        zone.StartBar = kind == 1 ? bk : tk;
        zone.EndBar = kind == 1 ? tn : bn;
        // The edges need not be in order: three strokes that do not really
        // overlap still open a zone.
        zone.ZG = bars[tn].High < bars[tk].High ? bars[tn].High : bars[tk].High;
        zone.ZD = bars[bn].Low > bars[bk].Low ? bars[bn].Low : bars[bk].Low;
        open = true;
    }
    return true;
}

// The first bar at or after k that no zone has painted yet (n for none),
// halving the path of links on the way.
int32_t FirstUnpainted(int32_t* link, int32_t k) {
    while (link[k] != k) {
        link[k] = link[link[k]];
        k = link[k];
    }
    return k;
}

// Whether the bars the zones span (within 0..n-1) come zone after zone in
// build order, no bar in two of them: the usual case, where each zone opens
// after the one before has closed.
bool ZonesAreApart(const PivotZone* zones, int32_t count, int32_t n) {
    int32_t painted_to = -1;  // the last bar an earlier zone spans
    for (int32_t z = 0; z < count; ++z) {
        const int32_t from = zones[z].StartBar < 0 ? 0 : zones[z].StartBar;
        const int32_t to = zones[z].EndBar < n - 1 ? zones[z].EndBar : n - 1;
        if (from > to) continue;
        if (from <= painted_to) return false;
        painted_to = to;
    }
    return true;
}

}  // namespace

// Writes one edge of every zone over the bars it spans, 0 elsewhere; where
// zones overlap, the later one wins: zeros, then every zone painted in
// build order.
void DrawZonesPlain(const StructureEngine& engine, float* result, int32_t n, float PivotZone::*edge) {
    const int32_t count = ListCount(engine.PivotZoneCount, kPivotZoneCapacity);
    std::fill(result, result + n, 0.0f);
    for (int32_t z = 0; z < count; ++z) {
        const PivotZone& zone = engine.PivotZones[z];
        for (int32_t k = zone.StartBar < 0 ? 0 : zone.StartBar; k <= zone.EndBar && k < n; ++k)
            result[k] = zone.*edge;
    }
}

// The fast form of DrawZonesPlain, the same values: the zones are drawn
// latest first and each bar is painted once, by the first zone that reaches
// it, so the cost does not grow with the overlap of wide zones.
void DrawZones(StructureEngine& engine, float* result, int32_t n, float PivotZone::*edge) {
    const int32_t count = ListCount(engine.PivotZoneCount, kPivotZoneCapacity);
    if (ZonesAreApart(engine.PivotZones, count, n)) {
        // No bar lies in two zones, so the order of painting does not matter.
        std::fill(result, result + n, 0.0f);
        for (int32_t z = 0; z < count; ++z) {
            const PivotZone& zone = engine.PivotZones[z];
            const int32_t from = zone.StartBar < 0 ? 0 : zone.StartBar;
            const int32_t to = zone.EndBar < n - 1 ? zone.EndBar : n - 1;
            for (int32_t k = from; k <= to; ++k) result[k] = zone.*edge;
        }
        return;
    }
    int32_t* link = engine.Scratch.UnpaintedFrom;
    for (int32_t k = 0; k <= n; ++k) link[k] = k;
    for (int32_t z = count - 1; z >= 0; --z) {
        const PivotZone& zone = engine.PivotZones[z];
        const int32_t from = zone.StartBar < 0 ? 0 : zone.StartBar;
        const int32_t to = zone.EndBar < n - 1 ? zone.EndBar : n - 1;
        if (from > to) continue;
        for (int32_t k = FirstUnpainted(link, from); k <= to; k = FirstUnpainted(link, k + 1)) {
            result[k] = zone.*edge;
            link[k] = k + 1;
        }
    }
    // A painted bar links past itself; the others stay at 0.
    for (int32_t k = 0; k < n; ++k)
        if (link[k] == k) result[k] = 0.0f;
}

namespace {

// Whether a section of zones starts anywhere in p[0..last].
bool HasSectionStart(const float* p, int32_t last) {
    for (int32_t k = 0; k <= last; ++k)
        if (p[k] == 1.0f || p[k] == -1.0f) return true;
    return false;
}

// Draws with the form the build runs.
void DrawEdge(StructureEngine& engine, float* result, int32_t n, float PivotZone::*edge) {
    if (kPlainForms)
        DrawZonesPlain(engine, result, n, edge);
    else
        DrawZones(engine, result, n, edge);
}

}  // namespace

void BuildPivotZonesPlain(StructureEngine& engine, const float* p, int32_t first, int32_t last) {
    engine.PivotZoneCount = 0;
    if (last < first) return;
    int32_t place = 0;
    int32_t s = NextSignalBarPlain(p, first, last);
    while (p[s] != 0.0f && s < last) {
        const int32_t e = NextSignalBarPlain(p, s + 1, last);
        if (p[s] == 1.0f || p[s] == -1.0f) {
            CollectTurningPoints(engine, s + 1, e - 1, false, place);
            if (!PairSection(engine, p[s] == 1.0f ? 1 : -1)) return;
        }
        s = e;
    }
}

// The fast form of BuildPivotZonesPlain, the same zones: the signal bars
// found four at a time, and the turning points through the engine's list of
// its marked bars where it holds.
void BuildPivotZones(StructureEngine& engine, const float* p, int32_t first, int32_t last) {
    if constexpr (kPlainForms) return BuildPivotZonesPlain(engine, p, first, last);
    engine.PivotZoneCount = 0;
    if (last < first) return;
    const bool listed = ListedMarksHold(engine);
    int32_t place = 0;
    int32_t s = NextSignalBar(p, first, last);
    while (p[s] != 0.0f && s < last) {
        // The section runs to the next signal bar; the signal bars themselves
        // are no turning points.
        const int32_t e = NextSignalBar(p, s + 1, last);
        if (p[s] == 1.0f || p[s] == -1.0f) {
            CollectTurningPoints(engine, s + 1, e - 1, listed, place);
            if (!PairSection(engine, p[s] == 1.0f ? 1 : -1)) return;
        }
        s = e;
    }
}

int32_t ZgStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    // Whatever happens below, zd never draws the zones of an earlier call.
    engine.PivotZoneCount = 0;
    if (!NoteStageRecord(record, refusal, kStageReadsParam1)) return 0;
    const int32_t n = StageBarCount(engine, record);
    if (n == 0) {
        RefuseEmptyEngine(engine, refusal);
        return 0;
    }
    // The last section ends two bars before the end of the series.
    BuildPivotZones(engine, record->Param1, 0, n - 2);
    DrawEdge(engine, record->Result, n, &PivotZone::ZG);
    if (engine.PivotZoneCount == 0 && !HasSectionStart(record->Param1, n - 2))
        Refuse(refusal, "Param1 holds no section start (1 or -1) before the last two bars: mark where each "
                        "section of zones begins");
    return 0;
}

int32_t ZdStage(StructureEngine& engine, RefusalNote& refusal, const HostCallRecord* record) {
    if (!NoteStageRecord(record, refusal, kStageReadsResultOnly)) return 0;
    if (StageBarCount(engine, record) == 0) RefuseEmptyEngine(engine, refusal);
    DrawEdge(engine, record->Result, StageBarCount(engine, record), &PivotZone::ZD);
    return 0;
}

}  // namespace tarvel
