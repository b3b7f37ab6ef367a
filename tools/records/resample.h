// Bars of a longer period from finer ones: minute bars to 5, 15, 30 or 60
// minutes, minute or daily bars to days, weeks and months. A bar of the
// longer period opens at its first bar's open, closes at its last bar's
// close, holds the highest high and the lowest low, and sums the volume
// (and the amount, when the bars have one). Minute levels are labelled by
// the end of their span, as minute bars are; days and longer by the date
// of their last trading day.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sessions.h"
#include "tarvel/tarvel.h"
#include "time_zone.h"

namespace tarvel::tool {

struct ResampleLevel {
    const char* name;     // "5min" ... "monthly"
    int minutes;          // span of a minute level; 0 for days and longer
    uint8_t period_code;  // the structure engine's code for bars of this length
};

// 5min (4), 15min (5), 30min (6), 60min (7), daily (8), weekly (9), monthly (10).
const std::vector<ResampleLevel>& ResampleLevels();
// The level of a name, or null.
const ResampleLevel* FindResampleLevel(const std::string& name);
// "5min, 15min, ..., monthly" for messages.
std::string ResampleLevelNames();

struct ResampleOptions {
    const ResampleLevel* level = nullptr;
    SessionTable sessions = AShareSessions();
    bool drop_outside = false;   // bars on no session are left out instead of refused
    bool complete_only = false;  // minute levels: leave out spans that miss a bar
    // How messages name the remedies: the tool's options or Python's keywords.
    std::string drop_remedy = "--drop-outside";
    std::string sessions_remedy = "--sessions FILE";
};

struct ResampledBars {
    std::vector<HostBar> bars;
    std::vector<float> amount;           // one per bar when an amount was given, else empty
    std::vector<std::string> time_text;  // "YYYY-MM-DD HH:MM" for minute levels, "YYYY-MM-DD" otherwise
    std::vector<size_t> first, last;     // the span of input bars each bar is made of
    size_t dropped = 0;                  // input bars on no session, left out with drop_outside
    size_t incomplete = 0;               // spans left out with complete_only
    bool from_dates = false;             // the input bars were dates (daily bars), not minute bars
};

// The input is in time order (as the bars reader gives it). Bars whose
// local clock reads 00:00 throughout are taken as daily bars; others as
// minute bars, each of which must lie on a session. amount, when not null,
// holds one value per bar. where(k) names input bar k in messages
// ("FILE:LINE", "row 3"). Throws InputError.
ResampledBars Resample(const std::vector<HostBar>& bars, const std::vector<float>* amount, const TimeZone& zone,
                       const ResampleOptions& options, const std::function<std::string(size_t)>& where);

// Where each input bar lies, worked out once from the times so that several
// levels resampled from the same bars share it: the local day and clock of
// each bar and its session. Nothing is refused here; Resample refuses.
struct PlacedBars {
    std::vector<int64_t> day;                // local date, days from 1970-01-01
    std::vector<int32_t> second_of_day;      // local clock
    std::vector<int32_t> session;            // index into the table; -1 on no session or for daily bars
    std::vector<int32_t> second_in_session;  // seconds after the opening; 0 for the auction bar
    bool all_dates = false;                  // every clock reads 00:00: daily bars, not placed on sessions
    size_t outside = 0;                      // minute bars on no session
    size_t first_outside = 0;                // the first of them (when outside > 0)
    // The bars' own length: the greatest common divisor of second_in_session
    // over the bars on a session (the auction bars left out), and how many
    // distinct clock times those bars have, counted up to ten.
    int step = 0;
    size_t clock_times = 0;
};

PlacedBars PlaceBars(const std::vector<HostBar>& bars, const TimeZone& zone, const SessionTable& sessions);

// Resample on bars already placed (with options.sessions, in zone).
ResampledBars Resample(const PlacedBars& placed, const std::vector<HostBar>& bars, const std::vector<float>* amount,
                       const TimeZone& zone, const ResampleOptions& options,
                       const std::function<std::string(size_t)>& where);

// The plain form of Resample: every bar converted to its local date and
// clock through the zone and looked up in the session table on its own,
// for every level anew. Gives the same bars, bit for bit, and the same
// errors.
ResampledBars ResamplePlain(const std::vector<HostBar>& bars, const std::vector<float>* amount, const TimeZone& zone,
                            const ResampleOptions& options, const std::function<std::string(size_t)>& where);

}  // namespace tarvel::tool
