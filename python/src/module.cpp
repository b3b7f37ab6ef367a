// tarvel._core: the library's exports over numpy arrays. Each State owns a
// library state of its own, so engines in different threads share nothing;
// the GIL is released while an export runs.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bar_columns.h"
#include "tarvel/embed.hpp"

namespace py = pybind11;

// Builds the extension module and the direct way to run one export on one series. Call checks its
// arguments, lays the columns out as an array of records, fills a HostCallRecord with borrowed
// pointers and hands both to the library with a State. What the engines carry from one call to the
// next lives in that State, so chained calls must pass the same one, and reset separates unrelated
// series. The other bindings are added by the Register functions declared here, which the module
// body runs at import.
void RegisterVersion(py::module_& module);
void RegisterStructure(py::module_& m);
void RegisterExportTable(py::module_& m);
void RegisterSources(py::module_& m);  // sources.cpp
void RegisterBarsFile(py::module_& m);  // bars_file.cpp
void RegisterBars(py::module_& m);
void RegisterReplay(py::module_& m);  // replay.cpp
void RegisterResample(py::module_& m);  // resample.cpp
void RegisterStudy(py::module_& m);  // study.cpp

namespace {

using tarvel::python::FloatArray;
using tarvel::python::TimeArray;

// Owns one library state for as long as the Python object lives. The member initializer creates
// the library state before the constructor body captures the zone into it, so a State is usable as
// soon as it exists.
struct State {
    tarvel::embed::State library = tarvel::embed::NewState();

    // As at load: the time zone the big-order readers convert bar times with.
    State() { tarvel::embed::CaptureZone(*library); }

    // The big-order readers use this folder instead of the published one.
    void SetDataFolder(const std::string& folder) {
        // The library reports a folder it cannot take by returning false; that becomes a
        // ValueError naming the limit, so the caller does not go on with a folder that was not
        // accepted.
        if (!tarvel::embed::UseDataFolder(*library, folder))
            throw py::value_error("data_folder: at most " + std::to_string(tarvel::embed::kMaxDataFolderLength) +
                                  " characters");
    }
};

// Returns nullptr for a parameter that was not given, otherwise a pointer into the array's own
// memory, so the array must outlive the call that uses it. The length must match the bars exactly:
// 499 values for 500 bars raise a ValueError.
const float* ParamData(const std::optional<FloatArray>& param, py::ssize_t n, const char* name) {
    if (!param) return nullptr;
    if (param->ndim() != 1 || param->shape(0) != n)
        throw py::value_error(std::string(name) + ": expected " + std::to_string(n) +
                              " values, one per bar, got shape of size " + std::to_string(param->size()));
    return param->data();
}

// Runs one export and returns its status; the values go into the caller's result array, which must
// already have one float per bar. Bad arguments raise a ValueError, while a refusal by the library
// comes back as a status, explained by last_refusal on the same State.
int32_t Call(State& state, const std::string& name, const TimeArray& time, const FloatArray& open,
             const FloatArray& high, const FloatArray& low, const FloatArray& close, const FloatArray& volume,
             int period, const std::string& code, uint32_t series_flag, int32_t param1_start,
             const std::optional<FloatArray>& param1, const std::optional<FloatArray>& param2,
             const std::optional<FloatArray>& param3, const std::optional<FloatArray>& param4,
             py::array_t<float, py::array::c_style>& result) {
    const tarvel::ExportEntry* entry = tarvel::embed::FindExport(name);
    if (entry == nullptr) throw py::value_error("unknown export '" + name + "'");
    if (period < 0 || period > 255) throw py::value_error("period code must be 0..255");
    const py::ssize_t n = tarvel::python::CheckedBarCount(time, open, high, low, close, volume);
    if (result.ndim() != 1 || result.shape(0) != n) throw py::value_error("result: expected one float per bar");

    // One record array per thread, reused from call to call: a fresh one
    // per call costs page faults in processes that give freed memory back
    // at once (Dask's workers set MALLOC_TRIM_THRESHOLD_ so).
    thread_local std::vector<HostBar> bars;
    tarvel::python::LayHostBars(bars, n, time, open, high, low, close, volume);
    HostCallRecord record{};
    // The record only borrows: the code, bars, parameters and result all belong to the arguments
    // or to the thread's array, which outlive the call. The address of bars is taken after
    // LayHostBars because filling a vector may move its storage.
    record.StockCode = code.c_str();
    record.SeriesFlag = series_flag;
    record.BarCount = static_cast<int32_t>(n);
    record.Bars = bars.data();
    record.Param1Start = param1_start;
    record.Param1 = ParamData(param1, n, "param1");
    record.Param2 = ParamData(param2, n, "param2");
    record.Param3 = ParamData(param3, n, "param3");
    record.Param4 = ParamData(param4, n, "param4");
    record.Result = result.mutable_data();
    record.PeriodCode = static_cast<uint8_t>(period);
    // From here to the return no Python object may be touched, so each check that can raise and
    // each data pointer comes before this line. With the GIL off, nothing here keeps two calls on
    // one State apart; threads that run together need a State each.
    py::gil_scoped_release unlocked;
    return tarvel::embed::Call(*entry, *state.library, &record);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "tarvel's exports over numpy arrays (use the tarvel package, not this module)";
    py::class_<State>(m, "State", "One library state: the structure engines' working data and the warning throttle")
        .def(py::init<>())
        .def("set_zone_bias",
             [](State& state, int32_t bias) {
                 tarvel::embed::SetZone(*state.library, bias);
             },
             py::arg("bias_minutes"),
             "The host's zone for this state (UTC = local + bias): big-order readers and intraday screens use it")
        .def("set_data_folder", &State::SetDataFolder, py::arg("folder"),
             "Big-order files are read from this folder instead of the published one")
        .def("reset",
             [](State& state) {
                 // In place, as at load: a screen reuses one state's storage from security to security.
                 tarvel::embed::ResetState(*state.library);
                 // Same steps in the same order as construction, so a bias given earlier through
                 // set_zone_bias does not carry over to the next series.
                 tarvel::embed::CaptureZone(*state.library);
             },
             "Returns the state to what it is at load (the data folder and zone included)")
        .def("last_refusal", [](const State& state) { return std::string(tarvel::embed::LastRefusal(*state.library)); },
             "Why the last call on this state could not be served, one line; \"\" when it was served");
    m.def("call", &Call, py::arg("state"), py::arg("name"), py::arg("time"), py::arg("open"), py::arg("high"),
          py::arg("low"), py::arg("close"), py::arg("volume"), py::arg("period"), py::arg("code"),
          py::arg("series_flag"), py::arg("param1_start"), py::arg("param1"), py::arg("param2"),
          py::arg("param3"), py::arg("param4"), py::arg("result"),
          "Calls one export on one record; writes into result and returns the status.");
    // The names are collected once at import and converted to a Python list, in the order of the
    // export table.
    std::vector<std::string> names;
    for (const tarvel::ExportEntry& entry : tarvel::embed::Exports()) names.emplace_back(entry.name);
    m.attr("EXPORTS") = names;
    RegisterVersion(m);
    RegisterStructure(m);
    RegisterExportTable(m);
    RegisterSources(m);
    RegisterBarsFile(m);
    RegisterBars(m);
    RegisterReplay(m);
    RegisterStudy(m);
    RegisterResample(m);
}
