#include "level_series.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <type_traits>

#include "bars_error.h"

namespace tarvel::tool {

namespace {

// The amount column's names (as resample takes them), in any case.
bool IsAmountColumn(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "amount" || name == "成交额";
}

// A sum as the resampled file writes it: the shortest text that reads back
// to the same float.
std::string FloatText(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, ptr);
}

}  // namespace

void ResampleBarSeries(BarSeries& bars, const TimeZone& zone, const ResampleOptions& options, size_t newest,
                       const std::vector<std::string>& read_columns, const std::string& level_option) {
    // A column read at the level is one whose meaning there is known: the
    // prices and the volume are in the resampled bars, the amount is summed
    // with the volume. Any other column could be summed or taken last: it is
    // refused rather than read minute by minute against the level's bars.
    int amount_column = -1;
    for (const std::string& name : read_columns) {
        const int column = bars.FindColumn(name);
        if (column < 0 || std::find(std::begin(bars.value_column), std::end(bars.value_column), column) !=
                              std::end(bars.value_column))
            continue;  // no such column (the chain says so), or a price or the volume
        if (IsAmountColumn(bars.column_names[static_cast<size_t>(column)])) {
            amount_column = column;
            continue;
        }
        throw InputError(bars.source + ": the column '" + name + "' is read at " + options.level->name +
                         " bars, but only the prices, the volume and the amount have a meaning there (the highest "
                         "high, the summed volume, ...); whether its " + options.level->name +
                         " value is the sum or the last of its bars is not known: resample the files with it "
                         "yourself and screen those without " + level_option);
    }
    std::vector<float> amount;
    if (amount_column >= 0) amount = bars.NumericColumn(amount_column);
    const ResampledBars resampled =
        Resample(bars.bars, amount_column >= 0 ? &amount : nullptr, zone, options,
                 [&](size_t k) { return bars.source + ":" + std::to_string(bars.line[k]); });
    const size_t n = resampled.bars.size();
    const size_t skip = newest > 0 && newest < n ? n - newest : 0;
    using Line = std::decay_t<decltype(bars.line[0])>;
    std::vector<Line> line;
    for (size_t k = skip; k < n; ++k) line.push_back(bars.line[resampled.last[k]]);
    bars.line = std::move(line);
    bars.bars.assign(resampled.bars.begin() + static_cast<std::ptrdiff_t>(skip), resampled.bars.end());
    bars.time_text.clear();
    for (size_t k = skip; k < n; ++k) bars.time_text.push_back(resampled.time_text[k]);
    // The column names stay, so that col:NAME finds the prices and the
    // volume (read from the bars); of the texts only the amount's is kept,
    // as the level's sums.
    for (size_t c = 0; c < bars.column_text.size(); ++c) {
        bars.column_text[c].clear();
        if (static_cast<int>(c) != amount_column) continue;
        for (size_t k = skip; k < n; ++k) bars.column_text[c].push_back(FloatText(resampled.amount[k]));
    }
}

}  // namespace tarvel::tool
