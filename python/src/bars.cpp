// tarvel._core's side of bars: the tool's reader of bars files, the rules
// every series meets (order, repeated times, prices), and the zones, so that
// Python reads and checks bars exactly as the tarvel tool does.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bars_reader.h"
#include "time_zone.h"
#include "zone_from_python.h"

namespace py = pybind11;

namespace {

using tarvel::tool::BarRules;
using tarvel::tool::BarSeries;
using tarvel::tool::BarsReadOptions;
using tarvel::tool::TimeZone;

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using SecondsArray = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

// Shared by ReadBarsFile and CheckBars, so a file and a DataFrame meet the same settings. The two
// remedies are spelled as Python keyword arguments because the caller passes those, not the tool's
// options.
BarsReadOptions PythonOptions(const std::string& time_format, bool sort) {
    BarsReadOptions options;
    options.time_format = time_format;
    options.sort = sort;
    options.sort_remedy = "sort=True";
    options.time_format_remedy = "time_format=";
    return options;
}

// Copies the vector into a new array that owns its memory, so the caller's vector may go out of
// scope afterwards. The bytes are copied raw, so T must be a plain number type.
template <typename T>
py::array_t<T> ArrayOf(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes.
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(T));
    return array;
}

// Works in three steps: resolve the zone, read the file without the GIL, then take the GIL back to
// turn the bar records into one array per column.
py::dict ReadBarsFile(const std::string& path, const std::string& tz,
                      const std::optional<std::function<int64_t(int64_t)>>& offset_at, int32_t bias,
                      const std::string& time_format, bool sort) {
    const TimeZone zone = tarvel::python::ZoneFromPython(tz, offset_at, bias);
    BarSeries series;
    BarsReadOptions options = PythonOptions(time_format, sort);
    {
        // Other threads run while the file is read (a pipe may keep it
        // waiting for ever); a zone's offset_at takes the GIL back itself.
        py::gil_scoped_release unlocked;
        // No Python object may be touched in this scope. If ReadBars throws, unwinding takes the
        // GIL back before the exception reaches the translator in RegisterBars.
        tarvel::tool::ReadBars(path, zone, options, series);
    }
    const size_t n = series.size();
    // Times are widened from the bar's 32 bits to 64, the element type CheckBars takes and
    // LocalToUtc and ParseTimes return.
    std::vector<int64_t> time(n);
    std::vector<float> columns[5];
    for (auto& c : columns) c.resize(n);
    // The column numbers used here must keep the order of the names array below, which gives each
    // column its key.
    for (size_t k = 0; k < n; ++k) {
        const HostBar& bar = series.bars[k];
        time[k] = bar.Time;
        columns[0][k] = bar.Open;
        columns[1][k] = bar.High;
        columns[2][k] = bar.Low;
        columns[3][k] = bar.Close;
        columns[4][k] = bar.Volume;
    }
    py::dict out;
    out["time"] = ArrayOf(time);
    const char* names[5] = {"open", "high", "low", "close", "volume"};
    for (int c = 0; c < 5; ++c) out[names[c]] = ArrayOf(columns[c]);
    // The volume key is set in either case, so the caller needs this flag to tell whether the
    // volumes mean anything.
    out["has_volume"] = series.has_volume;
    out["code"] = series.code;
    out["notes"] = series.notes;
    // The list starts with n unset slots, so each must be filled before Python sees it.
    py::list time_text(n);
    for (size_t k = 0; k < n; ++k) {
        const std::string_view text = series.time_text[k];
        // A string_view need not end in a zero byte, so its length is passed along. The bytes are
        // decoded as UTF-8, and text that is not valid UTF-8 raises.
        time_text[k] = py::str(text.data(), text.size());
    }
    out["time_text"] = time_text;
    out["line"] = series.line;
    out["encoding"] = series.encoding;
    return out;
}

// The rules of BarRules over arrays (a DataFrame's columns): returns the
// positions in time order (None when they are in it) and the notes.
// where(k) names row k in messages ("row 3"), time_of(k) its time.
py::tuple CheckBars(const SecondsArray& time, const FloatArray& open, const FloatArray& high, const FloatArray& low,
                    const FloatArray& close, const std::optional<FloatArray>& volume, bool sort,
                    const std::function<std::string(size_t)>& where,
                    const std::function<std::string(size_t)>& time_of) {
    const py::ssize_t n = time.shape(0);
    // The loop below reads the columns through raw pointers without bounds checks, so a shorter
    // column has to be refused here.
    for (const FloatArray* a : {&open, &high, &low, &close})
        if (a->ndim() != 1 || a->shape(0) != n) throw py::value_error("bars: every column needs one value per bar");
    if (volume && (volume->ndim() != 1 || volume->shape(0) != n))
        throw py::value_error("bars: every column needs one value per bar");
    // The order rule of files: strictly newest first is taken in reverse.
    const BarsReadOptions options = PythonOptions("", sort);
    // The lambdas hold references to where and time_of, which outlive rules. Both may call into
    // Python, so this function keeps the GIL throughout.
    BarRules rules(
        options, [&](size_t k) { return where(k); }, [&](size_t k) { return time_of(k); });
    for (py::ssize_t k = 0; k < n; ++k) {
        HostBar bar;
        // Clears the reserved bytes too, which no assignment below sets.
        std::memset(&bar, 0, sizeof bar);
        const int64_t t = time.data()[k];
        // Tested before the cast to 32 bits: 2147483647 is accepted, while 2147483648 would wrap
        // to -2147483648 and put the bar in 1901.
        if (t < INT32_MIN || t > INT32_MAX)
            throw tarvel::tool::InputError(where(static_cast<size_t>(k)) + " (" + time_of(static_cast<size_t>(k)) +
                                           "): outside the bars' time range (1901-12-13 .. 2038-01-19)");
        bar.Time = static_cast<int32_t>(t);
        bar.Open = open.data()[k];
        bar.High = high.data()[k];
        bar.Low = low.data()[k];
        bar.Close = close.data()[k];
        // A missing volume is stored as 0, and the flag passed to Add tells it apart from a real
        // volume of 0.
        bar.Volume = volume ? volume->data()[k] : 0.0f;
        rules.Add(static_cast<size_t>(k), bar, volume.has_value());
    }
    std::vector<std::string> notes;
    // Comes after the last Add, since the order can be judged only once all rows are in. An empty
    // result means the rows can stay as they are; three bars given strictly newest first yield 2,
    // 1, 0.
    const std::vector<size_t> order = rules.Finish(notes);
    py::object positions = py::none();
    if (!order.empty()) {
        std::vector<int64_t> as_int(order.begin(), order.end());
        positions = ArrayOf(as_int);
    }
    return py::make_tuple(positions, notes);
}

// Local clock readings (seconds counted from 1970 on the wall clock) to UTC
// in a zone, as the reader converts them; a reading that does not exist in
// the zone is an error naming its position.
py::array_t<int64_t> LocalToUtc(const SecondsArray& wall, const std::string& tz,
                                const std::optional<std::function<int64_t(int64_t)>>& offset_at, int32_t bias,
                                const std::function<std::string(size_t)>& describe) {
    const TimeZone zone = tarvel::python::ZoneFromPython(tz, offset_at, bias);
    const py::ssize_t n = wall.shape(0);
    std::vector<int64_t> utc(static_cast<size_t>(n));
    for (py::ssize_t k = 0; k < n; ++k) {
        // The count is split into calendar fields first, because the zone converts clock readings.
        // In a zone eight hours ahead of UTC, 28800 reads as 1970-01-01 08:00 and becomes 0.
        const std::optional<int64_t> t = zone.LocalToUtc64(tarvel::tool::CivilFromSeconds(wall.data()[k]));
        // One bad reading fails the whole call, so no partly converted array is returned. The
        // describe callback runs only in this case.
        if (!t)
            throw tarvel::tool::InputError(describe(static_cast<size_t>(k)) + ": this clock reading does not exist in " +
                                           zone.Name() + " (the clocks were put forward over it)");
        utc[static_cast<size_t>(k)] = *t;
    }
    return ArrayOf(utc);
}

// Time texts (a DataFrame's string column) read by the reader's rules.
py::array_t<int64_t> ParseTimes(const std::vector<std::string>& texts, const std::string& tz,
                                const std::optional<std::function<int64_t(int64_t)>>& offset_at, int32_t bias,
                                const std::string& time_format, const std::function<std::string(size_t)>& describe) {
    const TimeZone zone = tarvel::python::ZoneFromPython(tz, offset_at, bias);
    std::string why;
    // Checked once before the loop, so a bad format is reported as such, even with no texts, and
    // is not blamed on the first row.
    if (!time_format.empty() && !tarvel::tool::CheckTimeFormat(time_format, why))
        throw tarvel::tool::InputError("time_format: " + why);
    std::vector<int64_t> out(texts.size());
    for (size_t k = 0; k < texts.size(); ++k) {
        int32_t t = 0;
        // An empty time_format means none was given, and the reader's own parsing applies. Both
        // parsers leave their reason in why for the message below.
        const bool read = time_format.empty()
                              ? tarvel::tool::ParseBarTime(texts[k], zone, t, &why)
                              : tarvel::tool::ParseBarTimeWithFormat(texts[k], time_format, zone, t, &why);
        // The hint to give time_format= is added only when the caller has not already given one.
        if (!read)
            throw tarvel::tool::InputError(describe(k) + ": cannot read time '" + texts[k] + "': " + why +
                                           (time_format.empty() ? "; or give time_format= (e.g. %d/%m/%Y)" : ""));
        out[k] = t;
    }
    return ArrayOf(out);
}

}  // namespace

void RegisterBars(py::module_& m) {
    // Static because the translator below captures nothing and runs long after this function has
    // returned. As a subclass of ValueError, BarsError is also caught by Python code that handles
    // ValueError.
    static py::exception<tarvel::tool::InputError> bars_error(m, "BarsError", PyExc_ValueError);
    // Translators are not tied to single functions, so this one also serves the readers bound in
    // RegisterBarsFile. An exception matching neither handler leaves the lambda and goes on to the
    // next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const tarvel::tool::OpenError& e) {
            // A file that cannot be opened becomes FileNotFoundError, an OSError, so handlers for
            // BarsError or ValueError do not catch it.
            PyErr_SetString(PyExc_FileNotFoundError, e.what());
        } catch (const tarvel::tool::InputError& e) {
            bars_error(e.what());
        }
    });
    // No argument has a default, so the Python side must pass them all; offset_at may be None.
    m.def("read_bars", &ReadBarsFile, py::arg("path"), py::arg("tz"), py::arg("offset_at"), py::arg("bias"),
          py::arg("time_format"), py::arg("sort"),
          "Reads a bars file as the tarvel tool does; a dict of arrays, code, notes.");
    m.def("check_bars", &CheckBars, py::arg("time"), py::arg("open"), py::arg("high"), py::arg("low"),
          py::arg("close"), py::arg("volume"), py::arg("sort"), py::arg("where"), py::arg("time_of"),
          "The bars rules over arrays: (positions in time order or None, notes); raises BarsError.");
    m.def("local_to_utc", &LocalToUtc, py::arg("wall"), py::arg("tz"), py::arg("offset_at"), py::arg("bias"),
          py::arg("describe"), "Local clock readings to UTC seconds in a zone, as the reader converts them.");
    m.def("parse_times", &ParseTimes, py::arg("texts"), py::arg("tz"), py::arg("offset_at"), py::arg("bias"),
          py::arg("time_format"), py::arg("describe"), "Time texts to UTC seconds by the reader's rules.");
    m.def("bars_column_names", &tarvel::tool::BarsColumnNames, "The column names the reader knows, per role.");
    // Takes no offset_at, so it suits the zones is_fixed_or_local accepts. By the sign rule, a
    // zone eight hours ahead of UTC gives -480.
    m.def("zone_bias", [](const std::string& tz) { return TimeZone::Parse(tz, "tz").Bias(); }, py::arg("tz"),
          "The standard-time bias (minutes, UTC = local + bias) of UTC, an offset or local.");
    m.def("is_fixed_or_local", &TimeZone::IsFixedOrLocal, py::arg("tz"),
          "Whether tz is UTC, an offset or local (no zone database needed).");
}
