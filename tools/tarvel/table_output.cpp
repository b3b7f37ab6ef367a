#include "table_output.h"

#include <charconv>
#include <cmath>

#include "output.h"

namespace tarvel::tool {

std::string TableCsv(const std::vector<std::string>& header, const std::vector<TableRow>& rows) {
    std::string text;
    for (size_t c = 0; c < header.size(); ++c) text.append(c ? "," : "").append(header[c]);
    text += "\n";
    for (const TableRow& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) text.append(c ? "," : "").append((row[c].is_text ? CsvField(row[c].text) : row[c].text));
        text += "\n";
    }
    return text;
}

// JSON has no number for an empty cell or an infinity.
std::string JsonCell(const TableCell& cell) {
    if (cell.is_text) return JsonString(cell.text);
    const bool none = cell.text.empty() || cell.text == "inf" || cell.text == "-inf" || cell.text == "nan";
    return none ? "null" : cell.text;
}

std::string TableJson(const std::vector<std::string>& header, const std::vector<TableRow>& rows) {
    std::string text = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
        text += r ? ",\n  {" : "\n  {";
        // Appended in place: no temporary per cell, no false -Wrestrict.
        for (size_t c = 0; c < header.size(); ++c)
            text.append(c ? ", " : "").append(JsonString(header[c])).append(": ").append(JsonCell(rows[r][c]));
        text += "}";
    }
    return text + (rows.empty() ? "]\n" : "\n]\n");
}

std::string NumberText(double value) {
    if (std::isnan(value)) return "";
    char text[32];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : std::string();
}

std::string BarText(int bar) { return bar < 0 ? std::string() : std::to_string(bar); }

}  // namespace tarvel::tool
