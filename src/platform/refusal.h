// Why the last call could not be served: one line of English, written at
// the place that refuses, without allocating. The host sees only the
// status; the command-line tool and the Python package show the line.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "tarvel/tarvel.h"

namespace tarvel {

// The status of every call an export refuses (one that has a refusal status
// at all): nothing was written, and the note below says why.
inline constexpr int32_t kRefusedStatus = TARVEL_REFUSED;

// Long enough for a reason that names a data file path.
inline constexpr uint32_t kRefusalCapacity = 768;

struct RefusalNote {
    char text[kRefusalCapacity] = {};
    uint32_t length = 0;
};

inline void ClearRefusal(RefusalNote& note) {
    note.length = 0;
    note.text[0] = '\0';
}

inline std::string_view RefusalText(const RefusalNote& note) { return {note.text, note.length}; }

namespace refusal_detail {

inline void Append(RefusalNote& note, std::string_view part) {
    for (char c : part) {
        if (note.length + 1 >= kRefusalCapacity) break;
        note.text[note.length++] = c;
    }
    note.text[note.length] = '\0';
}

template <typename Number, std::enable_if_t<std::is_integral_v<Number> || std::is_enum_v<Number>, int> = 0>
void Append(RefusalNote& note, Number number) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(number));
    if (error == std::errc()) Append(note, std::string_view(digits, static_cast<size_t>(end - digits)));
}

}  // namespace refusal_detail

// Replaces the note with the parts: texts and whole numbers, in order.
template <typename... Parts>
void Refuse(RefusalNote& note, const Parts&... parts) {
    ClearRefusal(note);
    (refusal_detail::Append(note, parts), ...);
}

// The usual checks of a record whose bars and result buffer hold BarCount
// elements: true when they do, otherwise false with the reason noted.
inline bool NoteBarsAndResult(const HostCallRecord* record, RefusalNote& note) {
    if (record == nullptr) {
        Refuse(note, "no call record (a null pointer)");
        return false;
    }
    if (record->BarCount < 0) {
        Refuse(note, "BarCount is ", record->BarCount, ": pass the number of bars, 0 or more");
        return false;
    }
    if (record->BarCount > 0 && record->Bars == nullptr) {
        Refuse(note, "Bars is null while BarCount is ", record->BarCount, ": pass the bars");
        return false;
    }
    if (record->BarCount > 0 && record->Result == nullptr) {
        Refuse(note, "Result is null while BarCount is ", record->BarCount,
               ": pass a result buffer of BarCount floats");
        return false;
    }
    return true;
}

// Notes that a parameter array the export reads is missing.
inline void RefuseMissingParameter(RefusalNote& note, std::string_view field, std::string_view carries) {
    Refuse(note, field, " is null: pass ", carries);
}

}  // namespace tarvel
