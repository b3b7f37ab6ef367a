/*
 * Turns the text written for a parameter into a ParamSource, and computes the histogram for a macd
 * one. Parsing tries the forms in a fixed order, a number first and a bare column name last, and
 * reports a text it rejects as an InputError quoting the option and the text. It sees no bars, so
 * written spans are checked against the series later, when the closes are at hand.
 */
#include "param_source.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "bars_error.h"
#include "bars_reader.h"
#include "series.h"
#include "tarvel/embed.hpp"

namespace tarvel::tool {
// from_chars stops at the first character it cannot use, so ptr must reach the end of the text:
// "12x" fails there, although out already holds 12. A number too large for an int fails through
// ec.
bool ParseIntText(const std::string& text, int& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

namespace {

// Levenshtein distance without regard to case, keeping one row of the table. Before pass i, row[j]
// is the distance from the first i - 1 characters of a to the first j of b. For "bi" and "b" the
// row goes 0 1, 1 0, 2 1, which gives 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string UnknownExportMessage(const std::string& name) {
    std::string best;
    // With a strict comparison against 3, a name is suggested at distance 2 at most, and the first
    // of equally close names wins.
    size_t best_distance = 3;
    for (const ExportEntry& e : embed::Exports()) {
        const size_t d = EditDistance(name, e.name);
        if (d < best_distance) {
            best_distance = d;
            best = e.name;
        }
    }
    std::string message = "unknown export '" + name + "'";
    if (!best.empty()) message += " (did you mean " + best + "?)";
    return message + "; 'tarvel list' shows the " + std::to_string(embed::Exports().size()) + " exports";
}

const char* ParamSourceKindName(ParamSource::Kind kind) {
    switch (kind) {
        case ParamSource::Kind::kConstant: return "constant";
        case ParamSource::Kind::kChain: return "chain";
        case ParamSource::Kind::kMacd: return "macd";
        case ParamSource::Kind::kSection: return "section";
        case ParamSource::Kind::kIndex: return "index";
        case ParamSource::Kind::kColumn: return "column";
    }
    return "column";
}

ParamSource ParseParamSource(const std::string& text, const std::string& option) {
    ParamSource source;
    source.text = text;
    auto bad = [&](const std::string& why) { return InputError(option + " '" + text + "': " + why); };
    if (text.empty()) throw bad("empty value");
    float number = 0.0f;
    if (ParseFloatText(text, number)) {
        if (!std::isfinite(number)) throw bad("not a finite number");
        source.kind = ParamSource::Kind::kConstant;
        source.value = number;
        return source;
    }
    if (text[0] == '@' || text.rfind("-@", 0) == 0) {
        source.kind = ParamSource::Kind::kChain;
        source.negate = text[0] == '-';
        source.name = text.substr(source.negate ? 2 : 1);
        if (embed::FindExport(source.name) == nullptr) throw bad(UnknownExportMessage(source.name));
        return source;
    }
    // "--@kxian" would negate twice: no column is named so, and a reader of
    // the formula cannot tell what was meant.
    if (text.find_first_not_of('-') != std::string::npos && text[text.find_first_not_of('-')] == '@')
        throw bad("expected @EXPORT or -@EXPORT, with one minus at most");
    if (text == "macd" || text.rfind("macd:", 0) == 0) {
        source.kind = ParamSource::Kind::kMacd;
        if (text.size() > 4) {
            source.spans_given = true;
            const std::string spans = text.substr(5);
            // For "5:10:3", a is 1 and b is 4, which cuts out "5", "10" and "3". A missing first
            // colon makes b npos too, and a third colon ends up in the signal text, where
            // ParseIntText rejects it.
            const size_t a = spans.find(':');
            const size_t b = a == std::string::npos ? a : spans.find(':', a + 1);
            if (b == std::string::npos || !ParseIntText(spans.substr(0, a), source.fast) ||
                !ParseIntText(spans.substr(a + 1, b - a - 1), source.slow) ||
                !ParseIntText(spans.substr(b + 1), source.signal) || source.fast < 1 || source.slow < 1 ||
                source.signal < 1)
                throw bad("expected macd or macd:FAST:SLOW:SIGNAL with spans of 1 or more");
        }
        return source;
    }
    if (text.rfind("section:", 0) == 0) {
        source.kind = ParamSource::Kind::kSection;
        if (!ParseFloatText(text.substr(8), source.value) || !std::isfinite(source.value))
            throw bad("expected section:K with a number K (1 or -1 for zg)");
        return source;
    }
    if (text == "index" || text.rfind("index:", 0) == 0) {
        source.kind = ParamSource::Kind::kIndex;
        source.name = text.size() > 5 ? text.substr(6) : "close";
        if (source.name.empty()) throw bad("expected index or index:COLUMN");
        return source;
    }
    // Whatever matched no form above is a column name. The col: prefix therefore reaches columns
    // whose names would be read as something else, such as "col:index" or "col:5".
    source.kind = ParamSource::Kind::kColumn;
    source.name = text.rfind("col:", 0) == 0 ? text.substr(4) : text;
    if (source.name.empty()) throw bad("expected col:NAME");
    return source;
}

std::vector<float> MacdSourceValues(const ParamSource& source, const std::vector<float>& closes,
                                    const std::string& option) {
    // The default spans skip this check, so a plain macd is not refused on a short series.
    if (source.spans_given) {
        const std::string problem = MacdSpansProblem(source.fast, source.slow, source.signal, closes.size());
        if (!problem.empty()) throw InputError(option + " '" + source.text + "': " + problem);
    }
    return MacdHistogram(closes, source.fast, source.slow, source.signal);
}

}  // namespace tarvel::tool
