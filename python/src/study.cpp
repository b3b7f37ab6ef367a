// tarvel._core.study_security and aggregate_study: a signal's forward
// returns over a replay log, by the same code as the tool's `tarvel study`
// (tools/records/study*).
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bar_columns.h"
#include "bars_error.h"
#include "study.h"
#include "zone_from_python.h"

namespace py = pybind11;

namespace {

using tarvel::tool::ForwardWindow;
using tarvel::tool::SecurityStudy;
using tarvel::tool::StudySignal;
using tarvel::tool::TimeZone;

// Copies the vector into a new NumPy array that owns its memory, so callers may pass locals. An
// empty vector gives an array of length zero.
template <typename T>
py::array_t<T> Array(const std::vector<T>& values) {
    return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// The log's rows as the study reads them: call index, kind, bar, value,
// shown bar, ended bar, end.
tarvel::tool::ReplayLog LogOf(const std::vector<int>& call, const std::vector<std::string>& kind,
                              const std::vector<int>& bar, const std::vector<float>& value,
                              const std::vector<int>& shown_bar, const std::vector<int>& ended_bar,
                              const std::vector<std::string>& end, size_t bars) {
    // The call column sets the row count, and the other six must match it before the loop indexes
    // them all with the same k.
    const size_t n = call.size();
    if (kind.size() != n || bar.size() != n || value.size() != n || shown_bar.size() != n || ended_bar.size() != n ||
        end.size() != n)
        throw py::value_error("log: every column must have one entry per row");
    tarvel::tool::ReplayLog log;
    for (size_t k = 0; k < n; ++k) {
        // With 3 bars, bar and shown_bar must be 0 to 2. The ended bar has only an upper limit: -1
        // passes and 3 is refused. It is compared as a signed int, because as size_t a negative
        // value would turn huge and be refused.
        if (bar[k] < 0 || static_cast<size_t>(bar[k]) >= bars || shown_bar[k] < 0 ||
            static_cast<size_t>(shown_bar[k]) >= bars || ended_bar[k] >= static_cast<int>(bars))
            throw py::value_error("log: row " + std::to_string(k) + " names a bar the series does not have");
        tarvel::tool::ReplayEvent e;
        e.call = call[k];
        e.kind = kind[k];
        // A row names a single bar, so the event's first and last bar are the same.
        e.bar = e.last_bar = bar[k];
        e.value = value[k];
        e.shown_bar = shown_bar[k];
        e.ended_bar = ended_bar[k];
        e.end = end[k];
        log.events.push_back(std::move(e));
    }
    return log;
}

// Adds one column per horizon and two for the extremes, with one row per window. For set "shown"
// and horizons (1, 5, 20) the keys are shown_r1, shown_r5, shown_r20, shown_max_rise_20 and
// shown_max_fall_20. The horizons must not be empty, and every window needs a return for each of
// them.
void AddWindow(py::dict& columns, const std::string& set, const std::vector<int>& horizons,
               const std::vector<const ForwardWindow*>& windows) {
    for (size_t i = 0; i < horizons.size(); ++i) {
        std::vector<double> r;
        // The returns are matched to horizons by position, so the windows must have been computed
        // with this same list.
        for (const ForwardWindow* w : windows) r.push_back(w->returns[i]);
        columns[py::str(set + "_r" + std::to_string(horizons[i]))] = Array(r);
    }
    std::vector<double> rise, fall;
    for (const ForwardWindow* w : windows) {
        rise.push_back(w->max_rise);
        fall.push_back(w->max_fall);
    }
    // The last horizon is the longest because CheckedHorizons accepts only ascending lists; on an
    // empty list back() would be undefined.
    const std::string longest = std::to_string(horizons.back());
    columns[py::str(set + "_max_rise_" + longest)] = Array(rise);
    columns[py::str(set + "_max_fall_" + longest)] = Array(fall);
}

// Returns the list unchanged or raises ValueError. Strict ascent also rules out duplicates: (5, 5)
// would give two columns of the same name in AddWindow, the second replacing the first. The test i
// > 0 keeps the first entry from being compared with one before the list.
std::vector<int> CheckedHorizons(const std::vector<int>& horizons) {
    if (horizons.empty()) throw py::value_error("horizons: give one or more bar counts");
    for (size_t i = 0; i < horizons.size(); ++i)
        if (horizons[i] < 1 || horizons[i] > 100000 || (i > 0 && horizons[i] <= horizons[i - 1]))
            throw py::value_error("horizons: give bar counts from 1 to 100000, ascending (e.g. (1, 5, 10, 20))");
    return horizons;
}

// Checks the input, builds the series, the signal and the log, runs the study, and returns a pair:
// the part that Aggregate takes later, and a dict of columns with one row per occurrence. All the
// columns are filled in the same loop, so row k is the same occurrence in each.
py::tuple StudySecurityOf(const std::string& code, const tarvel::python::TimeArray& time,
                          const tarvel::python::FloatArray& open, const tarvel::python::FloatArray& high,
                          const tarvel::python::FloatArray& low, const tarvel::python::FloatArray& close,
                          const tarvel::python::FloatArray& volume, const std::string& tz,
                          const std::optional<std::function<int64_t(int64_t)>>& offset_at, int32_t bias,
                          const std::vector<int>& call, const std::vector<std::string>& kind,
                          const std::vector<int>& bar, const std::vector<float>& value,
                          const std::vector<int>& shown_bar, const std::vector<int>& ended_bar,
                          const std::vector<std::string>& end, int signal_call, bool screen, int side,
                          const std::vector<int>& horizons_given, int64_t from_day, int64_t to_day,
                          const std::string& zone_crossing, int lower_call) {
    const std::vector<int> horizons = CheckedHorizons(horizons_given);
    const py::ssize_t n = tarvel::python::CheckedBarCount(time, open, high, low, close, volume);
    if (n == 0) throw py::value_error("no bars to study");
    std::vector<HostBar> bars;
    tarvel::python::LayHostBars(bars, n, time, open, high, low, close, volume);
    // A fixed or local tz is parsed directly and offset_at is ignored; any other name needs
    // offset_at, or ValueError is raised.
    const TimeZone zone = tarvel::python::ZoneFromPython(tz, offset_at, bias);
    const tarvel::tool::StudySeries series = tarvel::tool::StudySeriesOf(code, bars, zone);
    StudySignal signal;
    signal.call = signal_call;
    signal.screen = screen;
    // Only the sign counts: 1 and 5 both mean kTop, -1 means kBottom and 0 means kAny.
    signal.side = side > 0 ? StudySignal::Side::kTop : side < 0 ? StudySignal::Side::kBottom : StudySignal::Side::kAny;
    // An empty text matches no branch and leaves signal.zone as constructed; an unknown one raises
    // an error, so that a misspelling is not studied as a plain signal.
    if (zone_crossing == "enter")
        signal.zone = StudySignal::Zone::kEnter;
    else if (zone_crossing == "leave")
        signal.zone = StudySignal::Zone::kLeave;
    else if (!zone_crossing.empty())
        throw py::value_error("zone: enter, leave, or empty for records at one bar, not '" + zone_crossing + "'");
    // lower_call matters only for a zone crossing and is ignored otherwise. Its default of -1
    // fails the test below, so a crossing without it is refused, as is one that names the same
    // call for both edges.
    if (signal.zone != StudySignal::Zone::kNone) {
        // The zone's upper edges are the rows of the zg call, its lower ones those of the zd call.
        if (lower_call < 0 || lower_call == signal_call)
            throw py::value_error("lower_call: name the zd call of the zone (a call other than signal_call)");
        signal.lower_call = lower_call;
    }
    // The bar count is passed along so that rows pointing outside this series are refused before
    // the study uses them as indices.
    const tarvel::tool::ReplayLog log = LogOf(call, kind, bar, value, shown_bar, ended_bar, end, bars.size());
    SecurityStudy study = tarvel::tool::StudySecurity(log, signal, series, horizons, from_day, to_day);

    std::vector<std::string> kinds, ends;
    std::vector<float> values;
    std::vector<int64_t> record_bar, shown, ended, withdrawn;
    // These point into study.occurrences, so that vector must not change or move until both
    // AddWindow calls have read them.
    std::vector<const ForwardWindow*> as_shown, hindsight;
    for (const tarvel::tool::StudyOccurrence& o : study.occurrences) {
        kinds.push_back(o.kind);
        values.push_back(o.value);
        record_bar.push_back(o.record_bar);
        shown.push_back(o.shown_bar);
        ended.push_back(o.ended_bar);
        ends.push_back(o.end);
        // Stored as 1 or 0 in an int64 array, like the bar columns.
        withdrawn.push_back(o.withdrawn() ? 1 : 0);
        as_shown.push_back(&o.shown);
        hindsight.push_back(&o.hindsight);
    }
    py::dict columns;
    columns["kind"] = kinds;
    columns["value"] = Array(values);
    columns["bar"] = Array(record_bar);
    columns["shown_bar"] = Array(shown);
    columns["ended_bar"] = Array(ended);
    columns["end"] = ends;
    columns["withdrawn"] = Array(withdrawn);
    AddWindow(columns, "shown", horizons, as_shown);
    AddWindow(columns, "hindsight", horizons, hindsight);
    // The study is moved to spare a copy of its occurrences. This has to come last, as the window
    // pointers refer to it and the columns have copied what they need by now.
    return py::make_tuple(std::move(study), columns);
}

// Merges the parts of many securities and turns the resulting rows into columns, one entry per row
// in each. The horizons should be those the parts were studied with, and they pass the same check
// as there.
py::dict Aggregate(const std::vector<const SecurityStudy*>& studies, const std::vector<int>& horizons_given) {
    const std::vector<int> horizons = CheckedHorizons(horizons_given);
    std::vector<tarvel::tool::StudyAggregate> rows;
    // An InputError from the aggregation becomes a ValueError with the same text, so Python
    // callers see one kind of error for bad input.
    try {
        // Taken in one by one: a market's studies are not copied again.
        tarvel::tool::StudyAggregation aggregation = tarvel::tool::StartAggregation(horizons);
        for (const SecurityStudy* s : studies) tarvel::tool::AddToAggregation(aggregation, *s);
        rows = tarvel::tool::FinishAggregation(aggregation);
    } catch (const tarvel::tool::InputError& error) {
        throw py::value_error(error.what());
    }
    std::vector<std::string> set, measure, year;
    std::vector<int64_t> count, securities, overlapping, past_data, gap, no_price;
    std::vector<double> hit, mean, median, q1, q3, stdev, diff, t;
    for (const tarvel::tool::StudyAggregate& a : rows) {
        set.push_back(a.set);
        measure.push_back(a.measure);
        // Year 0 marks the row over all years and becomes "all"; 2021 becomes "2021". The column
        // is therefore text throughout.
        year.push_back(a.year == 0 ? "all" : std::to_string(a.year));
        count.push_back(a.stats.count);
        securities.push_back(a.securities);
        hit.push_back(a.stats.hit_rate);
        mean.push_back(a.stats.mean);
        median.push_back(a.stats.median);
        q1.push_back(a.stats.q1);
        q3.push_back(a.stats.q3);
        stdev.push_back(a.stats.stdev);
        diff.push_back(a.diff_mean);
        t.push_back(a.t_welch);
        overlapping.push_back(a.overlapping);
        past_data.push_back(a.past_data);
        gap.push_back(a.gap);
        no_price.push_back(a.no_price);
    }
    py::dict out;
    out["set"] = set;
    out["measure"] = measure;
    out["year"] = year;
    out["occurrences"] = Array(count);
    out["securities"] = Array(securities);
    out["hit_rate"] = Array(hit);
    out["mean"] = Array(mean);
    out["median"] = Array(median);
    out["q1"] = Array(q1);
    out["q3"] = Array(q3);
    out["stdev"] = Array(stdev);
    out["diff_mean"] = Array(diff);
    out["t_welch"] = Array(t);
    out["overlapping"] = Array(overlapping);  // -1: not counted (the baseline)
    out["past_data"] = Array(past_data);
    out["gap"] = Array(gap);
    out["no_price"] = Array(no_price);
    return out;
}


// A security's part crosses processes (a Dask worker studies the security,
// the caller aggregates every part), so it pickles: its fields in order, as
// one byte string. A state that is cut short or holds counts beyond its
// length is refused, never read past.
class PartWriter {
public:
    // Takes plain values such as numbers and flags, and appends their bytes in the machine's own
    // order. Types that own memory must go to the overloads below, since their raw bytes would
    // hold pointers; a new record type needs an overload of its own here and in PartReader.
    template <typename T>
    void Put(T value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void Put(const std::string& text) {
        // The length goes first, as 8 bytes, so that the reader knows where the text ends: "abc"
        // takes 11 bytes, and an empty text takes 8.
        Put<uint64_t>(text.size());
        bytes_ += text;
    }
    template <typename T>
    void Put(const std::vector<T>& values) {
        Put<uint64_t>(values.size());
        // The overload is chosen by element type, so a vector of occurrences writes each one field
        // by field, and nested vectors carry their own counts.
        for (const T& v : values) Put(v);
    }
    // The bytes carry no field names or tags, so this order must be the same as in the matching
    // Get; swapping two fields of equal size would go unnoticed there.
    void Put(const ForwardWindow& w) {
        Put(w.entry);
        Put(w.returns);
        Put(w.left_out);
        Put(w.max_rise);
        Put(w.max_fall);
    }
    // The two windows at the end are written through the ForwardWindow overload, each with its own
    // count of returns.
    void Put(const tarvel::tool::StudyOccurrence& o) {
        Put(o.record_bar);
        Put(o.shown_bar);
        Put(o.ended_bar);
        Put(o.end);
        Put(o.kind);
        Put(o.value);
        Put(o.zone_crossing);
        Put(o.absent_today);
        Put(o.shown);
        Put(o.hindsight);
    }
    // A reference into the writer, valid only as long as the writer lives and nothing more is put.
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Reads back what PartWriter wrote, with a Get for each kind of Put. Every read checks the
// remaining length first and then advances at_, so at_ never goes beyond the end of the bytes.
class PartReader {
public:
    explicit PartReader(std::string bytes) : bytes_(std::move(bytes)) {}
    template <typename T>
    void Get(T& value) {
        Need(sizeof value);
        // Copied with memcpy because a value can start at any offset, for instance after a text of
        // 3 bytes, where a direct read through a pointer could be misaligned.
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
    }
    // Read as a byte and tested first, since a bool holding anything but 0 or 1 is undefined
    // behaviour in C++. Being no template, this overload is preferred over the general one for
    // flags.
    void Get(bool& flag) {
        uint8_t byte = 0;
        Get(byte);
        if (byte > 1) throw py::value_error("SecurityStudy: the pickled state holds a flag other than 0 or 1");
        flag = byte == 1;
    }
    void Get(std::string& text) {
        // Count moves at_ past the length, so it has to run before at_ is used as the start of the
        // text.
        const size_t size = Count(1);
        text.assign(bytes_, at_, size);
        at_ += size;
    }
    template <typename T>
    void Get(std::vector<T>& values) {
        // The count is checked before the resize, so a damaged one, say 1000 with 40 bytes left,
        // raises an error instead of asking for that many entries.
        values.resize(Count(1));  // every entry takes one byte or more
        for (T& v : values) Get(v);
    }
    // Fields are read in the order of PartWriter's Put for the same type; change both together.
    void Get(ForwardWindow& w) {
        Get(w.entry);
        Get(w.returns);
        Get(w.left_out);
        Get(w.max_rise);
        Get(w.max_fall);
    }
    void Get(tarvel::tool::StudyOccurrence& o) {
        Get(o.record_bar);
        Get(o.shown_bar);
        Get(o.ended_bar);
        Get(o.end);
        Get(o.kind);
        Get(o.value);
        Get(o.zone_crossing);
        Get(o.absent_today);
        Get(o.shown);
        Get(o.hindsight);
    }
    // Lets UnpickledPart tell a state that was read completely from one with bytes left over.
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    // The subtraction cannot wrap, as at_ is at most the size. With 10 bytes and at_ at 8, a read
    // of 4 is refused because only 2 are left.
    void Need(size_t size) const {
        if (bytes_.size() - at_ < size) throw py::value_error("SecurityStudy: the pickled state is cut short");
    }
    // Reads an 8-byte count and refuses it if that many entries of bytes_each could not fit in
    // what remains. With 40 bytes left after the count and 1 byte each, 40 passes and 41 raises.
    size_t Count(size_t bytes_each) {
        uint64_t count = 0;
        Get(count);
        // Dividing the remaining length avoids multiplying the count, which could overflow and let
        // a huge value pass.
        if (count > (bytes_.size() - at_) / bytes_each)
            throw py::value_error("SecurityStudy: the pickled state holds more entries than bytes");
        return static_cast<size_t>(count);
    }
    std::string bytes_;
    size_t at_ = 0;
};

#if defined(__x86_64__) && defined(__GLIBCXX__)
// A field added to these records must be pickled too (PartWriter and
// PartReader above), or a study on Dask would lose it on the way.
static_assert(sizeof(SecurityStudy) == 176, "SecurityStudy changed: pickle its new fields in python/src/study.cpp");
// The sizes depend on how the standard library lays out strings and vectors, so they are compared
// only on x86-64 with libstdc++; other builds skip these checks.
static_assert(sizeof(tarvel::tool::StudyOccurrence) == 232,
              "StudyOccurrence changed: pickle its new fields in python/src/study.cpp");
static_assert(sizeof(ForwardWindow) == 72, "ForwardWindow changed: pickle its new fields in python/src/study.cpp");
#endif

// Writes the seven fields one after another; UnpickledPart must read them in this same order. The
// result is a copy, so the writer may end here.
py::bytes PickledPart(const SecurityStudy& s) {
    PartWriter w;
    w.Put(s.code);
    w.Put(s.horizons);
    w.Put(s.occurrences);
    w.Put(s.baseline);
    w.Put(s.baseline_year);
    w.Put(s.shown_year);
    w.Put(s.hindsight_year);
    return py::bytes(w.Bytes());
}

// Rebuilds a part from PickledPart's bytes. Any failed check raises ValueError, and no half-filled
// study is returned.
SecurityStudy UnpickledPart(const py::bytes& bytes) {
    PartReader r{std::string(bytes)};
    SecurityStudy s;
    r.Get(s.code);
    r.Get(s.horizons);
    r.Get(s.occurrences);
    r.Get(s.baseline);
    r.Get(s.baseline_year);
    r.Get(s.shown_year);
    r.Get(s.hindsight_year);
    // The length must match exactly: a short state fails in Need or Count, and a long one fails
    // here, which also catches a state written with more fields than are read.
    if (!r.AtEnd()) throw py::value_error("SecurityStudy: the pickled state has bytes beyond its fields");
    return s;
}

}  // namespace

void RegisterStudy(py::module_& m) {
    // Python can read only the code of a part; the rest stays inside and is used by passing the
    // object to aggregate_study. With py::pickle the class also works with copy and with process
    // pools.
    py::class_<SecurityStudy>(m, "SecurityStudy", "One security's part of a study (for aggregate_study).")
        .def_readonly("code", &SecurityStudy::code)
        .def(py::pickle(&PickledPart, &UnpickledPart));
    // The names follow StudySecurityOf's parameters by position; the Python name zone is its
    // zone_crossing. offset_at has no default, so callers pass None for a fixed or local tz.
    m.def("study_security", &StudySecurityOf, py::arg("code"), py::arg("time"), py::arg("open"), py::arg("high"),
          py::arg("low"), py::arg("close"), py::arg("volume"), py::arg("tz"), py::arg("offset_at"), py::arg("bias"),
          py::arg("call"), py::arg("kind"), py::arg("bar"), py::arg("value"), py::arg("shown_bar"),
          py::arg("ended_bar"), py::arg("end"), py::arg("signal_call"), py::arg("screen"), py::arg("side"),
          py::arg("horizons"), py::arg("from_day"), py::arg("to_day"), py::arg("zone") = "",
          py::arg("lower_call") = -1,
          "One security's occurrences of a signal in its replay log, with their forward windows "
          "(as `tarvel study -o` writes them), and its part for aggregate_study. zone 'enter' or 'leave': the "
          "signal is the close crossing the zone of the zg call signal_call and the zd call lower_call.");
    // Takes the first items of the pairs that study_security returns, or their unpickled copies.
    m.def("aggregate_study", &Aggregate, py::arg("studies"), py::arg("horizons"),
          "The aggregates of a study over securities, as `tarvel study` prints them.");
}
