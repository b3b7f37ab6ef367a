/*
 * Reads a table of trading sessions from text or a file and finds the session a clock time lies
 * in. ReadSessionTable turns away what cannot be a table and hands the bytes to ParseSessionTable,
 * which takes one session a line and throws at the first bad one. The sessions it returns are in
 * clock order without overlap, and FindSession gives the first that matches. Times are held as
 * seconds after midnight.
 */
#include "sessions.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bars_error.h"
#include "bars_text.h"

namespace tarvel::tool {

// With the auction flag only on the morning session, a bar stamped 09:30 has a place but one
// stamped 13:00 has none.
SessionTable AShareSessions() {
    return SessionTable{{{9 * 3600 + 30 * 60, 11 * 3600 + 30 * 60, true}, {13 * 3600, 15 * 3600, false}}};
}

namespace {

// "HH:MM" with HH 0..24 and MM 0..59 (24:00 only as an end).
bool ParseClock(std::string_view text, int& second) {
    // The length is tested first because the fixed indexes need five characters; "9:30" is
    // refused. second is written only on success.
    if (text.size() != 5 || text[2] != ':') return false;
    for (size_t k : {0, 1, 3, 4})
        if (text[k] < '0' || text[k] > '9') return false;
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minute = (text[3] - '0') * 10 + (text[4] - '0');
    // 24:00 gives 86400. As an opening it passes here, but the caller then refuses the session,
    // since no closing time is later.
    if (minute > 59 || hour > 24 || (hour == 24 && minute != 0)) return false;
    second = hour * 3600 + minute * 60;
    return true;
}

}  // namespace

SessionTable ParseSessionTable(std::string_view text, const std::string& name) {
    SessionTable table;
    size_t line_number = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so messages give the line's true
        // place in the text.
        ++line_number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = TrimView(line);
        if (line.empty()) continue;
        auto fail = [&](const std::string& reason) { return FileError(name, line_number, reason); };
        const std::string expected = "expected a session as HH:MM-HH:MM, optionally followed by 'auction' (e.g. "
                                     "09:30-11:30 auction), not " + Quote(line);
        const size_t dash = line.find('-');
        if (dash == std::string_view::npos) throw fail(expected);
        std::string_view close_text = line.substr(dash + 1);
        std::string_view rest;
        // The closing time ends at the first blank. A space right after the dash therefore leaves
        // it empty and the line is refused, while spaces before the dash are trimmed off.
        if (const size_t space = close_text.find_first_of(" \t"); space != std::string_view::npos) {
            rest = TrimView(close_text.substr(space));
            close_text = close_text.substr(0, space);
        }
        TradingSession session;
        if (!ParseClock(TrimView(line.substr(0, dash)), session.open_second) ||
            !ParseClock(TrimView(close_text), session.close_second))
            throw fail(expected);
        if (rest == "auction") {
            session.auction = true;
        } else if (!rest.empty()) {
            throw fail(expected);
        }
        // Equal times are refused too. 22:00-02:00 has to be given as 00:00-02:00 and, further
        // down, 22:00-24:00.
        if (session.close_second <= session.open_second)
            throw fail("the session " + Quote(line) + " ends before it opens; a session lies within one day "
                       "(split one that runs past midnight in two)");
        // Comparing with the previous session is enough, as each one accepted closes after it
        // opens. Touching sessions such as 09:00-10:00 and 10:00-11:00 pass.
        if (!table.sessions.empty() && session.open_second < table.sessions.back().close_second)
            throw fail("the session " + Quote(line) + " opens before the one above it closes: list sessions "
                       "in clock order, without overlap");
        table.sessions.push_back(session);
    }
    if (table.sessions.empty())
        throw InputError(name + ": no session in the table (one a line, e.g. 09:30-11:30 auction)");
    return table;
}

SessionTable ReadSessionTable(const std::string& path) {
    // A FIFO would wait for a writer and a folder reads as nothing: only a plain file is a table.
    std::error_code error;
    // If the status query fails, both tests below are skipped and opening the file decides.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::is_directory(status))
        throw OpenError(NameForMessages(path) + ": is a folder, not a session table");
    if (!error && !std::filesystem::is_regular_file(status))
        throw OpenError(NameForMessages(path) + ": is not a plain file; give the session table as a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OpenError(NameForMessages(path) + ": cannot open the session table");
    // A session table has a few lines; a file much larger is not one.
    constexpr std::streamsize kMaxBytes = 64 * 1024;
    std::string bytes(static_cast<size_t>(kMaxBytes) + 1, '\0');
    // One byte past the limit is asked for, so that a file of exactly 64 KiB passes and a larger
    // one shows. A shorter file sets the fail bit but not the bad bit, hence the test of bad()
    // below.
    in.read(bytes.data(), kMaxBytes + 1);
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) throw InputError(NameForMessages(path) + ": cannot read the session table");
    if (bytes.size() > static_cast<size_t>(kMaxBytes))
        throw InputError(NameForMessages(path) + ": more than 64 KiB, not a session table");
    return ParseSessionTable(bytes, NameForMessages(path));
}

std::optional<SessionPlace> FindSession(const SessionTable& table, int second_of_day) {
    for (size_t k = 0; k < table.sessions.size(); ++k) {
        const TradingSession& s = table.sessions[k];
        // The opening is excluded and the close included, as bars carry the end of their span: for
        // 09:30-11:30, 09:31 is 60 seconds in and 11:30 is 7200. A time where two sessions touch
        // goes to the earlier one.
        if (second_of_day > s.open_second && second_of_day <= s.close_second)
            return SessionPlace{k, second_of_day - s.open_second};
        if (s.auction && second_of_day == s.open_second) return SessionPlace{k, 0};
    }
    return std::nullopt;
}

// Seconds show only when they are not zero: 34200 gives "09:30", 34230 gives "09:30:30".
std::string ClockText(int second_of_day) {
    char text[16];
    const int h = second_of_day / 3600, m = second_of_day / 60 % 60, s = second_of_day % 60;
    if (s != 0)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", h, m);
    return text;
}

}  // namespace tarvel::tool
