#include "csv_bars.h"

#include <cstdio>

namespace tarvel::tool {

void PrintNotes(const BarSeries& series) {
    for (const std::string& note : series.notes) std::fprintf(stderr, "%s\n", note.c_str());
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
    // The reader keeps only the newest bars while it reads (every line still
    // checked), so memory does not grow with the file.
    if (newest > 0) told.keep_newest = newest;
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
}

}  // namespace tarvel::tool
