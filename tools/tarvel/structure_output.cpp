/*
 * Writes structure tables as text, with Cell turning one typed value into its CSV or JSON form for
 * both writers. Tables are stored by column but written by row, so each row picks the same index
 * out of every column. Bar times are stored as bar indexes and looked up in time_text, which must
 * therefore belong to the series the tables were built from.
 */
#include "structure_output.h"

#include <stdexcept>

#include "output.h"

namespace tarvel::tool {
namespace {

std::string Cell(const TableColumn& c, size_t row, const TextColumn& time_text, bool json) {
    switch (c.type) {
        case TableColumn::Type::kBarTime: {
            const size_t bar = static_cast<size_t>(c.ints[row]);
            // The cast turns a negative index into a huge one, so this one test rejects both -1
            // and an index past the end.
            if (bar >= time_text.size()) throw std::out_of_range("bar index beyond the series");
            const std::string t(time_text[bar]);
            return json ? JsonString(t) : CsvField(t);
        }
        case TableColumn::Type::kInt: return std::to_string(c.ints[row]);
        case TableColumn::Type::kFloat: return json ? JsonNumber(c.floats[row]) : FormatFloat(c.floats[row]);
        case TableColumn::Type::kText: return json ? JsonString(c.texts[row]) : CsvField(c.texts[row]);
        // Booleans are kept in ints; the bare words serve both formats.
        case TableColumn::Type::kBool: return c.ints[row] ? "true" : "false";
    }
    return {};
}

}  // namespace

// Column names are written unquoted, so they must hold no comma, quote or line break. A table
// without rows gives the header line alone.
std::string StructureTableCsv(const StructureTable& table, const TextColumn& time_text) {
    std::string text;
    for (size_t c = 0; c < table.columns.size(); ++c) {
        if (c > 0) text += ',';
        text += table.columns[c].name;
    }
    text += "\n";
    for (size_t row = 0; row < table.rows; ++row) {
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (c > 0) text += ',';
            text += Cell(table.columns[c], row, time_text, false);
        }
        text += "\n";
    }
    return text;
}

std::string StructureJson(const std::vector<StructureTable>& tables, const TextColumn& time_text) {
    std::string text = "{\n";
    for (size_t t = 0; t < tables.size(); ++t) {
        const StructureTable& table = tables[t];
        text += "  " + JsonString(table.kind) + ": [";
        for (size_t row = 0; row < table.rows; ++row) {
            // The comma goes before each object but the first, so none trails the last.
            text += row ? ",\n    {" : "\n    {";
            for (size_t c = 0; c < table.columns.size(); ++c) {
                if (c > 0) text += ", ";
                text += JsonString(table.columns[c].name) + ": " + Cell(table.columns[c], row, time_text, true);
            }
            text += "}";
        }
        // An empty table closes on the same line, as "kind": [].
        text += table.rows ? "\n  ]" : "]";
        text += t + 1 < tables.size() ? ",\n" : "\n";
    }
    return text + "}\n";
}

}  // namespace tarvel::tool
