// tarvel._core: a bars file read by the tool's own reader, for screens that
// read their files in the workers: the same bars, times and messages as
// `tarvel screen`, without a DataFrame in between.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "csv_bars.h"
#include "errors.h"
#include "time_zone.h"

namespace py = pybind11;

namespace {

template <typename T>
py::array_t<T> Column(const std::vector<HostBar>& bars, T HostBar::*field) {
    py::array_t<T> out(static_cast<py::ssize_t>(bars.size()));
    T* data = out.mutable_data();
    for (size_t k = 0; k < bars.size(); ++k) data[k] = bars[k].*field;
    return out;
}

}  // namespace

void RegisterBarsFile(py::module_& m) {
    m.def(
        "read_bars_file",
        [](const std::string& path, const std::string& tz) {
            // Reused from file to file, as a screen of the tool does.
            thread_local tarvel::tool::BarSeries series;
            int32_t bias = 0;
            try {
                const tarvel::tool::TimeZone zone = tarvel::tool::TimeZone::Parse(tz);
                bias = zone.Bias();
                py::gil_scoped_release unlocked;
                tarvel::tool::ReadBarsCsv(path, zone, series);
            } catch (const tarvel::tool::InputError& error) {
                throw py::value_error(error.what());
            }
            size_t width = 1;
            for (const std::string& text : series.time_text) width = std::max(width, text.size());
            std::string cells(series.size() * width, '\0');
            for (size_t k = 0; k < series.size(); ++k)
                std::memcpy(cells.data() + k * width, series.time_text[k].data(), series.time_text[k].size());
            py::array texts = py::module_::import("numpy").attr("frombuffer")(
                py::bytes(cells), "S" + std::to_string(width));
            py::dict bars;
            bars["time"] = Column(series.bars, &HostBar::Time);
            bars["open"] = Column(series.bars, &HostBar::Open);
            bars["high"] = Column(series.bars, &HostBar::High);
            bars["low"] = Column(series.bars, &HostBar::Low);
            bars["close"] = Column(series.bars, &HostBar::Close);
            bars["volume"] = Column(series.bars, &HostBar::Volume);
            return py::make_tuple(bars, texts, bias);
        },
        py::arg("path"), py::arg("tz"),
        "Reads a bars file as `tarvel screen` does: ({time: UTC seconds, open..volume: float32}, the times "
        "as written (bytes), the zone's standard bias in minutes). Raises ValueError 'FILE:LINE: reason'.");
}
