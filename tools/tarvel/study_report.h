// The tables a study writes (CSV and JSON from the same cells) and its
// report: one page with the aggregates, the distributions of the forward
// returns, the mean return path, the occurrences per year and every
// occurrence, each linked to the replay chart of its security at its day.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "csv_bars.h"
#include "study.h"
#include "time_zone.h"

namespace tarvel::tool {

// A cell as the CSV writes it; text cells are quoted in JSON, number cells
// are bare (null when empty).
struct TableCell {
    std::string text;
    bool is_text = false;
};
using TableRow = std::vector<TableCell>;

std::string TableCsv(const std::vector<std::string>& header, const std::vector<TableRow>& rows);
// A list of objects, one per row.
std::string TableJson(const std::vector<std::string>& header, const std::vector<TableRow>& rows);
// One row as TableCsv writes it (its line end included), and as TableJson
// writes it ("\n  {...}", without the comma that joins it to the row before).
void AppendCsvLine(const TableRow& row, std::string& text);
void AppendJsonObject(const std::vector<std::string>& header, const TableRow& row, std::string& text);

// The returns from an entry close to each close after it up to `bars`
// (index k-1: k bars later); empty when the longest window was left out.
std::vector<double> ReturnPath(const StudySeries& series, const ForwardWindow& window, int bars);

// The return paths of one set, summed over securities as the values at
// each bar after the entry.
struct PathSample {
    std::vector<std::vector<double>> at;  // at[k-1]: the returns k bars after the entry
    void Add(const std::vector<double>& path);
};

// One security of the report.
struct StudyReportSecurity {
    std::string code;
    std::string file;        // read again for its chart page
    int first_bar = 0;       // the earliest day any of its occurrences opens its chart at
};

struct StudyReportOptions {
    std::string dir;         // replaced as a whole, as a screen's report
    std::string title;       // "tarvel study kxian,bi --event bi:bottom"
    std::string command;     // the command line, for the page to show
    std::vector<int> horizons;
    uint8_t period = 8;
    TimeZone zone = TimeZone::Fixed(0);
    size_t jobs = 0;
    bool progress = false;
    // Reads a security's bars file as the study read it.
    std::function<BarSeries(const std::string& file)> read_bars;
};

struct StudyReportData {
    std::vector<std::string> occurrence_header, aggregate_header;
    std::vector<TableRow> occurrences, aggregates;  // the cells of the CSV files
    std::vector<size_t> security;  // per occurrence: index into securities
    std::vector<int> day;          // per occurrence: the bar its chart opens at
    std::vector<StudyReportSecurity> securities;
    const std::vector<SecurityStudy>* studies = nullptr;
    PathSample shown_paths, hindsight_paths;
};

// Whether this build has the browser libraries the report needs.
bool StudyReportAvailable();

// Writes DIR/index.html and DIR/charts/STEM.html for each security with
// occurrences, building beside DIR and swapping it in at the end. Throws
// OutputError (InputError when a bars file cannot be read again).
void WriteStudyReport(const StudyReportOptions& options, const StudyReportData& data);

}  // namespace tarvel::tool
