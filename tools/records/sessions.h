// The trading sessions of a market: the clock times minute bars may carry.
// Bars are labelled by their end, so a session 09:30-11:30 holds the bars
// of 09:31 to 11:30; a session marked "auction" also takes a bar labelled
// at its opening time (the opening auction), which joins the first minute.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::tool {

struct TradingSession {
    int open_second = 0;   // seconds after local midnight
    int close_second = 0;  // later than open_second, at most 24:00
    bool auction = false;  // a bar labelled open_second belongs to the first minute
};

struct SessionTable {
    std::vector<TradingSession> sessions;  // in clock order, not overlapping
};

// The A-share market: 09:30-11:30 with the opening auction, 13:00-15:00.
SessionTable AShareSessions();

// A session table as text: one session a line, "HH:MM-HH:MM", followed by
// the word "auction" for a session whose opening-auction bar joins its first
// minute; blank lines and text after '#' are ignored. Throws InputError
// "NAME:LINE: reason".
SessionTable ParseSessionTable(std::string_view text, const std::string& name);
// The same from a file.
SessionTable ReadSessionTable(const std::string& path);

struct SessionPlace {
    size_t session = 0;
    int second_in_session = 0;  // seconds after the opening; 0 for the auction bar
};
// Where a bar labelled second_of_day (local) lies; empty when on no session.
std::optional<SessionPlace> FindSession(const SessionTable& table, int second_of_day);

// "HH:MM" (or "HH:MM:SS" when the seconds are not zero).
std::string ClockText(int second_of_day);

}  // namespace tarvel::tool
