// tarvel._core.exports(): the library's export table as Python data.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <string_view>
#include <vector>

#include "tarvel/embed.hpp"

namespace py = pybind11;

namespace {

// Gives Python two views of the library's exports: what each one is and needs, and whether a chain
// of them can run in the order given. The table is rebuilt from embed::Exports() on each call, one
// new dict per entry, so a caller may change the result without touching the library's own data.
// Limits that do not apply become None rather than a sentinel number. Neither function takes a
// State, so both work before one exists.
py::dict ExportFacts(const tarvel::ExportEntry& entry) {
    py::dict facts;
    facts["name"] = entry.name;
    facts["ordinal"] = entry.ordinal;
    facts["family"] = std::string(tarvel::FamilyName(entry.family));
    facts["description"] = entry.description;
    facts["parameters"] = entry.parameters;
    py::list statuses;
    // The served status comes first; TARVEL_REFUSED follows only for exports that can refuse, so
    // the list holds one or two codes.
    statuses.append(entry.served_status);
    if (entry.refuses) statuses.append(static_cast<int>(TARVEL_REFUSED));
    facts["statuses"] = statuses;
    py::list reads;
    for (const tarvel::RecordFieldName& field : tarvel::kRecordFieldNames)
        if ((entry.reads & field.bits) != 0) reads.append(std::string(field.name));
    facts["reads"] = reads;
    facts["reads_volume"] = (entry.reads & tarvel::kReadsVolume) != 0;
    facts["min_bars"] = entry.min_bars;
    facts["max_bars"] = entry.max_bars == tarvel::kAnyBarCount ? py::object(py::none()) : py::int_(entry.max_bars);
    // None and a list differ in meaning: None accepts any period code, a list only the codes in
    // it, so callers must test for None before they iterate.
    if (entry.periods.Any()) {
        facts["periods"] = py::none();
    } else {
        py::list periods;
        for (int32_t k = 0; k < entry.periods.count; ++k) periods.append(entry.periods.codes[k]);
        facts["periods"] = periods;
    }
    py::list after;
    for (int32_t k = 0; k < entry.PrerequisiteCount(); ++k) after.append(entry.after[k]);
    facts["after"] = after;
    return facts;
}

}  // namespace

void RegisterExportTable(py::module_& m) {
    m.def(
        "exports",
        [] {
            py::list rows;
            for (const tarvel::ExportEntry& entry : tarvel::embed::Exports()) rows.append(ExportFacts(entry));
            return rows;
        },
        "The export table, one dict per export in ordinal order: name, ordinal, family, description, "
        "parameters, statuses, reads (record field names), reads_volume (whether it reads the bars' volume), "
        "min_bars, max_bars (None: no limit), periods "
        "(None: any code), after (the stages that must run before it on the same series).");
    m.def(
        "check_chain",
        [](const std::vector<std::string>& chain) {
            // The views borrow the characters of chain, which stays alive until the lambda
            // returns; names must not be kept beyond this call.
            const std::vector<std::string_view> names(chain.begin(), chain.end());
            return tarvel::embed::CheckChain(names);
        },
        py::arg("chain"),
        "Checks a chain of exports against the structure engines' calling order before it runs: \"\" when "
        "every call finds what it needs, otherwise one line on the first that does not.");
}
