#include "csv_bars.h"

#include <cstdio>

namespace tarvel::tool {

void PrintNotes(const BarSeries& series) {
    for (const std::string& note : series.notes) std::fprintf(stderr, "%s\n", note.c_str());
}

void KeepNewestBars(BarSeries& series, size_t newest) {
    if (newest == 0 || series.size() <= newest) return;
    const auto drop = static_cast<std::ptrdiff_t>(series.size() - newest);
    auto drop_oldest = [drop](auto& per_bar) {
        if (static_cast<std::ptrdiff_t>(per_bar.size()) >= drop) per_bar.erase(per_bar.begin(), per_bar.begin() + drop);
    };
    drop_oldest(series.bars);
    drop_oldest(series.time_text);
    drop_oldest(series.line);
    // Columns whose text was not kept hold none to drop.
    for (std::vector<std::string>& column : series.column_text)
        if (!column.empty()) drop_oldest(column);
}

BarSeries ReadBarsCsv(const std::string& path, const TimeZone& zone, const BarsReadOptions& options, bool quiet,
                      size_t newest) {
    BarSeries series;
    ReadBarsCsv(path, zone, series, options, quiet, newest);
    return series;
}

void ReadBarsCsv(const std::string& path, const TimeZone& zone, BarSeries& series, const BarsReadOptions& options,
                 bool quiet, size_t newest) {
    BarsReadOptions told = options;
    // A FIFO without a writer would wait in silence.
    if (!quiet && !told.waiting)
        told.waiting = [](const std::string& note) {
            std::fprintf(stderr, "%s\n", note.c_str());
            std::fflush(stderr);
        };
    try {
        ReadBars(path, zone, told, series);
    } catch (const OpenError& error) {
        throw InputError(std::string("tarvel: ") + error.what());
    }
    if (!quiet) PrintNotes(series);
    KeepNewestBars(series, newest);
}

}  // namespace tarvel::tool
