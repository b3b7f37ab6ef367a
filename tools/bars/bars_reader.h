// Bars files as people have them: the one reader of the tarvel tool and of
// the Python package (tarvel.read_bars), so that both read a file to the
// same bars or refuse it with the same message.
//
// Accepted: a header line naming a time column and open, high, low, close
// (volume optional), in English or in the Chinese of the market's data
// tools, separated by commas, semicolons or tabs; UTF-8 with or without a
// byte-order mark, or GB18030/GBK; a title line above the header and a
// source line below the data are skipped with a note; oldest-first files,
// or newest-first ones (read reversed, with a note). The forms of the
// times are listed at ParseBarTime. Lines end in LF, CR LF or CR alone (the
// first line end decides). The file is read in bounded chunks, a line has
// at most kMaxCells cells, and the first bad line ends the reading.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bars_error.h"
#include "tarvel/tarvel.h"
#include "text_column.h"
#include "time_zone.h"

namespace tarvel::tool {

// More cells than any bars file has: a line with more is refused.
inline constexpr size_t kMaxCells = 4096;

struct BarsReadOptions {
    std::string time_format;  // strftime-style (%Y %m %d %H %M %S %z %s %%); empty: the accepted forms
    bool sort = false;        // put bars of any order in time order (duplicates are still refused)
    // Bars whose times strictly descend are taken in reverse (files as some
    // data tools write them); otherwise that is disorder like any other.
    bool newest_first = true;
    // Above 0: keep only the newest this many bars. Read oldest or newest
    // first, the memory held stays that of twice as many bars however long
    // the file (with sort, the whole file is held, then trimmed). Every bar
    // is still checked: a bad line beyond them is refused all the same.
    size_t keep_newest = 0;
    // The columns whose text column_text keeps (names in any case): the
    // ones a parameter reads. Every other column keeps its name only, so a
    // file with thousands of columns costs no more than its bars; the price
    // and volume columns are in bars.
    std::vector<std::string> text_columns;
    // Called before the reading waits for a writer to open a FIFO (nothing
    // arrives until one does): the tool says so on standard error.
    std::function<void(const std::string& note)> waiting;
    // How messages name the remedies: the tool's options or Python's keywords.
    std::string sort_remedy = "--sort";
    std::string time_format_remedy = "--time-format";
};

struct BarSeries {
    std::string source;                  // file name as messages show it, "<stdin>" for standard input
    std::vector<HostBar> bars;    // oldest first, Time in UTC seconds
    TextColumn time_text;         // the time as written
    std::vector<uint32_t> line;   // line number of each bar in the file

    // Every column of the header (ASCII lower-cased, UTF-8) and each bar's
    // text in it, for the columns of BarsReadOptions::text_columns (empty
    // for the others).
    std::vector<std::string> column_names;
    std::vector<TextColumn> column_text;
    // The columns of open, high, low, close and volume (-1: none).
    int value_column[5] = {-1, -1, -1, -1, -1};

    bool has_volume = false;  // without a volume column every Volume is 0
    std::string code;         // the security code the file names (ts_code, code, 股票代码, 代码), or empty
    size_t code_line = 0;
    std::string encoding;     // "UTF-8", "UTF-8 with BOM", "GB18030" or "ASCII"
    char separator = ',';
    // One line each, "FILE:LINE: note": what was skipped, reversed, sorted
    // or looks odd. The caller shows them.
    std::vector<std::string> notes;

    size_t size() const { return bars.size(); }
    // The index of a column (case-insensitive), or -1.
    int FindColumn(const std::string& name) const;
    // A numeric column as floats; throws "FILE:LINE: ..." for a cell that is
    // not a finite number, or for a column whose text was not kept. The price
    // and volume columns come from bars (read from the same text by the same
    // rules).
    std::vector<float> NumericColumn(int column) const;
};

// Reads a bars file ("-" for standard input) into series, reusing its
// storage. Throws InputError "FILE:LINE: reason".
void ReadBars(const std::string& path, const TimeZone& zone, const BarsReadOptions& options, BarSeries& series);
// The same from bytes in memory, named `name` in messages.
void ReadBarsFromBytes(std::string_view bytes, const std::string& name, const TimeZone& zone,
                       const BarsReadOptions& options, BarSeries& series);

// One time cell. Accepted (local readings in zone unless they carry Z or an
// offset such as +08:00):
//   YYYY-MM-DD, YYYY/MM/DD (month and day of one or two digits: 2024/1/2),
//   YYYYMMDD, each alone or followed by ' ' or 'T' and HH:MM (H:MM too),
//   HH:MM:SS or HHMM (then optionally Z or an offset);
//   YYYYMMDDHHMM, YYYYMMDDHHMMSS; other runs of digits are epoch seconds.
// False with the reason in why (when given).
bool ParseBarTime(const std::string& text, const TimeZone& zone, int32_t& utc_seconds, std::string* why = nullptr);
// A cell read with an explicit strftime-style format.
bool ParseBarTimeWithFormat(const std::string& text, const std::string& format, const TimeZone& zone,
                            int32_t& utc_seconds, std::string* why = nullptr);
// Whether a format is one ParseBarTimeWithFormat understands; the reason
// otherwise.
bool CheckTimeFormat(const std::string& format, std::string& why);

// The column names the reader knows, per role ("time", "date", "clock",
// "open", "high", "low", "close", "volume", "code"), in order of preference.
std::vector<std::pair<std::string, std::vector<std::string>>> BarsColumnNames();

// A float written in full (leading '+' allowed); false otherwise.
bool ParseFloatText(const std::string& text, float& out);

// The rules every series of bars meets, whether read from a file or handed
// over as a DataFrame: strictly one way in time (newest-first is reversed),
// no repeated time, finite prices above zero with high at or above low,
// volume finite and not negative. Add throws InputError for the first bar
// that breaks a rule; Finish gives the order to take the bars in.
class BarRules {
public:
    // where(k) names bar k in messages ("FILE:LINE", "row 3"), time_of(k)
    // its time as written.
    BarRules(const BarsReadOptions& options, std::function<std::string(size_t)> where,
             std::function<std::string(size_t)> time_of);
    void Add(size_t k, const HostBar& bar, bool has_volume);
    // Room for this many bars (a long file is not copied as it grows).
    void Reserve(size_t bars) {
        if (options_.sort) times_.reserve(bars);
    }
    // Whether the bars so far run newest first.
    bool NewestFirst() const { return direction_ < 0; }
    // The positions of the bars in time order (empty when they are in it
    // already); notes on what was reordered or looked odd go to notes.
    std::vector<size_t> Finish(std::vector<std::string>& notes);
    // The same, saying how: kReversed leaves order empty (the caller
    // reverses in place, with no positions to hold), kSorted fills it.
    enum class Order { kAsRead, kReversed, kSorted };
    Order Finish(std::vector<std::string>& notes, std::vector<size_t>& order);

private:
    struct Odd {
        size_t count = 0;
        std::string first;  // where the first one is (its bar need not be kept)
        std::string what;
    };
    void Note(Odd& odd, size_t k, const std::string& what);

    const BarsReadOptions& options_;
    std::function<std::string(size_t)> where_, time_of_;
    // Every bar's time only when sorting may need them; the last one always.
    std::vector<int32_t> times_;
    int32_t last_time_ = 0;
    size_t count_ = 0;
    int direction_ = 0;  // +1 oldest first, -1 newest first, 0 not known yet
    bool disordered_ = false;
    Odd zero_price_, outside_range_;
};

}  // namespace tarvel::tool
