// tarvel._core: the series the tool computes for parameter sources, so that
// a Python parameter `macd[:F:S:G]` gives the tool's floats bit for bit.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <vector>

#include "series.h"

namespace py = pybind11;

// Gives Python the tool's MACD histogram: the closes are copied into a vector, MacdHistogram runs
// on it without the GIL, and its result is copied into a new array.
void RegisterSources(py::module_& m) {
    using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
    m.def(
        "macd_histogram",
        [](const FloatArray& closes, int fast, int slow, int signal) {
            if (closes.ndim() != 1) throw py::value_error("closes: expected one value per bar");
            if (fast < 1 || slow < 1 || signal < 1) throw py::value_error("macd: spans of 1 or more");
            // Copied while the GIL is held, so the computation does not read memory that another
            // Python thread may change meanwhile.
            std::vector<float> input(closes.data(), closes.data() + closes.shape(0));
            std::vector<float> histogram;
            {
                // The block ends the release before the output array is made, since creating a
                // Python object needs the GIL.
                py::gil_scoped_release unlocked;
                histogram = tarvel::tool::MacdHistogram(input, fast, slow, signal);
            }
            py::array_t<float> out(static_cast<py::ssize_t>(histogram.size()));
            std::copy(histogram.begin(), histogram.end(), out.mutable_data());
            return out;
        },
        py::arg("closes"), py::arg("fast") = 12, py::arg("slow") = 26, py::arg("signal") = 9,
        "The MACD histogram 2*(DIF-DEA) of the closes, as the tool's macd:F:S:G parameter source.");
}
