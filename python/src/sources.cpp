// tarvel._core: the parameter sources of the records layer, so that a Python
// parameter is read by the same code as the tool's --paramN (one reader of
// the syntax) and `macd[:F:S:G]` gives the tool's floats bit for bit.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bars_error.h"
#include "host_reason.h"
#include "param_source.h"
#include "series.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Lets Python read parameter sources and compute MACD values with the same code as the command
// line tool. Source text goes through Parse, which turns the shared code's InputError into
// ValueError. The two MACD functions copy the closes into a vector with Closes, compute on that
// copy without the GIL, and return a new array through ToArray. Closes accepts one-dimensional
// input only, which pybind11 has already converted to float.
std::vector<float> Closes(const FloatArray& closes) {
    if (closes.ndim() != 1) throw py::value_error("closes: expected one value per bar");
    return std::vector<float>(closes.data(), closes.data() + closes.shape(0));
}

// Allocates a Python object, so it must be called with the GIL held, after any scope that released
// it. The result owns its memory and does not depend on values.
py::array_t<float> ToArray(const std::vector<float>& values) {
    py::array_t<float> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// The option name is passed on for the error message, so that the caller sees which parameter held
// the text that could not be read.
tarvel::tool::ParamSource Parse(const std::string& text, const std::string& option) {
    try {
        return tarvel::tool::ParseParamSource(text, option);
    } catch (const tarvel::tool::InputError& error) {
        throw py::value_error(error.what());
    }
}

}  // namespace

void RegisterSources(py::module_& m) {
    m.def(
        "host_reason",
        [](const std::string& reason, int max_bars, size_t bars) {
            return tarvel::tool::HostReason(reason, tarvel::tool::Host::kPython, max_bars, bars);
        },
        py::arg("reason"), py::arg("max_bars"), py::arg("bars"),
        "A refusal reason in the package's words: the keywords that fill the record fields the library names, "
        "and newest= when the series is longer than max_bars.");
    m.def(
        "parse_source",
        [](const std::string& text, const std::string& option) {
            const tarvel::tool::ParamSource source = Parse(text, option);
            py::dict facts;
            facts["kind"] = tarvel::tool::ParamSourceKindName(source.kind);
            facts["value"] = source.value;
            facts["name"] = source.name;
            facts["negate"] = source.negate;
            return facts;
        },
        py::arg("text"), py::arg("option"),
        "Reads a parameter source as the tool's --paramN does: {'kind': 'constant', 'chain', 'macd', "
        "'section', 'index' or 'column', 'value', 'name', 'negate'}; ValueError \"OPTION 'TEXT': why\".");
    m.def(
        "macd_source",
        [](const FloatArray& closes, const std::string& text, const std::string& option) {
            const tarvel::tool::ParamSource source = Parse(text, option);
            // Text that parses well may still be another kind of source, such as a constant; only
            // the macd kind can be computed from closes alone.
            if (source.kind != tarvel::tool::ParamSource::Kind::kMacd)
                throw py::value_error(option + " '" + text + "': expected macd or macd:FAST:SLOW:SIGNAL");
            // The closes are copied while the GIL is still held, so the computation below reads no
            // NumPy memory that other Python threads could change meanwhile.
            std::vector<float> input = Closes(closes), histogram;
            try {
                // Declared inside the try block, so the GIL is held again before the handler
                // raises ValueError and before ToArray allocates.
                py::gil_scoped_release unlocked;
                histogram = tarvel::tool::MacdSourceValues(source, input, option);
            } catch (const tarvel::tool::InputError& error) {
                throw py::value_error(error.what());
            }
            return ToArray(histogram);
        },
        py::arg("closes"), py::arg("text"), py::arg("option"),
        "The values of a macd[:F:S:G] source on these closes, as the tool's; spans written in the source "
        "that are longer than the closes are refused (ValueError).");
    m.def(
        "macd_histogram",
        [](const FloatArray& closes, int fast, int slow, int signal) {
            std::vector<float> input = Closes(closes);
            // The spans are checked against the number of closes before any work. The defaults 12,
            // 26 and 9 on 20 closes are refused, because 26 is more than 20; an empty problem text
            // means that the spans are usable.
            const std::string problem = tarvel::tool::MacdSpansProblem(fast, slow, signal, input.size());
            if (!problem.empty()) throw py::value_error("macd: " + problem);
            std::vector<float> histogram;
            {
                // The braces end the release of the GIL before ToArray creates the Python array.
                py::gil_scoped_release unlocked;
                histogram = tarvel::tool::MacdHistogram(input, fast, slow, signal);
            }
            return ToArray(histogram);
        },
        py::arg("closes"), py::arg("fast") = 12, py::arg("slow") = 26, py::arg("signal") = 9,
        "The MACD histogram 2*(DIF-DEA) of the closes, as the tool's macd:F:S:G parameter source; "
        "every span must be 1 to len(closes).");
}
