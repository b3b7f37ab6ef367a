// Writing answers: numbers that read back to the same float, JSON strings,
// and whole files that appear at once or not at all.
#pragma once

#include <string>

namespace tarvel::tool {

// The shortest decimal text that reads back as the same float; "nan",
// "inf" and "-inf" for the others.
std::string FormatFloat(float value);
// As FormatFloat, but null for values JSON has no number for.
std::string JsonNumber(float value);
// A CSV field: as is, or in double quotes (quotes doubled) when it holds a
// comma, a quote or a line end.
std::string CsvField(const std::string& text);
// A JSON string literal.
std::string JsonString(const std::string& text);

// Writes content to standard output when path is empty or "-"; otherwise
// into a temporary file beside path that is then renamed over it, so that
// path holds either its old contents or the whole new ones. Throws
// OutputError.
void WriteOutput(const std::string& path, const std::string& content);

}  // namespace tarvel::tool
