// tarvel._core.structure: the structure records of one series, found by
// the same code as the tool's `tarvel structure` (tools/records/structure*).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bar_columns.h"
#include "host_reason.h"
#include "tarvel/embed.hpp"
#include "structure.h"
#include "structure_tables.h"
#include "structure_tables_py.h"

namespace py = pybind11;

namespace {

using tarvel::python::FloatArray;
using tarvel::python::TimeArray;

// An absent series gives nullopt, which the request carries on as "not given". A present one must
// be one-dimensional with exactly one value per bar, so 499 values for 500 bars raise ValueError;
// the name serves only that message.
std::optional<std::vector<float>> Param(const std::optional<FloatArray>& values, py::ssize_t n, const char* name) {
    if (!values) return std::nullopt;
    // The dimension count is tested first because pybind11's shape(0) throws its own error on a
    // zero-dimensional array.
    if (values->ndim() != 1 || values->shape(0) != n)
        throw py::value_error(std::string(name) + ": expected " + std::to_string(n) + " values, one per bar");
    // Copied into C++ memory, so that the computation can read it while the GIL is released.
    return std::vector<float>(values->data(), values->data() + n);
}

// The tag that goes beside a column's values. Python needs it because bar_time, int and bool
// columns all arrive as int64 arrays, which their dtype cannot tell apart.
const char* TypeName(tarvel::tool::TableColumn::Type type) {
    switch (type) {
        case tarvel::tool::TableColumn::Type::kBarTime: return "bar_time";
        case tarvel::tool::TableColumn::Type::kInt: return "int";
        case tarvel::tool::TableColumn::Type::kFloat: return "float";
        case tarvel::tool::TableColumn::Type::kText: return "text";
        case tarvel::tool::TableColumn::Type::kBool: return "bool";
    }
    // Reached only by a value outside the enumerators; with no default in the switch, a compiler
    // can still warn about an enumerator left unhandled.
    return "text";
}

}  // namespace

namespace tarvel::python {

// Call it with the GIL held, as it creates Python objects throughout. Tables and columns keep
// their order, and no tables give an empty list.
py::list TablesToPython(const std::vector<tarvel::tool::StructureTable>& tables) {
    py::list out;
    for (const auto& table : tables) {
        py::list cols;
        for (const auto& c : table.columns) {
            py::object values;
            switch (c.type) {
                case tarvel::tool::TableColumn::Type::kBarTime:
                case tarvel::tool::TableColumn::Type::kInt:
                case tarvel::tool::TableColumn::Type::kBool:
                    // With no base object given, array_t copies the data, so the arrays stay valid
                    // after the tables are gone.
                    values = py::array_t<int64_t>(static_cast<py::ssize_t>(c.ints.size()), c.ints.data());
                    break;
                case tarvel::tool::TableColumn::Type::kFloat:
                    values = py::array_t<float>(static_cast<py::ssize_t>(c.floats.size()), c.floats.data());
                    break;
                case tarvel::tool::TableColumn::Type::kText: values = py::cast(c.texts); break;
            }
            cols.append(py::make_tuple(c.name, TypeName(c.type), values));
        }
        py::dict entry;
        entry["kind"] = table.kind;
        entry["columns"] = cols;
        out.append(entry);
    }
    return out;
}

}  // namespace tarvel::python

namespace {

// One dict per kind: {"kind": ..., "columns": [(name, type, values), ...]};
// a bar_time column holds the bar index of each row.
py::list Structure(const TimeArray& time, const FloatArray& open, const FloatArray& high, const FloatArray& low,
                   const FloatArray& close, const FloatArray& volume, int period, const std::string& code,
                   const std::string& level, const std::string& segments, bool next_level,
                   bool overlapping_zones_only, const std::optional<FloatArray>& tongji, const std::optional<FloatArray>& buy2_2) {
    const py::ssize_t n = tarvel::python::CheckedBarCount(time, open, high, low, close, volume);
    // The request holds the code in a uint8_t: without this check 256 would wrap to 0 and 257 to
    // 1.
    if (period < 0 || period > 255) throw py::value_error("period code must be 0..255");
    if (segments != "duan" && segments != "duan2")
        throw py::value_error("segments: expected 'duan' or 'duan2', not '" + segments + "'");
    if (level != "stroke" && level != "segment" && level != "none")
        throw py::value_error("level: expected 'stroke', 'segment' or 'none', not '" + level + "'");

    tarvel::tool::StructureRequest request;
    request.period = static_cast<uint8_t>(period);
    request.code = code;
    request.level = tarvel::tool::ParseZoneLevel(level);
    // The check above leaves two possible texts, so false here means 'duan'.
    request.use_duan2 = segments == "duan2";
    request.next_level = next_level;
    request.overlapping_zones_only = overlapping_zones_only;
    request.tongji_signal = Param(tongji, n, "tongji");
    request.buy2_2_line = Param(buy2_2, n, "buy2_2");

    std::vector<HostBar> bars;
    tarvel::python::LayHostBars(bars, n, time, open, high, low, close, volume);
    // Declared outside the block below, so that the result outlives the stretch without the GIL.
    tarvel::tool::StructureSeries series;
    {
        // Other Python threads may run during the computation. Nothing in this block may touch a
        // Python object, which is why bars and request are filled beforehand.
        py::gil_scoped_release unlocked;
        series = tarvel::tool::ComputeStructure(bars, request);
    }
    // A refusal comes back as the name of the refusing export, not as an exception; an empty name
    // means the series was computed.
    if (!series.refused_export.empty()) {
        // The lookup may find nothing; the message then uses kAnyBarCount in place of the export's
        // own bar limit.
        const tarvel::ExportEntry* refused = tarvel::embed::FindExport(series.refused_export);
        throw py::value_error(tarvel::tool::HostReason(series.refusal, tarvel::tool::Host::kPython,
                                                       refused != nullptr ? refused->max_bars : tarvel::kAnyBarCount,
                                                       bars.size()) +
                              ": no structure");
    }
    // The GIL is held again from the end of the block above, as the conversion to Python below
    // requires.
    const auto tables = tarvel::tool::StructureTables(tarvel::tool::BuildStructureRecords(bars, series, request));

    return tarvel::python::TablesToPython(tables);
}

}  // namespace

// The names attach to Structure's parameters by position, so both lists must change together. The
// last three arguments may be left out; None for tongji or buy2_2 arrives as nullopt.
void RegisterStructure(py::module_& m) {
    m.def("structure", &Structure, py::arg("time"), py::arg("open"), py::arg("high"), py::arg("low"), py::arg("close"),
          py::arg("volume"), py::arg("period"), py::arg("code"), py::arg("level"), py::arg("segments"),
          py::arg("next_level"), py::arg("overlapping_zones_only") = false, py::arg("tongji") = py::none(), py::arg("buy2_2") = py::none(),
          "The structure records of one series, one table per kind (as `tarvel structure` writes them).");
}
