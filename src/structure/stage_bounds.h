// Bounds for the stages that work on the engine's series rather than on the
// record's own bar count (zg, zd, macds, macdsnum, tongji, buy2_2).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/refusal.h"
#include "structure/structure_engine.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// The engine's bar count, never outside its own arrays.
inline int32_t EngineBarCount(const StructureEngine& engine) {
    return std::clamp(engine.WorkBarCount, int32_t{0}, kWorkBarCapacity);
}

// The number of bars such a stage works on: the engine's series, cut to the
// record's own BarCount when the record is shorter (it then runs as though
// the series ended there). 0 for a null record or a count below 1.
inline int32_t StageBarCount(const StructureEngine& engine, const HostCallRecord* record) {
    if (record == nullptr || record->BarCount <= 0) return 0;
    return std::min(EngineBarCount(engine), record->BarCount);
}

// The arrays of the record a stage after kxian reads, beside Result.
inline constexpr uint32_t kStageReadsResultOnly = 0;
inline constexpr uint32_t kStageReadsParam1 = 1u << 0;
inline constexpr uint32_t kStageReadsBars = 1u << 1;

// Whether the record has the arrays such a stage reads (`reads`) and its
// result buffer; otherwise notes which is missing.
inline bool NoteStageRecord(const HostCallRecord* record, RefusalNote& refusal, uint32_t reads) {
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return false;
    }
    if ((reads & kStageReadsBars) != 0 && record->Bars == nullptr) {
        Refuse(refusal, "Bars is null: pass the bars of the series kxian loaded");
        return false;
    }
    if ((reads & kStageReadsParam1) != 0 && record->Param1 == nullptr) {
        RefuseMissingParameter(refusal, "Param1", "one value per bar");
        return false;
    }
    if (record->Result == nullptr) {
        Refuse(refusal, "Result is null: pass a result buffer of BarCount floats");
        return false;
    }
    return true;
}

// Valid entries of a segment-end list, never more than it holds.
inline int32_t ListCount(int32_t count, int32_t capacity) {
    return std::clamp(count, int32_t{0}, capacity);
}

}  // namespace tarvel
