/*
 * Turns plain high/low prices into host bars and runs exported functions on them through a record
 * that borrows the fixture's own vectors. The caller supplies the library state, so calls share
 * state only when given the same object.
 */
#include "support/bars.h"

#include <cstring>

namespace tarvel::testing {

std::vector<HostBar> BarsFromHighLow(const std::vector<HighLow>& prices, int32_t first_time,
                                     int32_t step) {
    std::vector<HostBar> bars(prices.size());
    for (size_t k = 0; k < prices.size(); ++k) {
        HostBar& bar = bars[k];
        std::memset(&bar, 0, sizeof bar);
        // Long daily series run past 2038: wrap like the host's 32-bit field
        // instead of overflowing a signed int.
        bar.Time = static_cast<int32_t>(static_cast<uint32_t>(first_time) +
                                        static_cast<uint32_t>(k) * static_cast<uint32_t>(step));
        bar.High = prices[k].high;
        bar.Low = prices[k].low;
        // Opening at the low and closing at the high makes a 12/10 pair a rising bar.
        bar.Open = prices[k].low;
        bar.Close = prices[k].high;
        bar.Volume = 1000.0f;
    }
    return bars;
}

std::vector<HighLow> HighLows(const std::vector<std::pair<float, float>>& pairs) {
    std::vector<HighLow> out;
    for (const auto& [high, low] : pairs) out.push_back({.high = high, .low = low});
    return out;
}

std::unique_ptr<LibraryState> FreshState() { return std::make_unique<LibraryState>(); }

RecordFixture::RecordFixture(std::vector<HostBar> series, uint8_t period) : bars(std::move(series)) {
    // Sized from the member because series has already been moved from.
    for (auto& p : param) p.assign(bars.size(), 0.0f);
    // The prefill shows which slots a call left unwritten.
    result.assign(bars.size(), kUntouched);
    record.PeriodCode = period;
    Refresh();
}

// Call this again after resizing or replacing a vector, since the record keeps raw pointers and a
// copied count.
void RecordFixture::Refresh() {
    record.StockCode = "600000";
    record.BarCount = static_cast<int32_t>(bars.size());
    record.Bars = bars.data();
    record.Param1 = param[0].data();
    record.Param2 = param[1].data();
    record.Param3 = param[2].data();
    record.Param4 = param[3].data();
    record.Result = result.data();
}

// Passes the record as it stands, without refreshing it, so manual edits to its fields reach the
// function.
int32_t RecordFixture::Call(ExportFunction function, LibraryState& state) {
    return CallExport(function, state, &record);
}

}  // namespace tarvel::testing
