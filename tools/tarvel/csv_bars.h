// Bars files for the tool's subcommands: the shared reader (bars_reader.h)
// with its notes printed on standard error.
#pragma once

#include <string>

#include "bars_reader.h"

namespace tarvel::tool {

// Reads a bars file ("-" for standard input); throws InputError
// "FILE:LINE: reason". The reader's notes go to standard error unless quiet.
// newest > 0 keeps only the newest that many bars (after any sorting).
BarSeries ReadBarsCsv(const std::string& path, const TimeZone& zone, const BarsReadOptions& options = {},
                      bool quiet = false, size_t newest = 0);
// The same into an existing series, whose storage is reused (a screen reads
// file after file into one).
void ReadBarsCsv(const std::string& path, const TimeZone& zone, BarSeries& into,
                 const BarsReadOptions& options = {}, bool quiet = false, size_t newest = 0);


// Prints the series' notes on standard error, one line each.
void PrintNotes(const BarSeries& series);

}  // namespace tarvel::tool
