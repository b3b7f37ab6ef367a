// Tables the tool writes as CSV or JSON from the same cells: a header and
// rows of cells, each a number (or empty) or a text.
#pragma once

#include <string>
#include <vector>

namespace tarvel::tool {

// A cell as the CSV writes it; text cells are quoted in JSON, number cells
// are bare (null when empty).
struct TableCell {
    std::string text;
    bool is_text = false;
};
using TableRow = std::vector<TableCell>;

std::string TableCsv(const std::vector<std::string>& header, const std::vector<TableRow>& rows);
// A list of objects, one per row.
std::string TableJson(const std::vector<std::string>& header, const std::vector<TableRow>& rows);
// A table written in parts, so that a long one is never held as cells (a
// folder's files, each part the rows of one, led by its code): the header
// line; the rows as CSV lines; the rows as the objects of a JSON list
// ("\n  {...}" joined by commas), each row led by `lead` when given (the
// header then names lead's column first).
std::string TableCsvHeader(const std::vector<std::string>& header);
void AppendTableCsvRows(const std::vector<TableRow>& rows, const TableCell* lead, std::string& text);
void AppendTableJsonObjects(const std::vector<std::string>& header, const std::vector<TableRow>& rows,
                            const TableCell* lead, std::string& text);
// Writes the table the parts make (as TableCsv or TableJson would write all
// their rows) to path (WriteOutputBlocks: standard output when empty).
void WriteTableParts(const std::string& path, bool json, const std::vector<std::string>& header,
                     const std::vector<const std::string*>& parts);

// One cell as JSON: a text quoted, a number bare, null for an empty number
// or one JSON has none for (inf, nan).
std::string JsonCell(const TableCell& cell);

// A number cell's text: the shortest that reads back as the same double;
// empty for NaN.
std::string NumberText(double value);
// A bar position's text; empty for none (a negative position).
std::string BarText(int bar);

}  // namespace tarvel::tool
