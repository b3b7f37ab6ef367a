// Fuzz target: any bytes as a bars file. The reader must give either bars
// that meet every rule (strictly ascending times, finite prices not below
// zero, high at or above low, one line number and time text per bar) or one
// message that names the file and a line. It never crashes, never reads
// outside the bytes, and holds at most one line beyond them.
//
// Input layout: the first byte chooses the options (bit 0 sort, bit 1 an
// explicit time format, bit 2 the zone +08:00 instead of UTC); the rest is
// the file. The seeds are the reader's fixtures, one per form of file
// (tests/fixtures/bars), each read as a file whose first byte is the flags.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bars_reader.h"

namespace {

using tarvel::tool::BarSeries;
using tarvel::tool::BarsReadOptions;
using tarvel::tool::InputError;
using tarvel::tool::TimeZone;

constexpr uint8_t kSort = 1, kTimeFormat = 2, kShanghai = 4;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "tarvel bars fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

void CheckSeries(const BarSeries& series) {
    if (series.size() == 0) Fail("bars", "read without a single bar");
    if (series.line.size() != series.size() || series.time_text.size() != series.size())
        Fail("bars", "line numbers or time texts do not match the bars");
    for (const auto& column : series.column_text)
        if (!column.empty() && column.size() != series.size()) Fail("bars", "a column's texts do not match the bars");
    for (size_t k = 0; k < series.size(); ++k) {
        const HostBar& bar = series.bars[k];
        for (float price : {bar.Open, bar.High, bar.Low, bar.Close})
            if (!std::isfinite(price) || price < 0.0f) Fail("bars", "a price that is not finite or below zero");
        if (bar.High < bar.Low) Fail("bars", "high below low");
        if (series.has_volume && !(std::isfinite(bar.Volume) && bar.Volume >= 0.0f)) Fail("bars", "bad volume");
        if (k > 0 && bar.Time <= series.bars[k - 1].Time) Fail("bars", "times not strictly ascending");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t flags = size > 0 ? data[0] : 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    BarsReadOptions options;
    options.sort = (flags & kSort) != 0;
    options.text_columns = {"amount", "note", "ref"};  // extra columns kept as a parameter would
    if (flags & kTimeFormat) options.time_format = "%Y%m%d %H:%M";
    const TimeZone zone = TimeZone::Fixed((flags & kShanghai) ? 8 * 60 : 0);
    BarSeries series;
    try {
        tarvel::tool::ReadBarsFromBytes(bytes, "fuzz", zone, options, series);
    } catch (const InputError& error) {
        const std::string message = error.what();
        // "fuzz:LINE: reason", one line.
        if (message.rfind("fuzz:", 0) != 0 || message.size() < 7 || message[5] < '1' || message[5] > '9')
            Fail("message without a line", message);
        if (message.find('\n') != std::string::npos) Fail("message of more than one line", message);
        return 0;
    }
    CheckSeries(series);
    return 0;
}
