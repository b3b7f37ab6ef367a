// Up-front checks that keep every export inside the arrays the record
// describes.
#pragma once

#include <cstdint>

#include "tarvel/tarvel.h"

namespace tarvel {

// A record whose bars and result buffer can be read and written for
// BarCount elements: non-negative count, and the two arrays present when it
// is above zero.
inline bool HasBarsAndResult(const HostCallRecord* record) {
    if (record == nullptr || record->BarCount < 0) return false;
    return record->BarCount == 0 || (record->Bars != nullptr && record->Result != nullptr);
}

// The number of result elements a stage that works on its own count may
// write for this record: never more than the record's own BarCount.
inline int32_t WritableCount(const HostCallRecord* record, int32_t wanted) {
    if (record == nullptr || record->Result == nullptr || record->BarCount <= 0 || wanted <= 0)
        return 0;
    return wanted < record->BarCount ? wanted : record->BarCount;
}

// The number of host bars a stage that works on the engine's own count may
// read from this record: 0 when the record has no bars to read.
inline int32_t ReadableBarCount(const HostCallRecord& record) {
    return record.Bars != nullptr && record.BarCount > 0 ? record.BarCount : 0;
}

}  // namespace tarvel
