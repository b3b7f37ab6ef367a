// The zone of a tz text as every binding takes it: UTC, offsets and local
// here; an IANA name through Python's zoneinfo (offset_at, bias), since
// naming it to the C library would change the zone of the whole process.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "time_zone.h"

namespace tarvel::python {

inline tarvel::tool::TimeZone ZoneFromPython(const std::string& tz,
                                             const std::optional<std::function<int64_t(int64_t)>>& offset_at,
                                             int32_t bias) {
    using tarvel::tool::TimeZone;
    if (TimeZone::IsFixedOrLocal(tz)) return TimeZone::Parse(tz, "tz");
    if (!offset_at) throw pybind11::value_error("tz: " + tz + " needs its offsets");
    return TimeZone::WithOffsets(tz, *offset_at, bias);
}

}  // namespace tarvel::python
