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

// One input bar as the grouping sees it.
struct Placed {
    int64_t day = 0;        // local date, days from 1970-01-01
    int second_of_day = 0;  // local clock
    std::optional<SessionPlace> place;
};

}  // namespace

ResampledBars Resample(const std::vector<HostBar>& bars, const std::vector<float>* amount, const TimeZone& zone,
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
    if (all_dates && level.minutes > 0)
        throw InputError(where(0) + ": these are daily bars (every time is a date); they resample to daily, "
                         "weekly or monthly, not " + level.name);

    // Minute bars: each on a session, or left out when asked.
    std::vector<char> keep(n, 1);
    if (!all_dates) {
        for (size_t k = 0; k < n; ++k) {
            placed[k].place = FindSession(options.sessions, placed[k].second_of_day);
            if (placed[k].place) continue;
            if (!options.drop_outside) {
                const CivilTime local = zone.UtcToLocal(bars[k].Time);
                throw InputError(where(k) + ": " + DateText(local) + " " + ClockText(placed[k].second_of_day) +
                                 " lies on no trading session (" + SessionsText(options.sessions) + "; a bar is "
                                 "labelled by its end): give " + options.sessions_remedy +
                                 " with this market's sessions, or " + options.drop_remedy +
                                 " to leave such bars out");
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
    constexpr size_t kClockTimesToTell = 10;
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
    if (span > 0 && span % step != 0)
        throw InputError(where(0) + ": these bars are " + std::to_string(step / 60) + "-minute bars or longer (every "
                         "time lies a multiple of that after its session's opening); they do not fit whole into " +
                         level.name + " bars");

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
            text += " " + ClockText(label_second);
        }
        const std::optional<int32_t> utc = zone.LocalToUtc(label);
        if (!utc)
            throw InputError(where(last) + ": the label " + text + " does not exist in the zone " + zone.Name() +
                             " or lies outside the 32-bit time range");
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
        if (first < n && this_key < key)
            throw InputError(where(k) + ": the local clock goes back here (a change of the zone's offset?); "
                             "read the bars in a zone of fixed offset, such as +08:00");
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

}  // namespace tarvel::tool
