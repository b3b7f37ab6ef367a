// tarvel._core: a bars file read by the shared reader for screens that read
// their files in the workers: the bars and the times as written, without a
// DataFrame in between (tarvel.read_bars gives the same bars as a frame).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bars_reader.h"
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
            tarvel::tool::BarsReadOptions options;
            options.sort_remedy = "sort=True (tarvel.read_bars)";
            options.time_format_remedy = "time_format= (tarvel.read_bars)";
            // UTC, offsets and local only: an IANA name given to the C library would change the
            // zone of the whole process (tarvel.read_bars takes those through zoneinfo).
            if (!tarvel::tool::TimeZone::IsFixedOrLocal(tz)) throw py::value_error("tz: " + tz + " needs zoneinfo");
            const tarvel::tool::TimeZone zone = tarvel::tool::TimeZone::Parse(tz, "tz");
            const int32_t bias = zone.Bias();
            {
                py::gil_scoped_release unlocked;
                tarvel::tool::ReadBars(path, zone, options, series);
            }
            size_t width = 1;
            for (const std::string_view text : series.time_text) width = std::max(width, text.size());
            // The cells written straight into the bytes object: no copy of
            // them to free per file.
            auto cells = py::reinterpret_steal<py::bytes>(
                PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(series.size() * width)));
            if (!cells) throw py::error_already_set();
            char* out = PyBytes_AS_STRING(cells.ptr());
            for (size_t k = 0; k < series.size(); ++k) {
                const std::string_view text = series.time_text[k];
                std::memcpy(out + k * width, text.data(), text.size());
                std::memset(out + k * width + text.size(), 0, width - text.size());
            }
            py::array texts = py::module_::import("numpy").attr("frombuffer")(cells, "S" + std::to_string(width));
            py::dict bars;
            bars["time"] = Column(series.bars, &HostBar::Time);
            bars["open"] = Column(series.bars, &HostBar::Open);
            bars["high"] = Column(series.bars, &HostBar::High);
            bars["low"] = Column(series.bars, &HostBar::Low);
            bars["close"] = Column(series.bars, &HostBar::Close);
            if (series.has_volume) bars["volume"] = Column(series.bars, &HostBar::Volume);
            return py::make_tuple(bars, texts, bias, series.notes, series.code);
        },
        py::arg("path"), py::arg("tz"),
        "Reads a bars file as `tarvel screen` does, in a zone that is UTC, an offset or local: ({time: UTC "
        "seconds, open..volume: float32}, the times as written (bytes), the zone's standard bias in minutes, "
        "the reader's notes, the code the file names or ''). Raises BarsError 'FILE:LINE: reason'.");
}
