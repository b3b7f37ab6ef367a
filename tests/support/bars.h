// Small builders for host records in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "host/export_table.h"
#include "host/library_state.h"
#include "tarvel/tarvel.h"

namespace tarvel::testing {

struct HighLow {
    float high;
    float low;
};

// The (high, low) pairs of a shared worked example as HighLow records.
std::vector<HighLow> HighLows(const std::vector<std::pair<float, float>>& pairs);

// Daily bars from (high, low) pairs; open and close sit inside the range.
std::vector<HostBar> BarsFromHighLow(const std::vector<HighLow>& prices,
                                     int32_t first_time = 1262332800, int32_t step = 86400);

// A fresh library state, as at load (the process-wide one is never used).
std::unique_ptr<LibraryState> FreshState();

// Owns the arrays a record points to. Result starts filled with a sentinel
// so that tests can tell written elements from untouched ones.
struct RecordFixture {
    static constexpr float kUntouched = -777.0f;

    std::vector<HostBar> bars;
    std::vector<float> param[4];
    std::vector<float> result;
    HostCallRecord record{};

    explicit RecordFixture(std::vector<HostBar> series, uint8_t period = 8);
    // Points the record at the current arrays again (after resizing them).
    void Refresh();
    int32_t Call(ExportFunction function, LibraryState& state);
};

}  // namespace tarvel::testing
