// Time zones for reading local date-times and labelling chart axes. Bar
// times are UTC seconds; a CSV date or date-time is a local clock reading
// in the zone the user names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvel::tool {

struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
// The date and clock reading of seconds counted from 1970-01-01 00:00.
CivilTime CivilFromSeconds(int64_t seconds);
// Days in a month of the proleptic Gregorian calendar.
int DaysInMonth(int year, int month);

class TimeZone {
public:
    // "UTC" (or "Z"), a fixed offset "+08:00", "-0530", "+8", "local" (the
    // machine's zone) or an IANA name such as "Asia/Shanghai" (looked up in
    // the system's zoneinfo folder). Naming an IANA zone sets TZ for this
    // process: parse the zone before starting threads. Throws InputError
    // whose message starts with `option`.
    static TimeZone Parse(const std::string& text, const std::string& option = "tarvel: --tz");
    static TimeZone Fixed(int32_t offset_minutes);
    // A zone whose rules someone else knows (Python's zoneinfo): offset_at
    // gives the seconds east of UTC in force at a UTC time; bias_minutes is
    // its standard-time bias. Used from one thread at a time.
    static TimeZone WithOffsets(const std::string& name, std::function<int64_t(int64_t)> offset_at,
                                int32_t bias_minutes);
    // Whether Parse reads this text without a zone database: UTC, offsets
    // and local.
    static bool IsFixedOrLocal(const std::string& text);

    // UTC seconds of a local clock reading; empty when it lies outside the
    // host's 32-bit time range.
    std::optional<int32_t> LocalToUtc(const CivilTime& local) const;
    // The earliest UTC time whose clock reading this is; empty when the
    // reading does not exist in the zone (clocks put forward over it).
    std::optional<int64_t> LocalToUtc64(const CivilTime& local) const;
    // The local clock reading of UTC seconds.
    CivilTime UtcToLocal(int64_t utc) const;
    // The standard-time bias the library converts with, minutes, UTC =
    // local + bias. Daylight saving is never applied, as in the library.
    int32_t Bias() const;
    // Minutes east of UTC when the zone is one fixed offset (UTC, "+08:00"),
    // so that a caller can convert by arithmetic alone; empty otherwise.
    std::optional<int32_t> FixedOffsetMinutes() const {
        return kind_ == Kind::kFixed ? std::optional<int32_t>(offset_minutes_) : std::nullopt;
    }
    const std::string& Name() const { return name_; }

private:
    enum class Kind { kFixed, kSystem, kCallback };
    Kind kind_ = Kind::kFixed;
    int32_t offset_minutes_ = 0;  // east of UTC, kFixed only; the bias's negation for kCallback
    std::shared_ptr<std::function<int64_t(int64_t)>> offset_at_;  // kCallback only
    std::string name_ = "UTC";
};

}  // namespace tarvel::tool
