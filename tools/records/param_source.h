// Where a parameter's values come from: the one reader of the source texts
// the tool's --paramN options and the Python package's param1..param4
// keywords take. Syntax:
//   1030, -0.5          a constant: every element holds the number
//   @EXPORT, -@EXPORT   the output of the latest earlier call of EXPORT in
//                       the chain (negated); zeros before EXPORT has run
//   macd[:F:S:G]        the MACD histogram of the closes, 12/26/9 by default
//   section:K           K at bar 0, 0 elsewhere (one section for zg)
//   index[:COLUMN]      a column of the index series (close by default),
//                       aligned by time
//   col:NAME, NAME      a column of the bars
#pragma once

#include <string>
#include <vector>

namespace tarvel::tool {

struct ParamSource {
    enum class Kind { kConstant, kChain, kMacd, kSection, kIndex, kColumn };
    Kind kind = Kind::kConstant;
    float value = 0.0f;  // kConstant, kSection
    std::string name;    // kChain: export; kIndex, kColumn: column
    bool negate = false;
    int fast = 12, slow = 26, signal = 9;
    bool spans_given = false;  // macd:F:S:G rather than macd
    std::string text;          // as written
};

// Reads one source text; throws InputError "OPTION 'TEXT': why" for a text
// no source reads the same way in the tool and in Python (an empty text, a
// number that is not finite, an export that does not exist, bad spans).
ParamSource ParseParamSource(const std::string& text, const std::string& option);

// The kind's name as the Python package sees it: "constant", "chain",
// "macd", "section", "index" or "column".
const char* ParamSourceKindName(ParamSource::Kind kind);

// The MACD histogram a macd source gives for these closes. Spans written in
// the source must fit the series: a span longer than the closes is refused
// with InputError "OPTION 'TEXT': why" (the plain macd works on any series).
std::vector<float> MacdSourceValues(const ParamSource& source, const std::vector<float>& closes,
                                    const std::string& option);

// A whole text as an int (no sign other than '-', nothing after the digits).
bool ParseIntText(const std::string& text, int& out);

// "unknown export 'NAME' (did you mean kxian?); 'tarvel list' shows the
// exports".
std::string UnknownExportMessage(const std::string& name);

}  // namespace tarvel::tool
