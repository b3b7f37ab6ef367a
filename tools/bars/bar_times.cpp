// The time forms of bars files, and times read with an explicit format.
#include <cctype>
#include <charconv>
#include <climits>
#include <optional>

#include "bars_reader.h"

namespace tarvel::tool {
namespace {

// Turns the time text of a bar into UTC epoch seconds that fit 32 bits. ParseBarTime tries a fixed
// set of forms, while ParseBarTimeWithFormat walks a given format, which CheckTimeFormat must have
// accepted first. Both collect a calendar reading, check its date and clock, and hand it to
// Settle, which applies an explicit offset or else the zone; epoch seconds skip that path. On
// failure they return false, with the reason in why unless it is null, and out is written only on
// success.
bool Digits(std::string_view s, size_t pos, size_t len, int& out) {
    if (pos + len > s.size()) return false;
    // Overwritten even when the read fails: "12x" leaves 12 behind, so a caller must read again or
    // give up.
    out = 0;
    for (size_t k = pos; k < pos + len; ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        out = out * 10 + (s[k] - '0');
    }
    return true;
}

bool AllDigits(std::string_view s) {
    // Without this a lone "-" would pass as epoch seconds, since its minus is cut off before the
    // call.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "+08:00", "+0800", "+08" or Z after a clock reading; minutes east of UTC.
bool ReadSuffixOffset(std::string_view text, int32_t& minutes) {
    if (text == "Z" || text == "z") {
        minutes = 0;
        return true;
    }
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return false;
    int h = 0, m = 0;
    // The length alone picks the form; with hours only, m stays 0.
    if (text.size() == 3) {
        if (!Digits(text, 1, 2, h)) return false;
    } else if (text.size() == 5) {
        if (!Digits(text, 1, 2, h) || !Digits(text, 3, 2, m)) return false;
    } else if (text.size() == 6) {
        if (!Digits(text, 1, 2, h) || text[3] != ':' || !Digits(text, 4, 2, m)) return false;
    } else {
        return false;
    }
    if (h > 14 || m > 59) return false;
    // The sign covers hours and minutes together: -03:30 is -(3 * 60 + 30) = -210.
    minutes = (text[0] == '-' ? -1 : 1) * (h * 60 + m);
    return true;
}

bool ValidDate(const CivilTime& t) {
    // The month is checked first so that DaysInMonth is never asked about month 0 or 13. The year
    // has no limit here; Settle's range check bounds it.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month);
}

// Upper limits suffice because the fields are read from bare digits and cannot be negative. 24:00
// and a leap second of 60 are refused.
bool ValidClock(const CivilTime& t) { return t.hour <= 23 && t.minute <= 59 && t.second <= 59; }

// Returns false in every case, so a caller can give the reason and leave in one statement.
bool Fail(std::string* why, const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// The UTC seconds of a reading, in the zone or at an explicit offset.
bool Settle(const CivilTime& t, std::optional<int32_t> offset, const TimeZone& zone, int32_t& out, std::string* why) {
    std::optional<int64_t> utc;
    // An offset in the text outranks the zone: 09:30+08:00 is 01:30 UTC whatever zone was passed.
    if (offset) {
        utc = TimeZone::Fixed(*offset).LocalToUtc64(t);
    } else {
        utc = zone.LocalToUtc64(t);
        if (!utc)
            return Fail(why, "this clock reading does not exist in " + zone.Name() +
                                 " (the clocks were put forward over it)");
    }
    // Compared while still 64 bits wide; narrowing first would turn a date in 2040 into a wrong
    // but plausible time.
    if (*utc < INT32_MIN || *utc > INT32_MAX) return Fail(why, "outside the bars' time range (1901-12-13 .. 2038-01-19)");
    out = static_cast<int32_t>(*utc);
    return true;
}

// YYYY-M-D or YYYY/M/D, month and day of one or two digits (spreadsheets
// write 2024/1/2): year first, so never ambiguous. The length read, or 0.
size_t ReadYearFirstDate(std::string_view s, CivilTime& t) {
    // Eight characters is the shortest form, 2024/1/2, and the length test also keeps s[4] within
    // the text.
    if (s.size() < 8 || !Digits(s, 0, 4, t.year) || (s[4] != '-' && s[4] != '/')) return 0;
    const char separator = s[4];
    size_t k = 5;
    auto part = [&](int& value) {
        const size_t start = k;
        value = 0;
        while (k < s.size() && k - start < 2 && s[k] >= '0' && s[k] <= '9') value = value * 10 + (s[k++] - '0');
        return k > start;
    };
    // The second separator must equal the first, so 2024-1/2 is no date.
    if (!part(t.month) || k >= s.size() || s[k] != separator) return 0;
    ++k;
    // A third digit after the day refuses the text, rather than reading 2024-01-023 as the 2nd
    // with a 3 left over.
    if (!part(t.day) || (k < s.size() && s[k] >= '0' && s[k] <= '9')) return 0;
    return k;
}

// D/M/Y or M/D/Y with one- or two-digit day and month: no way to tell which.
bool LooksDayMonthAmbiguous(std::string_view s) {
    size_t k = 0;
    auto run = [&](size_t max) {
        const size_t start = k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9' && k - start < max) ++k;
        return k - start;
    };
    const size_t a = run(2);
    if (a == 0 || k >= s.size() || (s[k] != '/' && s[k] != '.' && s[k] != '-')) return false;
    const char sep = s[k++];
    const size_t b = run(2);
    if (b == 0 || k >= s.size() || s[k] != sep) return false;
    ++k;
    const size_t c = run(4);
    // What follows the year is not looked at, so 3/4/2024 09:30 matches too. The answer only
    // chooses an error message; no time is read from it.
    return c == 2 || c == 4;
}

}  // namespace

bool ParseBarTime(const std::string& text, const TimeZone& zone, int32_t& out, std::string* why) {
    const std::string_view s(text);
    CivilTime t;
    size_t pos = 0;
    // Dates are tried before epoch seconds, so 20240102 is a day and not a count of seconds, while
    // a ten-digit number falls through to the epoch branch.
    if (const size_t date_length = ReadYearFirstDate(s, t); date_length > 0) {
        pos = date_length;
    } else if (s.size() >= 8 && Digits(s, 0, 4, t.year) && Digits(s, 4, 2, t.month) && Digits(s, 6, 2, t.day) &&
               (s.size() == 8 || s[8] == ' ' || s[8] == 'T' || ((s.size() == 12 || s.size() == 14) && AllDigits(s)))) {
        pos = 8;
        if (s.size() == 12 || s.size() == 14) {
            // YYYYMMDDHHMM[SS]
            if (!Digits(s, 8, 2, t.hour) || !Digits(s, 10, 2, t.minute) ||
                (s.size() == 14 && !Digits(s, 12, 2, t.second)))
                return Fail(why, "expected YYYYMMDDHHMM[SS]");
            if (!ValidDate(t) || !ValidClock(t)) return Fail(why, "no such date or clock time");
            return Settle(t, std::nullopt, zone, out, why);
        }
    } else {
        const bool negative = !s.empty() && s[0] == '-';
        if (AllDigits(negative ? s.substr(1) : s)) {
            int64_t seconds = 0;
            auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
            // ec catches digit runs too long even for 64 bits, and the comparisons catch the rest.
            // The end pointer needs no check, as the text is known to be digits after an optional
            // minus.
            if (ec != std::errc() || seconds < INT32_MIN || seconds > INT32_MAX)
                return Fail(why, "epoch seconds outside the bars' time range (1901-12-13 .. 2038-01-19)");
            out = static_cast<int32_t>(seconds);
            return true;
        }
        if (LooksDayMonthAmbiguous(s))
            return Fail(why, "day and month cannot be told apart (day/month or month/day?)");
        return Fail(why, "not a time in an accepted form");
    }
    if (!ValidDate(t)) return Fail(why, "no such date");
    if (pos == s.size()) return Settle(t, std::nullopt, zone, out, why);
    if (s[pos] != ' ' && s[pos] != 'T') return Fail(why, "not a time in an accepted form");
    ++pos;
    // The hour may have one digit before a colon (9:30, as spreadsheets write it).
    const size_t hour_digits = pos + 1 < s.size() && s[pos + 1] == ':' ? 1 : 2;
    if (Digits(s, pos, hour_digits, t.hour) && pos + hour_digits < s.size() && s[pos + hour_digits] == ':') {
        // For a one-digit hour this steps back by one (the unsigned sum wraps to pos - 1), so the
        // offsets below fit both widths. In "2024-01-02 9:30" pos goes from 11 to 10, and pos + 3
        // is 13, the first minute digit.
        pos += hour_digits - 2;
        if (!Digits(s, pos + 3, 2, t.minute)) return Fail(why, "expected HH:MM or HH:MM:SS");
        pos += 5;
        if (pos < s.size() && s[pos] == ':') {
            if (!Digits(s, pos + 1, 2, t.second)) return Fail(why, "expected HH:MM:SS");
            pos += 3;
        }
    } else if (Digits(s, pos, 2, t.hour) && Digits(s, pos + 2, 2, t.minute) &&
               (pos + 4 == s.size() || !std::isdigit(static_cast<unsigned char>(s[pos + 4])))) {
        // A fifth digit was ruled out above, so 093015 is not taken as 09:30 with 15 left over.
        pos += 4;  // HHMM
    } else {
        return Fail(why, "expected HH:MM, HH:MM:SS or HHMM after the date");
    }
    if (!ValidClock(t)) return Fail(why, "no such clock time");
    if (pos == s.size()) return Settle(t, std::nullopt, zone, out, why);
    int32_t offset = 0;
    // The whole rest must be the offset, with no blank before it: "09:30+08:00" reads, "09:30
    // +08:00" does not.
    if (!ReadSuffixOffset(s.substr(pos), offset)) return Fail(why, "expected Z or an offset such as +08:00 after the time");
    return Settle(t, offset, zone, out, why);
}

// Once this returns true, a known directive follows each '%' that starts one;
// ParseBarTimeWithFormat relies on that when it steps past a '%' without a bounds check.
bool CheckTimeFormat(const std::string& format, std::string& why) {
    if (format.empty()) {
        why = "empty format";
        return false;
    }
    bool has_year = false, has_epoch = false;
    for (size_t k = 0; k < format.size(); ++k) {
        if (format[k] != '%') continue;
        if (k + 1 == format.size()) {
            why = "'%' at the end";
            return false;
        }
        // Stepping over the directive keeps "%%Y" a literal percent sign and a plain Y, which does
        // not count as a year.
        const char d = format[++k];
        if (std::string_view("YmdHMSz%s").find(d) == std::string_view::npos) {
            why = std::string("unknown directive %") + d + " (known: %Y %m %d %H %M %S %z %s %%)";
            return false;
        }
        has_year = has_year || d == 'Y';
        has_epoch = has_epoch || d == 's';
    }
    if (!has_year && !has_epoch) {
        why = "no %Y (or %s) in it: a year is needed";
        return false;
    }
    return true;
}

bool ParseBarTimeWithFormat(const std::string& text, const std::string& format, const TimeZone& zone, int32_t& out,
                            std::string* why) {
    CivilTime t;
    // Parts the format leaves out fall on the first: %Y-%m reads 2024-03 as 2024-03-01.
    t.month = t.day = 1;
    std::optional<int32_t> offset;
    size_t p = 0;
    // Takes as many digits as allowed before checking the minimum, so fields may touch: %Y%m%d
    // splits 20240102 properly, but reads 2024112 as month 11, day 2.
    auto number = [&](size_t min_digits, size_t max_digits, int& value) {
        size_t n = 0;
        value = 0;
        while (n < max_digits && p + n < text.size() && std::isdigit(static_cast<unsigned char>(text[p + n])))
            value = value * 10 + (text[p + n++] - '0');
        p += n;
        return n >= min_digits;
    };
    for (size_t k = 0; k < format.size(); ++k) {
        if (format[k] != '%') {
            // Literal characters, blanks included, must match one for one.
            if (p >= text.size() || text[p] != format[k]) return Fail(why, "does not match the format '" + format + "'");
            ++p;
            continue;
        }
        const char d = format[++k];
        bool ok = true;
        switch (d) {
            case 'Y': ok = number(4, 4, t.year); break;
            case 'm': ok = number(1, 2, t.month); break;
            case 'd': ok = number(1, 2, t.day); break;
            case 'H': ok = number(1, 2, t.hour); break;
            case 'M': ok = number(1, 2, t.minute); break;
            case 'S': ok = number(1, 2, t.second); break;
            case '%': ok = p < text.size() && text[p++] == '%'; break;
            case 'z': {
                size_t end = p;
                // Gathers the longest run of offset characters and lets ReadSuffixOffset judge it
                // whole, so digits right after an offset make it fail instead of starting the next
                // field.
                while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ':' ||
                                             text[end] == '+' || text[end] == '-' || text[end] == 'Z'))
                    ++end;
                int32_t minutes = 0;
                ok = ReadSuffixOffset(std::string_view(text).substr(p, end - p), minutes);
                offset = minutes;
                p = end;
                break;
            }
            case 's': {
                // The comparison adds 1 to step over a leading minus, which from_chars reads
                // itself.
                size_t end = p + (p < text.size() && text[p] == '-');
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
                int64_t seconds = 0;
                auto [ptr, ec] = std::from_chars(text.data() + p, text.data() + end, seconds);
                ok = ec == std::errc() && ptr == text.data() + end && seconds >= INT32_MIN && seconds <= INT32_MAX;
                p = end;
                // Epoch seconds are already UTC, so they are returned without the zone, provided
                // nothing follows in the format or the text.
                if (ok && k + 1 == format.size() && p == text.size()) {
                    out = static_cast<int32_t>(seconds);
                    return true;
                }
                if (ok) return Fail(why, "%s must be the whole format");
                break;
            }
            default: ok = false;
        }
        if (!ok) return Fail(why, "does not match the format '" + format + "'");
    }
    // Otherwise %Y-%m-%d would silently drop the clock from "2024-01-02 09:30".
    if (p != text.size()) return Fail(why, "text left over after the format '" + format + "'");
    // Checked only now because the day's limit depends on month and year, which the format may put
    // after it, as in %d/%m/%Y.
    if (!ValidDate(t) || !ValidClock(t)) return Fail(why, "no such date or clock time");
    return Settle(t, offset, zone, out, why);
}

}  // namespace tarvel::tool
