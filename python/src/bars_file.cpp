// tarvel._core: a bars file read by the shared reader for screens that read
// their files in the workers: the bars and the times as written, without a
// DataFrame in between (tarvel.read_bars gives the same bars as a frame).
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bars_reader.h"
#include "level_series.h"
#include "resample.h"
#include "time_zone.h"
#include "zone_from_python.h"

namespace py = pybind11;

namespace {

template <typename T>
py::array_t<T> Column(const std::vector<HostBar>& bars, T HostBar::*field) {
    py::array_t<T> out(static_cast<py::ssize_t>(bars.size()));
    T* data = out.mutable_data();
    for (size_t k = 0; k < bars.size(); ++k) data[k] = bars[k].*field;
    return out;
}

// The times as written, as one numpy array of fixed-width bytes: the cells
// written straight into the bytes object, no copy of them to free per file.
py::array TimeTexts(const tarvel::tool::BarSeries& series) {
    size_t width = 1;
    for (const std::string_view text : series.time_text) width = std::max(width, text.size());
    auto cells = py::reinterpret_steal<py::bytes>(
        PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(series.size() * width)));
    if (!cells) throw py::error_already_set();
    char* out = PyBytes_AS_STRING(cells.ptr());
    for (size_t k = 0; k < series.size(); ++k) {
        const std::string_view text = series.time_text[k];
        std::memcpy(out + k * width, text.data(), text.size());
        std::memset(out + k * width + text.size(), 0, width - text.size());
    }
    return py::module_::import("numpy").attr("frombuffer")(cells, "S" + std::to_string(width));
}

py::dict BarsOf(const tarvel::tool::BarSeries& series) {
    py::dict bars;
    bars["time"] = Column(series.bars, &HostBar::Time);
    bars["open"] = Column(series.bars, &HostBar::Open);
    bars["high"] = Column(series.bars, &HostBar::High);
    bars["low"] = Column(series.bars, &HostBar::Low);
    bars["close"] = Column(series.bars, &HostBar::Close);
    if (series.has_volume) bars["volume"] = Column(series.bars, &HostBar::Volume);
    return bars;
}

// A bars file (a screen's security or its index) read and resampled to a
// level as `tarvel screen --level` reads it, by the same code: the bars,
// and each column the chain reads (named as the file's header names it) at
// the level; a column whose meaning there is not known is refused.
py::tuple ReadBarsFileAtLevel(const std::string& path, const std::string& tz,
                              const std::optional<std::function<int64_t(int64_t)>>& offset_at, int32_t bias,
                              const std::string& time_format, bool sort, const std::string& level_name,
                              size_t newest, const std::vector<std::string>& read_columns) {
    tarvel::tool::ResampleOptions resample;
    resample.level = tarvel::tool::FindResampleLevel(level_name);
    if (resample.level == nullptr)
        throw py::value_error("level: expected one of " + tarvel::tool::ResampleLevelNames() + ", got '" + level_name +
                              "'");
    const tarvel::tool::TimeZone zone = tarvel::python::ZoneFromPython(tz, offset_at, bias);
    tarvel::tool::BarsReadOptions options;
    options.time_format = time_format;
    options.sort = sort;
    options.sort_remedy = "sort=True";
    options.time_format_remedy = "time_format=";
    options.text_columns = read_columns;
    tarvel::tool::BarSeries series;
    tarvel::tool::ReadBars(path, zone, options, series);
    tarvel::tool::ResampleBarSeries(series, zone, resample, newest, read_columns, "level=");
    py::dict bars = BarsOf(series);
    for (const std::string& name : read_columns) {
        const int column = series.FindColumn(name);
        if (column >= 0) {
            const std::vector<float> values = series.NumericColumn(column);
            py::array_t<float> array(static_cast<py::ssize_t>(values.size()));
            std::copy(values.begin(), values.end(), array.mutable_data());
            bars[py::str(series.column_names[static_cast<size_t>(column)])] = array;
        }
    }
    return py::make_tuple(bars, TimeTexts(series), zone.Bias(), series.notes, series.code);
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
            py::dict bars = BarsOf(series);
            return py::make_tuple(bars, TimeTexts(series), bias, series.notes, series.code);
        },
        py::arg("path"), py::arg("tz"),
        "Reads a bars file as `tarvel screen` does, in a zone that is UTC, an offset or local: ({time: UTC "
        "seconds, open..volume: float32}, the times as written (bytes), the zone's standard bias in minutes, "
        "the reader's notes, the code the file names or ''). Raises BarsError 'FILE:LINE: reason'.");
    m.def("read_bars_file_at_level", &ReadBarsFileAtLevel, py::arg("path"), py::arg("tz"), py::arg("offset_at"),
          py::arg("bias"), py::arg("time_format"), py::arg("sort"), py::arg("level"), py::arg("newest"),
          py::arg("read_columns"),
          "Reads a bars file and resamples it to a level as `tarvel screen --level` does: as read_bars_file, the "
          "bars and the columns read_columns names at the level. Raises BarsError.");
}
