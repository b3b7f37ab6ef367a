/*
 * Builds CSV and JSON text from rows of cells, either as one string or as parts written in
 * sequence. The Append functions add to the caller's text without clearing it and leave out the
 * header and the brackets, so TableCsv and TableJson can wrap one batch while WriteTableParts
 * wraps many.
 */
#include "table_output.h"

#include <charconv>
#include <cmath>

#include "output.h"

namespace tarvel::tool {

std::string TableCsvHeader(const std::vector<std::string>& header) {
    std::string text;
    for (size_t c = 0; c < header.size(); ++c) text.append(c ? "," : "").append(header[c]);
    return text + "\n";
}

void AppendTableCsvRows(const std::vector<TableRow>& rows, const TableCell* lead, std::string& text) {
    for (const TableRow& row : rows) {
        if (lead != nullptr) text.append(lead->is_text ? CsvField(lead->text) : lead->text).append(",");
        for (size_t c = 0; c < row.size(); ++c) text.append(c ? "," : "").append((row[c].is_text ? CsvField(row[c].text) : row[c].text));
        text += "\n";
    }
}

std::string TableCsv(const std::vector<std::string>& header, const std::vector<TableRow>& rows) {
    std::string text = TableCsvHeader(header);
    AppendTableCsvRows(rows, nullptr, text);
    return text;
}

// JSON has no number for an empty cell or an infinity.
std::string JsonCell(const TableCell& cell) {
    if (cell.is_text) return JsonString(cell.text);
    // The test is on the text, since a cell keeps no number; these are the spellings std::to_chars
    // gives.
    const bool none = cell.text.empty() || cell.text == "inf" || cell.text == "-inf" || cell.text == "nan";
    return none ? "null" : cell.text;
}

void AppendTableJsonObjects(const std::vector<std::string>& header, const std::vector<TableRow>& rows,
                            const TableCell* lead, std::string& text) {
    for (size_t r = 0; r < rows.size(); ++r) {
        text += r ? ",\n  {" : "\n  {";
        // Appended in place: no temporary per cell, no false -Wrestrict.
        for (size_t c = 0; c < header.size(); ++c) {
            // A lead shifts the row by one: header column 0 comes from lead and column 1 from
            // rows[r][0]. Each row must thus have header.size() cells, or one fewer with a lead.
            const TableCell& cell = lead == nullptr ? rows[r][c] : c == 0 ? *lead : rows[r][c - 1];
            text.append(c ? ", " : "").append(JsonString(header[c])).append(": ").append(JsonCell(cell));
        }
        text += "}";
    }
}

std::string TableJson(const std::vector<std::string>& header, const std::vector<TableRow>& rows) {
    std::string text = "[";
    AppendTableJsonObjects(header, rows, nullptr, text);
    return text + (rows.empty() ? "]\n" : "\n]\n");
}

void WriteTableParts(const std::string& path, bool json, const std::vector<std::string>& header,
                     const std::vector<const std::string*>& parts) {
    const std::string head = json ? "[" : TableCsvHeader(header);
    size_t first_with_rows = parts.size();
    // Walks backwards so the last assignment is the lowest index with text; with no such part the
    // value stays parts.size().
    for (size_t k = parts.size(); k-- > 0;)
        if (!parts[k]->empty()) first_with_rows = k;
    const std::string end = json ? (first_with_rows < parts.size() ? "\n]\n" : "]\n") : "";
    std::string joined;  // a comma before a part's JSON objects when objects came before
    // Block 0 is the head, blocks 1 to n are the parts and block n+1 is the end, where the
    // callback returns false. With two parts, k runs from 0 to 3.
    WriteOutputBlocks(path, [&](size_t k, std::string_view& block) {
        if (k == 0) {
            block = head;
        } else if (k <= parts.size()) {
            const std::string& part = *parts[k - 1];
            // For parts "", A, "", B, first_with_rows is 1, so only B gets a comma.
            if (json && k - 1 > first_with_rows && !part.empty()) {
                // block is only a view, so the joined text must live outside the callback.
                joined = "," + part;
                block = joined;
            } else {
                block = part;
            }
        } else {
            block = end;
        }
        return k <= parts.size();
    });
}

std::string NumberText(double value) {
    if (std::isnan(value)) return "";
    char text[32];
    // The shortest form of a double takes at most 24 characters, so 32 suffice. No terminator is
    // written, hence the string is built up to ptr.
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : std::string();
}

// Position 0 is a real bar and gives "0".
std::string BarText(int bar) { return bar < 0 ? std::string() : std::to_string(bar); }

}  // namespace tarvel::tool
