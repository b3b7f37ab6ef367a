#include "resample.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "bars_error.h"

namespace tarvel::tool {

const std::vector<ResampleLevel>& ResampleLevels() {
    // The codes follow the structure engine's threshold table, whose factor
    // grows with the bar length: 1, 3, 6, 9, 18 for codes 3..7 (one minute
    // to an hour), 30 for days, 90 for weeks, 250 for code 10 (months).
    static const std::vector<ResampleLevel> levels = {
        {"5min", 5, 4},       {"15min", 15, 5},    {"30min", 30, 6},     {"60min", 60, 7},
        {"daily", 0, TARVEL_PERIOD_DAILY}, {"weekly", 0, TARVEL_PERIOD_WEEKLY}, {"monthly", 0, 10},
    };
    return levels;
}

const ResampleLevel* FindResampleLevel(const std::string& name) {
    for (const ResampleLevel& level : ResampleLevels())
        if (name == level.name) return &level;
    return nullptr;
}

std::string ResampleLevelNames() {
    std::string names;
    for (const ResampleLevel& level : ResampleLevels()) names += (names.empty() ? "" : ", ") + std::string(level.name);
    return names;
}

namespace {

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string DateText(const CivilTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::string SessionsText(const SessionTable& table) {
    std::string text;
    for (const TradingSession& s : table.sessions)
        text += (text.empty() ? "" : ", ") + ClockText(s.open_second) + "-" + ClockText(s.close_second) +
                (s.auction ? " auction" : "");
    return text;
}

// The refusals, shared by the fast and the plain form so that both say the same.
InputError DailyBarsError(const std::string& where_first, const ResampleLevel& level) {
    return InputError(where_first + ": these are daily bars (every time is a date); they resample to daily, "
                      "weekly or monthly, not " + level.name);
}

InputError OutsideError(const std::string& where_bar, const std::string& date, int second_of_day,
                        const ResampleOptions& options) {
    return InputError(where_bar + ": " + date + " " + ClockText(second_of_day) + " lies on no trading session (" +
                      SessionsText(options.sessions) + "; a bar is labelled by its end): give " +
                      options.sessions_remedy + " with this market's sessions, or " + options.drop_remedy +
                      " to leave such bars out");
}

InputError StepError(const std::string& where_first, int step, const ResampleLevel& level) {
    return InputError(where_first + ": these bars are " + std::to_string(step / 60) + "-minute bars or longer (every "
                      "time lies a multiple of that after its session's opening); they do not fit whole into " +
                      level.name + " bars");
}

InputError ClockBackError(const std::string& where_bar) {
    return InputError(where_bar + ": the local clock goes back here (a change of the zone's offset?); "
                      "read the bars in a zone of fixed offset, such as +08:00");
}

InputError LabelError(const std::string& where_bar, const std::string& text, const TimeZone& zone) {
    return InputError(where_bar + ": the label " + text + " does not exist in the zone " + zone.Name() +
                      " or lies outside the 32-bit time range");
}

constexpr size_t kClockTimesToTell = 10;

// One input bar as the grouping sees it.
struct Placed {
    int64_t day = 0;        // local date, days from 1970-01-01
    int second_of_day = 0;  // local clock
    std::optional<SessionPlace> place;
};

}  // namespace

ResampledBars ResamplePlain(const std::vector<HostBar>& bars, const std::vector<float>* amount, const TimeZone& zone,
                            const ResampleOptions& options, const std::function<std::string(size_t)>& where) {
    const ResampleLevel& level = *options.level;
    ResampledBars out;
    const size_t n = bars.size();
    if (amount != nullptr && amount->size() != n) throw InputError("resample: the amount needs one value per bar");

    std::vector<Placed> placed(n);
    bool all_dates = n > 0;
    for (size_t k = 0; k < n; ++k) {
        const CivilTime local = zone.UtcToLocal(bars[k].Time);
        placed[k].day = DaysFromCivil(local.year, static_cast<unsigned>(local.month), static_cast<unsigned>(local.day));
        placed[k].second_of_day = local.hour * 3600 + local.minute * 60 + local.second;
        all_dates = all_dates && placed[k].second_of_day == 0;
    }
    out.from_dates = all_dates;
    if (all_dates && level.minutes > 0) throw DailyBarsError(where(0), level);

    // Minute bars: each on a session, or left out when asked.
    std::vector<char> keep(n, 1);
    if (!all_dates) {
        for (size_t k = 0; k < n; ++k) {
            placed[k].place = FindSession(options.sessions, placed[k].second_of_day);
            if (placed[k].place) continue;
            if (!options.drop_outside) {
                throw OutsideError(where(k), DateText(zone.UtcToLocal(bars[k].Time)), placed[k].second_of_day,
                                   options);
            }
            keep[k] = 0;
            ++out.dropped;
        }
    }

    // The bars' own length: the largest that every bar's distance from its
    // session's opening is a multiple of (one minute for minute bars, even
    // with minutes missing; five for 5-minute bars). A span of the level
    // must be made of whole bars. Bars at a few clock times alone do not
    // tell their length: they are taken as one-minute bars.
    const int span = level.minutes * 60;
    int step = 0;
    size_t clock_times = 0;
    std::vector<char> seen(span > 0 ? kSecondsPerDay + 1 : 0, 0);
    for (size_t k = 0; k < n && span > 0; ++k) {
        if (!keep[k] || placed[k].place->second_in_session == 0) continue;
        step = std::gcd(step, placed[k].place->second_in_session);
        char& once = seen[static_cast<size_t>(placed[k].second_of_day)];
        clock_times += once == 0;
        once = 1;
    }
    if (clock_times < kClockTimesToTell) step = 60;
    if (span > 0 && span % step != 0) throw StepError(where(0), step, level);

    // The key of the bar of the longer period an input bar belongs to, and
    // the label of a minute-level bar (seconds after local midnight).
    auto key_of = [&](size_t k, int& label_second, int& expected) -> int64_t {
        const Placed& p = placed[k];
        if (span > 0) {
            const TradingSession& s = options.sessions.sessions[p.place->session];
            const int length = s.close_second - s.open_second;
            const int bucket = p.place->second_in_session == 0 ? 0 : (p.place->second_in_session - 1) / span;
            const int end = std::min((bucket + 1) * span, length);
            label_second = s.open_second + end;
            expected = (end - bucket * span + step - 1) / step;
            return p.day * kSecondsPerDay + label_second;
        }
        if (level.period_code == TARVEL_PERIOD_DAILY) return p.day;
        if (level.period_code == TARVEL_PERIOD_WEEKLY) return FloorDiv(p.day + 3, 7);  // weeks from Monday
        const CivilTime local = zone.UtcToLocal(bars[k].Time);
        return int64_t{local.year} * 12 + (local.month - 1);
    };

    size_t first = n;  // first input bar of the bar being built, n: none
    int64_t key = 0;
    int label_second = 0, expected = 0, count = 0;
    long double volume = 0, amount_sum = 0;
    HostBar bar{};

    auto finish = [&](size_t last) {
        if (span > 0 && options.complete_only && count < expected) {
            ++out.incomplete;
            return;
        }
        bar.Volume = static_cast<float>(volume);
        CivilTime label = zone.UtcToLocal(bars[last].Time);
        std::string text = DateText(label);
        label.hour = label.minute = label.second = 0;
        if (span > 0) {
            label.hour = label_second / 3600;
            label.minute = label_second / 60 % 60;
            label.second = label_second % 60;
            text += ' ';
            text += ClockText(label_second);
        }
        const std::optional<int32_t> utc = zone.LocalToUtc(label);
        if (!utc) throw LabelError(where(last), text, zone);
        bar.Time = *utc;
        out.bars.push_back(bar);
        if (amount != nullptr) out.amount.push_back(static_cast<float>(amount_sum));
        out.time_text.push_back(std::move(text));
        out.first.push_back(first);
        out.last.push_back(last);
    };

    size_t last = n;
    for (size_t k = 0; k < n; ++k) {
        if (!keep[k]) continue;
        int this_label = 0, this_expected = 0;
        const int64_t this_key = key_of(k, this_label, this_expected);
        const HostBar& in = bars[k];
        if (first < n && this_key < key) throw ClockBackError(where(k));
        if (first == n || this_key != key) {
            if (first < n) finish(last);
            first = k;
            key = this_key;
            label_second = this_label;
            expected = this_expected;
            count = 0;
            volume = amount_sum = 0;
            bar = HostBar{};
            bar.Open = in.Open;
            bar.High = in.High;
            bar.Low = in.Low;
        }
        bar.High = std::max(bar.High, in.High);
        bar.Low = std::min(bar.Low, in.Low);
        bar.Close = in.Close;
        volume += static_cast<long double>(in.Volume);
        if (amount != nullptr) amount_sum += static_cast<long double>((*amount)[k]);
        if (span == 0 || placed[k].place->second_in_session != 0) ++count;
        last = k;
    }
    if (first < n) finish(last);
    return out;
}

namespace {

// Whether the sessions lie in clock order without overlap (as the table
// reader and AShareSessions make them). Their spans (open, close] are then
// disjoint, and a clock inside one of them is on that session whatever the
// auctions: an auction bar sits at an opening, which no earlier span reaches
// past.
bool OrderedSessions(const SessionTable& table) {
    for (size_t k = 0; k < table.sessions.size(); ++k) {
        if (table.sessions[k].close_second <= table.sessions[k].open_second) return false;
        if (k > 0 && table.sessions[k].open_second < table.sessions[k - 1].close_second) return false;
    }
    return true;
}

// "YYYY-MM-DD" of a day number into text (11 bytes with the terminator), as
// DateText writes it.
size_t FormatDate(int64_t day, char* text) {
    const CivilTime t = CivilFromSeconds(day * kSecondsPerDay);
    if (t.year < 0 || t.year > 9999) {
        const std::string slow = DateText(t);
        std::snprintf(text, 32, "%s", slow.c_str());
        return slow.size();
    }
    auto two = [](char* at, int v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    two(text, t.year / 100);
    two(text + 2, t.year % 100);
    text[4] = '-';
    two(text + 5, t.month);
    text[7] = '-';
    two(text + 8, t.day);
    text[10] = '\0';
    return 10;
}

// " HH:MM" (or " HH:MM:SS") appended, as ClockText writes the clock.
void AppendClock(std::string& text, int second_of_day) {
    const int h = second_of_day / 3600, m = second_of_day / 60 % 60, sec = second_of_day % 60;
    if (second_of_day < 0 || h > 99) {
        text += ' ';
        text += ClockText(second_of_day);
        return;
    }
    char clock[10] = {' ', static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), ':',
                      static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), ':',
                      static_cast<char>('0' + sec / 10), static_cast<char>('0' + sec % 10), '\0'};
    text.append(clock, sec != 0 ? 9 : 6);
}

}  // namespace

PlacedBars PlaceBars(const std::vector<HostBar>& bars, const TimeZone& zone, const SessionTable& sessions) {
    PlacedBars p;
    const size_t n = bars.size();
    p.day.resize(n);
    p.second_of_day.resize(n);
    p.session.assign(n, -1);
    p.second_in_session.assign(n, 0);
    bool all_dates = n > 0;
    if (const std::optional<int32_t> fixed = zone.FixedOffsetMinutes()) {
        // A fixed offset: the local clock is the UTC time shifted, and the
        // bars of one day (most of them in a row) share its first second.
        const int64_t offset = int64_t{*fixed} * 60;
        int64_t day = 0, day_start = 0;
        bool have_day = false;
        for (size_t k = 0; k < n; ++k) {
            const int64_t local = static_cast<int64_t>(bars[k].Time) + offset;
            if (!have_day || local < day_start || local - day_start >= kSecondsPerDay) {
                day = FloorDiv(local, kSecondsPerDay);
                day_start = day * kSecondsPerDay;
                have_day = true;
            }
            p.day[k] = day;
            p.second_of_day[k] = static_cast<int32_t>(local - day_start);
            all_dates = all_dates && p.second_of_day[k] == 0;
        }
    } else {
        for (size_t k = 0; k < n; ++k) {
            const CivilTime local = zone.UtcToLocal(bars[k].Time);
            p.day[k] = DaysFromCivil(local.year, static_cast<unsigned>(local.month), static_cast<unsigned>(local.day));
            p.second_of_day[k] = local.hour * 3600 + local.minute * 60 + local.second;
            all_dates = all_dates && p.second_of_day[k] == 0;
        }
    }
    p.all_dates = all_dates;
    if (all_dates) return p;

    const bool ordered = OrderedSessions(sessions);
    const std::vector<TradingSession>& table = sessions.sessions;
    size_t guess = 0;  // the session of the bar before
    int32_t clocks[kClockTimesToTell] = {};
    for (size_t k = 0; k < n; ++k) {
        const int32_t second = p.second_of_day[k];
        std::optional<SessionPlace> place;
        if (ordered && guess < table.size() && second > table[guess].open_second &&
            second <= table[guess].close_second)
            place = SessionPlace{guess, second - table[guess].open_second};
        else
            place = FindSession(sessions, second);
        if (!place) {
            if (p.outside++ == 0) p.first_outside = k;
            continue;
        }
        guess = place->session;
        p.session[k] = static_cast<int32_t>(place->session);
        p.second_in_session[k] = place->second_in_session;
        const int in_session = place->second_in_session;
        if (in_session == 0) continue;
        if (p.step == 0 || in_session % p.step != 0) p.step = std::gcd(p.step, in_session);
        if (p.clock_times < kClockTimesToTell &&
            std::find(clocks, clocks + p.clock_times, second) == clocks + p.clock_times)
            clocks[p.clock_times++] = second;
    }
    return p;
}

ResampledBars Resample(const std::vector<HostBar>& bars, const std::vector<float>* amount, const TimeZone& zone,
                       const ResampleOptions& options, const std::function<std::string(size_t)>& where) {
    return Resample(PlaceBars(bars, zone, options.sessions), bars, amount, zone, options, where);
}

// The fast form of ResamplePlain: the bars are placed once (PlaceBars, by
// integer arithmetic on the day and the clock for a fixed offset), then one
// pass groups them, recomputing a bar's key only when it leaves the span,
// day or month of the bar before. The refusals come in the plain form's
// order.
ResampledBars Resample(const PlacedBars& placed, const std::vector<HostBar>& bars, const std::vector<float>* amount,
                       const TimeZone& zone, const ResampleOptions& options,
                       const std::function<std::string(size_t)>& where) {
    const ResampleLevel& level = *options.level;
    ResampledBars out;
    const size_t n = bars.size();
    if (amount != nullptr && amount->size() != n) throw InputError("resample: the amount needs one value per bar");
    if (placed.day.size() != n) throw InputError("resample: the bars were placed for another series");
    out.from_dates = placed.all_dates;
    if (placed.all_dates && level.minutes > 0) throw DailyBarsError(where(0), level);
    if (!placed.all_dates && placed.outside > 0) {
        const size_t k = placed.first_outside;
        if (!options.drop_outside)
            throw OutsideError(where(k), DateText(zone.UtcToLocal(bars[k].Time)), placed.second_of_day[k], options);
        out.dropped = placed.outside;
    }
    const int span = level.minutes * 60;
    const int step = placed.clock_times < kClockTimesToTell ? 60 : placed.step;
    if (span > 0 && span % step != 0) throw StepError(where(0), step, level);

    const std::vector<TradingSession>& sessions = options.sessions.sessions;
    const std::optional<int32_t> fixed = zone.FixedOffsetMinutes();
    const int64_t offset = fixed ? int64_t{*fixed} * 60 : 0;

    size_t first = n;  // first input bar of the bar being built, n: none
    int64_t key = 0;
    int label_second = 0, expected = 0;
    // The span of the bar being built (minute levels): its day, session and
    // range of seconds in the session; a bar inside it has the same key.
    int64_t span_day = 0;
    int32_t span_session = -1, span_low = 0, span_high = -1;
    // Days and longer: the day whose key was worked out last.
    int64_t key_day = 0;
    // The date text of the day labelled last.
    int64_t text_day = 0;
    bool have_text = false;
    char date[32];
    size_t date_length = 0;

    auto finish = [&](size_t last, float open, float high, float low, float close, long double volume,
                      long double amount_sum, int count) {
        if (span > 0 && options.complete_only && count < expected) {
            ++out.incomplete;
            return;
        }
        HostBar bar{};
        bar.Open = open;
        bar.High = high;
        bar.Low = low;
        bar.Close = close;
        bar.Volume = static_cast<float>(volume);
        const int64_t day = placed.day[last];
        if (!have_text || day != text_day) {
            date_length = FormatDate(day, date);
            text_day = day;
            have_text = true;
        }
        std::string text(date, date_length);
        if (span > 0) AppendClock(text, label_second);
        std::optional<int32_t> utc;
        if (fixed) {
            const int64_t seconds = day * kSecondsPerDay + (span > 0 ? label_second : 0) - offset;
            if (seconds >= INT32_MIN && seconds <= INT32_MAX) utc = static_cast<int32_t>(seconds);
        } else {
            CivilTime label = zone.UtcToLocal(bars[last].Time);
            label.hour = label.minute = label.second = 0;
            if (span > 0) {
                label.hour = label_second / 3600;
                label.minute = label_second / 60 % 60;
                label.second = label_second % 60;
            }
            utc = zone.LocalToUtc(label);
        }
        if (!utc) throw LabelError(where(last), text, zone);
        bar.Time = *utc;
        out.bars.push_back(bar);
        if (amount != nullptr) out.amount.push_back(static_cast<float>(amount_sum));
        out.time_text.push_back(std::move(text));
        out.first.push_back(first);
        out.last.push_back(last);
    };

    const bool all_dates = placed.all_dates;
    const int64_t* const days = placed.day.data();
    const int32_t* const session_of = placed.session.data();
    const int32_t* const in_session_of = placed.second_in_session.data();
    const float* const amounts = amount != nullptr ? amount->data() : nullptr;
    // The bar being built. The inner loop below takes in the bars of its
    // span with no call in between, so the sums stay in registers.
    float open = 0, high = 0, low = 0, close = 0;
    long double volume = 0, amount_sum = 0;
    int count = 0;
    size_t last = n;
    size_t k = 0;
    while (k < n) {
        if (!all_dates && session_of[k] < 0) {  // on no session, dropped
            ++k;
            continue;
        }
        // Bar k leaves the span (or the day) of the bar being built: its key.
        const int64_t day = days[k];
        int64_t this_key = 0;
        if (span > 0) {
            const int32_t in_session = in_session_of[k];
            const TradingSession& s = sessions[static_cast<size_t>(session_of[k])];
            const int length = s.close_second - s.open_second;
            const int bucket = in_session == 0 ? 0 : (in_session - 1) / span;
            const int end = std::min((bucket + 1) * span, length);
            this_key = day * kSecondsPerDay + s.open_second + end;
            if (first == n || this_key != key) {
                if (first < n && this_key < key) throw ClockBackError(where(k));
                if (first < n) finish(last, open, high, low, close, volume, amount_sum, count);
                label_second = s.open_second + end;
                expected = (end - bucket * span + step - 1) / step;
            }
            span_day = day;
            span_session = session_of[k];
            span_low = bucket == 0 ? 0 : bucket * span + 1;
            span_high = (bucket + 1) * span;
        } else {
            if (level.period_code == TARVEL_PERIOD_DAILY) {
                this_key = day;
            } else if (level.period_code == TARVEL_PERIOD_WEEKLY) {
                this_key = FloorDiv(day + 3, 7);  // weeks from Monday
            } else {
                const CivilTime local = CivilFromSeconds(day * kSecondsPerDay);
                this_key = int64_t{local.year} * 12 + (local.month - 1);
            }
            key_day = day;
            if (first < n && this_key != key) {
                if (this_key < key) throw ClockBackError(where(k));
                finish(last, open, high, low, close, volume, amount_sum, count);
            }
        }
        if (first == n || this_key != key) {
            first = k;
            key = this_key;
            count = 0;
            volume = amount_sum = 0;
            open = bars[k].Open;
            high = bars[k].High;
            low = bars[k].Low;
        }
        // Bar k and the bars after it that share its span (minute levels)
        // or its day (days and longer), whose key is the same.
        do {
            const HostBar& in = bars[k];
            high = std::max(high, in.High);
            low = std::min(low, in.Low);
            close = in.Close;
            volume += static_cast<long double>(in.Volume);
            if (amounts != nullptr) amount_sum += static_cast<long double>(amounts[k]);
            if (span == 0 || in_session_of[k] != 0) ++count;
            last = k;
            for (++k; k < n && !all_dates && session_of[k] < 0;) ++k;
        } while (k < n && (span > 0 ? days[k] == span_day && session_of[k] == span_session &&
                                          in_session_of[k] >= span_low && in_session_of[k] <= span_high
                                    : days[k] == key_day));
    }
    if (first < n) finish(last, open, high, low, close, volume, amount_sum, count);
    return out;
}

}  // namespace tarvel::tool
