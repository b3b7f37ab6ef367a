// Bars from a CSV file with a header line: a time column and open, high,
// low, close, volume, in any order, with any extra columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvel/tarvel.h"
#include "time_zone.h"

namespace tarvel::tool {

struct BarSeries {
    std::string source;                  // file name as given, "<stdin>" for standard input
    std::vector<HostBar> bars;           // oldest first, Time in UTC seconds
    std::vector<std::string> time_text;  // the time as written
    std::vector<size_t> line;            // line number of each bar in the file

    // Every column of the header, lower-cased, and each bar's text in it.
    std::vector<std::string> column_names;
    std::vector<std::vector<std::string>> column_text;

    size_t size() const { return bars.size(); }
    // The index of a column (case-insensitive), or -1.
    int FindColumn(const std::string& name) const;
    // A numeric column as floats; throws "FILE:LINE: ..." for a cell that is
    // not a finite number.
    std::vector<float> NumericColumn(int column) const;
};

// Reads a bars file ("-" for standard input). The time column is named
// date, time, datetime or timestamp (a date column and a time column are
// joined); it holds epoch seconds (UTC), "YYYY-MM-DD", "YYYY/MM/DD" or
// either with " HH:MM[:SS]" or "THH:MM[:SS]" (local time in zone, unless
// followed by Z or an offset such as +08:00). Bars must be in strictly
// ascending time order. Throws InputError "FILE:LINE: reason".
BarSeries ReadBarsCsv(const std::string& path, const TimeZone& zone);
// The same into an existing series, whose storage is reused (a screen reads
// file after file into one).
void ReadBarsCsv(const std::string& path, const TimeZone& zone, BarSeries& into);

// Parses one time cell; false when it is not a time this reader accepts.
bool ParseBarTime(const std::string& text, const TimeZone& zone, int32_t& utc_seconds);

// A float written in full (leading '+' allowed); false otherwise.
bool ParseFloatText(const std::string& text, float& out);

}  // namespace tarvel::tool
