// The bars of one call as the binding gets them from Python: one array per
// column, checked to hold one value per bar, then laid into host records.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tarvel/tarvel.h"

namespace tarvel::python {

using FloatArray = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;
using TimeArray = pybind11::array_t<int32_t, pybind11::array::c_style | pybind11::array::forcecast>;

// The number of bars; throws ValueError naming the column that does not fit.
inline pybind11::ssize_t CheckedBarCount(const TimeArray& time, const FloatArray& open, const FloatArray& high,
                                         const FloatArray& low, const FloatArray& close, const FloatArray& volume) {
    const pybind11::ssize_t n = time.ndim() == 1 ? time.shape(0) : -1;
    if (n < 0) throw pybind11::value_error("time must be one-dimensional");
    const FloatArray* columns[] = {&open, &high, &low, &close, &volume};
    const char* names[] = {"open", "high", "low", "close", "volume"};
    for (int c = 0; c < 5; ++c)
        if (columns[c]->ndim() != 1 || columns[c]->shape(0) != n)
            throw pybind11::value_error(std::string(names[c]) + ": expected " + std::to_string(n) + " values");
    if (n > INT32_MAX) throw pybind11::value_error("too many bars");
    return n;
}

// Fills `bars` with n host records (unused bytes zero), reusing its storage.
inline void LayHostBars(std::vector<HostBar>& bars, pybind11::ssize_t n, const TimeArray& time,
                        const FloatArray& open, const FloatArray& high, const FloatArray& low,
                        const FloatArray& close, const FloatArray& volume) {
    bars.resize(static_cast<size_t>(n));
    for (pybind11::ssize_t k = 0; k < n; ++k) {
        HostBar& bar = bars[static_cast<size_t>(k)];
        std::memset(&bar, 0, sizeof bar);
        bar.Time = time.data()[k];
        bar.Open = open.data()[k];
        bar.High = high.data()[k];
        bar.Low = low.data()[k];
        bar.Close = close.data()[k];
        bar.Volume = volume.data()[k];
    }
}

}  // namespace tarvel::python
