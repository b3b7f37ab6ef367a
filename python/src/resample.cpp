// tarvel._core: bars resampled to a longer period by the code of `tarvel
// resample`, so that both give the same bars.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bar_columns.h"
#include "bars_error.h"
#include "host_reason.h"
#include "levels.h"
#include "structure_tables_py.h"
#include "tarvel/embed.hpp"
#include "resample.h"
#include "sessions.h"
#include "time_zone.h"
#include "zone_from_python.h"

namespace py = pybind11;

namespace {

using tarvel::python::FloatArray;
using tarvel::python::TimeArray;
using tarvel::tool::TimeZone;

// Makes longer bars out of shorter ones, either for one period or for several levels at once with
// the structure found on each and how they nest. Both bindings follow the same path: options and
// zone are read from the Python arguments, the columns are checked and laid out as HostBar
// records, the shared code does the work, and the result is split back into NumPy columns. Input
// row numbers travel with each longer bar as first and last, so callers can trace it to its
// source. The GIL stays held throughout, and describe may call back into Python.
template <typename T>
py::array_t<T> ArrayFrom(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// Resamples to a single level. The result has an amount column only when amount was passed in, so
// callers must test for the key; period is the code of the chosen level, to be passed on with the
// new bars.
py::dict Resample(const TimeArray& time, const FloatArray& open, const FloatArray& high, const FloatArray& low,
                  const FloatArray& close, const FloatArray& volume, const std::optional<FloatArray>& amount,
                  const std::string& level_name, const std::string& tz,
                  const std::optional<std::function<int64_t(int64_t)>>& offset_at, int32_t bias,
                  const std::optional<std::string>& sessions, const std::string& sessions_name, bool drop_outside,
                  bool complete_only, const std::function<std::string(size_t)>& describe) {
    tarvel::tool::ResampleOptions options;
    options.level = tarvel::tool::FindResampleLevel(level_name);
    // FindResampleLevel returns nullptr for a name it does not know. The check must come before
    // any use of options.level, whose period_code is read at the end.
    if (options.level == nullptr)
        throw py::value_error("to: expected one of " + tarvel::tool::ResampleLevelNames() + ", got '" + level_name + "'");
    // Without a session table the options keep the sessions they were created with; sessions_name
    // is used only when a table is given.
    if (sessions) options.sessions = tarvel::tool::ParseSessionTable(*sessions, sessions_name);
    options.drop_outside = drop_outside;
    options.complete_only = complete_only;
    // The remedies are written as Python keyword arguments, the form in which a caller of this
    // binding can apply them.
    options.drop_remedy = "drop_outside=True";
    options.sessions_remedy = "sessions=";
    const TimeZone zone = tarvel::python::ZoneFromPython(tz, offset_at, bias);

    const py::ssize_t n = tarvel::python::CheckedBarCount(time, open, high, low, close, volume);
    std::vector<HostBar> bars;
    tarvel::python::LayHostBars(bars, n, time, open, high, low, close, volume);
    std::vector<float> amounts;
    // Amounts are optional but, when given, must match the bars one to one, since they are passed
    // beside the bars and not inside them.
    if (amount) {
        if (amount->ndim() != 1 || amount->shape(0) != n)
            throw py::value_error("amount: expected " + std::to_string(n) + " values");
        amounts.assign(amount->data(), amount->data() + n);
    }
    // The pointer, not the vector's size, says whether amounts were given: with zero bars an
    // amount column that was passed is empty and still not nullptr.
    const tarvel::tool::ResampledBars out =
        tarvel::tool::Resample(bars, amount ? &amounts : nullptr, zone, options, describe);

    std::vector<int32_t> times;
    // The index is the column's place in names below: 0 open, 1 high, 2 low, 3 close, 4 volume.
    // Time is kept apart because it is an integer column.
    std::vector<float> columns[5];
    for (const HostBar& bar : out.bars) {
        times.push_back(bar.Time);
        columns[0].push_back(bar.Open);
        columns[1].push_back(bar.High);
        columns[2].push_back(bar.Low);
        columns[3].push_back(bar.Close);
        columns[4].push_back(bar.Volume);
    }
    py::dict result;
    result["time"] = ArrayFrom(times);
    const char* names[] = {"open", "high", "low", "close", "volume"};
    for (int c = 0; c < 5; ++c) result[names[c]] = ArrayFrom(columns[c]);
    if (amount) result["amount"] = ArrayFrom(out.amount);
    // Row numbers are copied into int64 vectors first, so the arrays have the same dtype on every
    // platform.
    result["first"] = ArrayFrom(std::vector<int64_t>(out.first.begin(), out.first.end()));
    result["last"] = ArrayFrom(std::vector<int64_t>(out.last.begin(), out.last.end()));
    result["period"] = options.level->period_code;
    result["dropped"] = out.dropped;
    result["incomplete"] = out.incomplete;
    return result;
}

// The levels as `tarvel levels` finds them: {"levels": [{level, period,
// time, open..volume, first, last, tables}], "nesting": {column: array}}.
py::dict Levels(const TimeArray& time, const FloatArray& open, const FloatArray& high, const FloatArray& low,
                const FloatArray& close, const FloatArray& volume, const std::vector<std::string>& level_names,
                const std::vector<int>& periods, const std::string& code, const std::string& tz,
                const std::optional<std::function<int64_t(int64_t)>>& offset_at, int32_t bias,
                const std::optional<std::string>& sessions, const std::string& sessions_name, bool drop_outside,
                bool complete_only, const std::function<std::string(size_t)>& describe) {
    tarvel::tool::LevelsRequest request;
    // Levels and periods are paired by position, so unequal lengths are refused before the loop
    // indexes periods with k.
    if (level_names.size() != periods.size()) throw py::value_error("periods: expected one per level");
    for (size_t k = 0; k < level_names.size(); ++k) {
        const tarvel::tool::ResampleLevel* level = tarvel::tool::FindResampleLevel(level_names[k]);
        if (level == nullptr)
            throw py::value_error("levels: expected names of " + tarvel::tool::ResampleLevelNames() + ", got '" +
                                  level_names[k] + "'");
        // The range is checked before the cast to uint8_t, which would otherwise wrap: 256 would
        // turn into 0 and pass as a different period code.
        if (periods[k] < 0 || periods[k] > 255) throw py::value_error("period code must be 0..255");
        request.levels.push_back(level);
        request.periods.push_back(static_cast<uint8_t>(periods[k]));
    }
    if (sessions) request.resample.sessions = tarvel::tool::ParseSessionTable(*sessions, sessions_name);
    request.resample.drop_outside = drop_outside;
    request.resample.complete_only = complete_only;
    request.resample.drop_remedy = "drop_outside=True";
    request.resample.sessions_remedy = "sessions=";
    request.structure.code = code;
    const TimeZone zone = tarvel::python::ZoneFromPython(tz, offset_at, bias);

    const py::ssize_t n = tarvel::python::CheckedBarCount(time, open, high, low, close, volume);
    std::vector<HostBar> bars;
    tarvel::python::LayHostBars(bars, n, time, open, high, low, close, volume);
    const tarvel::tool::LevelsResult result = tarvel::tool::ComputeLevels(bars, zone, request, describe);
    // refused_level is an index into levels when a level was refused; a value equal to or above
    // the number of levels means that none was. One refusal fails the whole request, so the code
    // below runs only with structure for every level.
    if (result.refused_level < result.levels.size()) {
        const tarvel::tool::LevelStructure& level = result.levels[result.refused_level];
        // The refusing export is looked up for its bar limit, which HostReason sets against the
        // number of bars at that level. If the name is not found, kAnyBarCount is passed, meaning
        // no limit.
        const tarvel::ExportEntry* refused = tarvel::embed::FindExport(level.series.refused_export);
        throw py::value_error(std::string(level.level->name) + " level: " +
                              tarvel::tool::HostReason(level.series.refusal, tarvel::tool::Host::kPython,
                                                       refused != nullptr ? refused->max_bars : tarvel::kAnyBarCount,
                                                       level.bars.bars.size()) +
                              ": no structure");
    }
    py::list levels;
    // Each level becomes a dict of its own, with times and columns declared inside the loop so
    // that bars of one level do not run into the next.
    for (const tarvel::tool::LevelStructure& level : result.levels) {
        py::dict entry;
        entry["level"] = level.level->name;
        entry["period"] = level.period;
        std::vector<int32_t> times;
        std::vector<float> columns[5];
        for (const HostBar& bar : level.bars.bars) {
            times.push_back(bar.Time);
            // The chain of conditions must follow the order of names below, as c picks both the
            // field and the key: c == 3 reads Close and is stored under "close".
            for (int c = 0; c < 5; ++c)
                columns[c].push_back(c == 0 ? bar.Open : c == 1 ? bar.High : c == 2 ? bar.Low : c == 3 ? bar.Close : bar.Volume);
        }
        entry["time"] = ArrayFrom(times);
        const char* names[] = {"open", "high", "low", "close", "volume"};
        for (int c = 0; c < 5; ++c) entry[names[c]] = ArrayFrom(columns[c]);
        entry["label"] = py::cast(level.bars.time_text);
        entry["first"] = ArrayFrom(std::vector<int64_t>(level.bars.first.begin(), level.bars.first.end()));
        entry["last"] = ArrayFrom(std::vector<int64_t>(level.bars.last.begin(), level.bars.last.end()));
        entry["tables"] = tarvel::python::TablesToPython(tarvel::tool::StructureTables(level.records));
        levels.append(entry);
    }
    // One vector per nesting column; the place in values, in columns and in names must agree, so a
    // new column means a change to all three and to the count of 9.
    std::vector<int64_t> columns[9];
    for (const tarvel::tool::NestingRow& row : result.nesting) {
        // Marks a row that has no strokes or no segments below it; real indices start at 0, so -1
        // cannot be mistaken for one.
        const int64_t none = -1;
        // Ranges are given by their first and last index, both included: first_stroke 4 with
        // stroke_count 3 gives 4 and 6. A count of 0 has no last index, since the formula would
        // give the one before the first, so both ends are then -1.
        const int64_t values[9] = {
            static_cast<int64_t>(row.level),
            row.segment,
            static_cast<int64_t>(row.record),
            static_cast<int64_t>(row.span_first),
            static_cast<int64_t>(row.span_last),
            row.stroke_count ? static_cast<int64_t>(row.first_stroke) : none,
            row.stroke_count ? static_cast<int64_t>(row.first_stroke + row.stroke_count - 1) : none,
            row.segment_count ? static_cast<int64_t>(row.first_segment) : none,
            row.segment_count ? static_cast<int64_t>(row.first_segment + row.segment_count - 1) : none};
        for (int c = 0; c < 9; ++c) columns[c].push_back(values[c]);
    }
    py::dict nesting;
    const char* names[] = {"level",        "segment",     "index",         "span_first",  "span_last",
                           "first_stroke", "last_stroke", "first_segment", "last_segment"};
    for (int c = 0; c < 9; ++c) nesting[names[c]] = ArrayFrom(columns[c]);
    py::dict out;
    out["levels"] = levels;
    out["nesting"] = nesting;
    return out;
}

}  // namespace

// The keyword names differ from the parameter names in places ("to" fills level_name, "levels"
// fills level_names), and pybind11 pairs them by position alone. Both lists must be kept in the
// same order.
void RegisterResample(py::module_& m) {
    m.def("resample", &Resample, py::arg("time"), py::arg("open"), py::arg("high"), py::arg("low"), py::arg("close"),
          py::arg("volume"), py::arg("amount"), py::arg("to"), py::arg("tz"), py::arg("offset_at"), py::arg("bias"),
          py::arg("sessions"), py::arg("sessions_name"), py::arg("drop_outside"), py::arg("complete_only"),
          py::arg("describe"),
          "Bars of a longer period as `tarvel resample` makes them: {time, open..volume, amount (when given), "
          "first, last (input rows of each bar), period, dropped, incomplete}. Raises BarsError.");
    m.def("levels", &Levels, py::arg("time"), py::arg("open"), py::arg("high"), py::arg("low"), py::arg("close"),
          py::arg("volume"), py::arg("levels"), py::arg("periods"), py::arg("code"), py::arg("tz"), py::arg("offset_at"),
          py::arg("bias"), py::arg("sessions"), py::arg("sessions_name"), py::arg("drop_outside"),
          py::arg("complete_only"), py::arg("describe"),
          "The bars, structure tables and nesting of several levels as `tarvel levels` finds them.");
}
