/*
 * Converts between wall-clock readings and UTC seconds for a fixed offset, the zone of the
 * process, or a caller's offset function. Parse and the two factories build the zone; the
 * conversions then branch on its kind. Calendar work is 64-bit arithmetic on days from 1970, and
 * the 32-bit limit is applied only in LocalToUtc. System zones hold no rules of their own: they go
 * by the process-wide TZ setting, so the name parsed last governs them all.
 */
#include "time_zone.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <ctime>

#include "bars_error.h"

namespace tarvel::tool {

// Counts years from March, so that a leap day is the last day of its year, in eras of 400 years or
// 146097 days. 1970-01-01 becomes year 1969, era 4, year 369 of the era, day 306 of the year:
// 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the time of day split off first.
CivilTime CivilFromSeconds(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Before 1970 the remainder is negative and borrows a day: -1 becomes day -1 and second 86399,
    // which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460 of an era is a 29 February: (1460 -
    // 1) / 365 gives year 3, where a plain division would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

// The month must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

namespace {

bool AllDigits(const std::string& s, size_t pos, size_t len) {
    if (pos + len > s.size()) return false;
    for (size_t k = pos; k < pos + len; ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    return true;
}

// Callers check with AllDigits first; without a leading digit the result would be 0, the same as a
// real zero.
int Digits(const std::string& s, size_t pos, size_t len) {
    int v = 0;
    std::from_chars(s.data() + pos, s.data() + pos + len, v);
    return v;
}

// "+08:00", "+0800", "+08", "+8", "-05:30"; minutes east of UTC.
std::optional<int32_t> ParseOffset(const std::string& text) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    const int sign = text[0] == '-' ? -1 : 1;
    const std::string body = text.substr(1);
    int hours = 0, minutes = 0;
    if (AllDigits(body, 0, body.size()) && (body.size() == 1 || body.size() == 2)) {
        hours = Digits(body, 0, body.size());
    } else if (body.size() == 4 && AllDigits(body, 0, 4)) {
        hours = Digits(body, 0, 2);
        minutes = Digits(body, 2, 2);
    } else if (body.size() == 5 && AllDigits(body, 0, 2) && body[2] == ':' && AllDigits(body, 3, 2)) {
        hours = Digits(body, 0, 2);
        minutes = Digits(body, 3, 2);
    } else {
        return std::nullopt;
    }
    // The limits apply to the size before the sign, and the sign then covers hours and minutes
    // alike: -05:30 is -330, not -270.
    if (hours > 14 || minutes > 59) return std::nullopt;
    return sign * (hours * 60 + minutes);
}

// The name must stay below the zone directory and be a regular file, because region names such as
// Asia are directories there. The check matters because tzset reports no error for an unknown
// name.
bool ZoneFileExists(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) return false;
    const char* dir = std::getenv("TZDIR");
    const std::string base = dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
    struct stat info {};
    return ::stat((base + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Seconds counted from 1970 on the wall clock of this reading.
int64_t WallSeconds(const CivilTime& t) {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

int64_t WallSecondsOf(const std::tm& tm) {
    CivilTime t{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return WallSeconds(t);
}

// Seconds east of UTC, found by reading the local clock as if it were UTC: at +08:00, second 0
// shows 08:00 and gives 28800.
int64_t SystemOffsetAt(int64_t utc) {
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    localtime_r(&t, &tm);
    return WallSecondsOf(tm) - utc;
}

// The local reading to UTC in a zone with changing offsets. mktime looks
// the zone up again at every call (a file status per bar), so the offsets
// in force half a day before and after are taken, and the earliest UTC time
// that shows this reading wins (the first of a reading that occurs twice).
// A reading that no UTC time shows (clocks put forward over it) is empty:
// guessing an hour would misplace the bar silently.
template <typename OffsetAt>
std::optional<int64_t> ZoneLocalToUtc(const CivilTime& local, OffsetAt offset_at) {
    const int64_t wall = WallSeconds(local);
    bool found = false;
    int64_t best = 0;
    // The wall reading stands in for UTC here, so a probe only suggests an offset; the test below
    // decides.
    for (int64_t probe : {wall - 43200, wall + 43200}) {
        const int64_t utc = wall - offset_at(probe);
        // An offset counts only if it is in force at the time it leads to. If clocks go from +1 h
        // to +2 h at 01:00 UTC, 02:30 gives 01:30 and 00:30 UTC, where the other offset holds, so
        // both fail. Going back from +2 h to +1 h, both pass and 00:30 wins.
        if (offset_at(utc) == wall - utc && (!found || utc < best)) {
            best = utc;
            found = true;
        }
    }
    if (found) return best;
    return std::nullopt;
}

}  // namespace

TimeZone TimeZone::Fixed(int32_t offset_minutes) {
    TimeZone zone;
    zone.kind_ = Kind::kFixed;
    zone.offset_minutes_ = offset_minutes;
    if (offset_minutes == 0) {
        zone.name_ = "UTC";
    } else {
        // The sign is written separately, so the division works on the size: -330 gives 5 and 30,
        // hence "-05:30".
        const int32_t a = offset_minutes < 0 ? -offset_minutes : offset_minutes;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', a / 60, a % 60);
        zone.name_ = buf;
    }
    return zone;
}

TimeZone TimeZone::WithOffsets(const std::string& name, std::function<int64_t(int64_t)> offset_at,
                               int32_t bias_minutes) {
    TimeZone zone;
    zone.kind_ = Kind::kCallback;
    zone.name_ = name;
    // Bias counts minutes west and this field minutes east. For this kind only Bias reads it;
    // conversions ask the callback.
    zone.offset_minutes_ = -bias_minutes;
    zone.offset_at_ = std::make_shared<std::function<int64_t(int64_t)>>(std::move(offset_at));
    return zone;
}

// Accepts the texts Parse settles without a zone file, but leaves TZ alone. The two must change
// together.
bool TimeZone::IsFixedOrLocal(const std::string& text) {
    std::string lower;
    for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "utc" || lower == "z" || lower == "gmt" || lower == "local") return true;
    if (ParseOffset(text)) return true;
    return (lower.rfind("utc", 0) == 0 || lower.rfind("gmt", 0) == 0) && text.size() > 3 &&
           ParseOffset(text.substr(3));
}

// Fixed forms are tried first, so only a zone name reaches the file check and changes TZ. An
// unknown name throws InputError, with option at the head of the message.
TimeZone TimeZone::Parse(const std::string& text, const std::string& option) {
    std::string lower;
    for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "utc" || lower == "z" || lower == "gmt") return Fixed(0);
    if (auto offset = ParseOffset(text)) return Fixed(*offset);
    // "UTC+8" means 480 minutes east, the opposite of the sign in a POSIX TZ string. If no valid
    // offset follows, the text is still tried as a zone name.
    if ((lower.rfind("utc", 0) == 0 || lower.rfind("gmt", 0) == 0) && text.size() > 3) {
        if (auto offset = ParseOffset(text.substr(3))) return Fixed(*offset);
    }
    // "local" keeps TZ as it stands. Both paths end in tzset, because localtime_r need not load
    // the zone itself and Bias reads the timezone variable that tzset sets.
    TimeZone zone;
    zone.kind_ = Kind::kSystem;
    if (lower == "local") {
        zone.name_ = "local";
    } else {
        if (!ZoneFileExists(text))
            throw InputError(option + ": unknown time zone '" + text +
                             "' (expected UTC, an offset such as +08:00, local, or an IANA name such as "
                             "Asia/Shanghai)");
        ::setenv("TZ", text.c_str(), 1);
        zone.name_ = text;
    }
    ::tzset();
    return zone;
}

// Empty when a changing zone never shows the reading; a fixed offset always has an answer.
std::optional<int64_t> TimeZone::LocalToUtc64(const CivilTime& local) const {
    switch (kind_) {
        case Kind::kFixed: return WallSeconds(local) - static_cast<int64_t>(offset_minutes_) * 60;
        case Kind::kSystem: return ZoneLocalToUtc(local, SystemOffsetAt);
        case Kind::kCallback: return ZoneLocalToUtc(local, *offset_at_);
    }
    return std::nullopt;
}

// Also empty outside 32 bits, whose last second is 2038-01-19 03:14:07 UTC, rather than wrapping
// to a wrong date.
std::optional<int32_t> TimeZone::LocalToUtc(const CivilTime& local) const {
    const std::optional<int64_t> utc = LocalToUtc64(local);
    if (!utc || *utc < INT32_MIN || *utc > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*utc);
}

// Needs no empty result, unlike the other direction: each UTC time has exactly one local reading.
CivilTime TimeZone::UtcToLocal(int64_t utc) const {
    if (kind_ == Kind::kFixed) return CivilFromSeconds(utc + static_cast<int64_t>(offset_minutes_) * 60);
    if (kind_ == Kind::kCallback) return CivilFromSeconds(utc + (*offset_at_)(utc));
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    localtime_r(&t, &tm);
    CivilTime c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    return c;
}

// Minutes west of UTC, so +08:00 gives -480. For a system zone, daylight saving time is not
// counted.
int32_t TimeZone::Bias() const {
    if (kind_ != Kind::kSystem) return -offset_minutes_;
    // timezone is seconds west of UTC for standard time: the sign of Bias.
    return static_cast<int32_t>(timezone / 60);
}

}  // namespace tarvel::tool
