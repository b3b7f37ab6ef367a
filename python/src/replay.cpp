// tarvel._core.replay: the chain on every prefix of a series, by the same
// code as the tool's `tarvel replay` (tools/records/replay*).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "bar_columns.h"
#include "bars_error.h"
#include "param_source.h"
#include "replay_resumed.h"

namespace py = pybind11;

namespace {

using tarvel::python::FloatArray;
using tarvel::python::TimeArray;
using tarvel::tool::ReplayParam;

// Replays a chain of exports over a growing series and returns what was shown, changed or moved,
// as columns. Replay turns the Python arguments into a ReplayChain that owns its data, runs
// ReplayResumed on it without the GIL, then unpacks the returned log into two dicts, events and
// summary. Bad input raises ValueError, whether it is found here or reported by the shared code as
// InputError. In each dict the columns run in parallel: position i in every column belongs to the
// same event or summary row.
template <typename T>
py::array_t<T> Array(const std::vector<T>& values) {
    return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// params: per call, four entries: None, a source text computed on each
// prefix (constant, section:K, macd[:F:S:G], @EXPORT), or one value per bar.
py::dict Replay(const TimeArray& time, const FloatArray& open, const FloatArray& high, const FloatArray& low,
                const FloatArray& close, const FloatArray& volume, int period, const std::string& code,
                uint32_t series_flag, std::optional<int32_t> param1_start, const std::vector<std::string>& names,
                const std::vector<std::vector<py::object>>& params, const std::string& data_folder,
                std::optional<int32_t> zone_bias, int64_t first_bar) {
    const py::ssize_t n = tarvel::python::CheckedBarCount(time, open, high, low, close, volume);
    if (period < 0 || period > 255) throw py::value_error("period code must be 0..255");
    // params runs parallel to names: entry k holds the four parameters of call k. This check makes
    // the indexing of params[k] below valid.
    if (params.size() != names.size()) throw py::value_error("params: one list of four per call");
    if (first_bar < 0) throw py::value_error("first: expected a bar 0 or later");
    tarvel::tool::ReplayChain chain;
    chain.period = static_cast<uint8_t>(period);
    chain.code = code;
    chain.series_flag = series_flag;
    chain.param1_start = param1_start;
    chain.data_folder = data_folder;
    chain.zone_bias = zone_bias;
    std::vector<int> seen;
    for (size_t k = 0; k < names.size(); ++k) {
        tarvel::tool::ReplayCall call;
        call.entry = tarvel::embed::FindExport(names[k]);
        if (call.entry == nullptr) throw py::value_error(tarvel::tool::UnknownExportMessage(names[k]));
        int count = 1;
        // Counts this name among the calls up to and including k, so that repeated exports get
        // distinct labels. For the names A, B, A, A the labels are A, B, A#2, A#3; the first use
        // keeps the plain name.
        for (size_t j = 0; j < k; ++j) count += names[j] == names[k];
        call.label = count == 1 ? names[k] : names[k] + "#" + std::to_string(count);
        if (params[k].size() != 4) throw py::value_error("params: four entries per call");
        for (int p = 0; p < 4; ++p) {
            const py::object& value = params[k][static_cast<size_t>(p)];
            ReplayParam& param = call.param[p];
            // None leaves the parameter as ReplayCall created it, with neither a source nor
            // values.
            if (value.is_none()) continue;
            const std::string option = "param" + std::to_string(p + 1);
            // Text is tested first and parsed as a source to be computed on each prefix; anything
            // else must convert to an array of floats. The option name, param1 to param4 for p
            // from 0 to 3, goes into the messages so that the caller can tell which entry was
            // wrong.
            if (py::isinstance<py::str>(value)) {
                param.kind = ReplayParam::Kind::kSource;
                try {
                    param.source = tarvel::tool::ParseParamSource(value.cast<std::string>(), option);
                } catch (const tarvel::tool::InputError& error) {
                    throw py::value_error(error.what());
                }
            } else {
                const FloatArray values = value.cast<FloatArray>();
                if (values.ndim() != 1 || values.shape(0) != n)
                    throw py::value_error(option + ": expected " + std::to_string(n) + " values, one per bar");
                param.kind = ReplayParam::Kind::kValues;
                // Copies the values out of the NumPy array, so the chain holds no Python memory
                // when the replay runs without the GIL, and the converted array may go at the end
                // of this block.
                param.values.assign(values.data(), values.data() + n);
            }
        }
        chain.calls.push_back(std::move(call));
    }
    std::vector<HostBar> bars;
    tarvel::python::LayHostBars(bars, n, time, open, high, low, close, volume);
    tarvel::tool::ReplayLog log;
    // The GIL guard sits inside the try block so that it is destroyed, and the GIL held again,
    // before the handler raises the Python error. A guard declared outside the try would still be
    // active there.
    try {
        py::gil_scoped_release unlocked;
        log = tarvel::tool::ReplayResumed(chain, bars, static_cast<size_t>(first_bar));
    } catch (const tarvel::tool::InputError& error) {
        throw py::value_error(error.what());
    }

    // The log and the summary as columns, in the tool's order.
    std::vector<std::string> call, kind, end, reason;
    std::vector<int64_t> bar, last_bar, shown_bar, ended_bar, moved_to;
    std::vector<float> value, price;
    // Each event adds one entry to all eleven columns, so they stay equally long; a column left
    // out for some event would shift its later rows against the others. e.call is an index into
    // log.labels, which gives the label, such as A#2, rather than the bare export name.
    for (const tarvel::tool::ReplayEvent& e : log.events) {
        call.push_back(log.labels[static_cast<size_t>(e.call)]);
        kind.push_back(e.kind);
        bar.push_back(e.bar);
        last_bar.push_back(e.last_bar);
        value.push_back(e.value);
        price.push_back(e.price);
        shown_bar.push_back(e.shown_bar);
        ended_bar.push_back(e.ended_bar);
        end.push_back(e.end);
        moved_to.push_back(e.moved_to);
        reason.push_back(e.reason);
    }
    // Text columns become Python lists of str, while numeric ones go through Array and become
    // NumPy arrays with the element type of their vector.
    py::dict events;
    events["call"] = call;
    events["kind"] = kind;
    events["bar"] = Array(bar);
    events["last_bar"] = Array(last_bar);
    events["value"] = Array(value);
    events["price"] = Array(price);
    events["shown_bar"] = Array(shown_bar);
    events["ended_bar"] = Array(ended_bar);
    events["end"] = end;
    events["moved_to"] = Array(moved_to);
    events["reason"] = reason;

    std::vector<std::string> s_call, s_kind;
    std::vector<int64_t> shown, stayed, changed, moved, vanished, moved_records, passes;
    std::vector<double> share, to_change, to_settle;
    // The same scheme as for the events: one entry per row in each column, with the call index
    // resolved to its label. Counts are kept as int64, the share and the two medians as double.
    for (const tarvel::tool::ReplaySummaryRow& s : log.summary) {
        s_call.push_back(log.labels[static_cast<size_t>(s.call)]);
        s_kind.push_back(s.kind);
        shown.push_back(s.shown);
        stayed.push_back(s.stayed);
        changed.push_back(s.changed);
        moved.push_back(s.moved);
        vanished.push_back(s.vanished);
        share.push_back(s.changed_share);
        to_change.push_back(s.median_bars_to_change);
        moved_records.push_back(s.moved_records);
        to_settle.push_back(s.median_bars_to_settle);
        passes.push_back(s.passes);
    }
    py::dict summary;
    summary["call"] = s_call;
    summary["kind"] = s_kind;
    summary["shown"] = Array(shown);
    summary["stayed"] = Array(stayed);
    summary["changed"] = Array(changed);
    summary["moved"] = Array(moved);
    summary["vanished"] = Array(vanished);
    summary["changed_share"] = Array(share);
    summary["median_bars_to_change"] = Array(to_change);
    summary["moved_records"] = Array(moved_records);
    summary["median_bars_to_settle"] = Array(to_settle);
    summary["passes"] = Array(passes);

    py::dict out;
    out["events"] = events;
    out["summary"] = summary;
    return out;
}

}  // namespace

// pybind11 matches the py::arg names to the parameters of Replay by position, so a change in the
// order of one must be made in the other too. A swap of two neighbours of the same type, such as
// high and low, would still compile.
void RegisterReplay(py::module_& m) {
    m.def("replay", &Replay, py::arg("time"), py::arg("open"), py::arg("high"), py::arg("low"), py::arg("close"),
          py::arg("volume"), py::arg("period"), py::arg("code"), py::arg("series_flag"), py::arg("param1_start"),
          py::arg("names"), py::arg("params"), py::arg("data_folder"), py::arg("zone_bias"), py::arg("first_bar"),
          "The chain on every prefix of the bars: the event log and its summary as columns "
          "(as `tarvel replay` writes them).");
}
