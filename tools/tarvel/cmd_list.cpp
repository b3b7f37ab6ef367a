// tarvel list: the exports as the library's export table describes them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "commands.h"
#include "help_footer.h"
#include "tarvel/embed.hpp"

namespace tarvel::tool {
namespace {

// Prints the export table, one line per entry, as padded columns or as a Markdown table. Small
// formatters turn an entry's fields into cell text, and both printers use the same ones, so a
// status or bar limit reads alike in either form. The printers walk embed::Exports() in its own
// order and call no export. Which printer runs is decided in the subcommand's callback, once the
// flag has been parsed.
std::string StatusText(const ExportEntry& e) {
    return e.refuses ? std::to_string(e.served_status) + ",-1" : std::to_string(e.served_status);
}

// An open side is left blank: a minimum of 5 alone gives "5..", a maximum of 100 alone "..100",
// both "5..100". A minimum of 0 counts as no limit.
std::string BarsText(const ExportEntry& e) {
    const bool bounded = e.max_bars != kAnyBarCount;
    if (e.min_bars == 0 && !bounded) return "any";
    return (e.min_bars > 0 ? std::to_string(e.min_bars) : std::string()) + ".." +
           (bounded ? std::to_string(e.max_bars) : std::string());
}

std::string PeriodsText(const ExportEntry& e) {
    if (e.periods.Any()) return "any";
    std::string text;
    for (int32_t k = 0; k < e.periods.count; ++k) text += (k ? "," : "") + std::to_string(e.periods.codes[k]);
    return text;
}

// Prerequisites are joined by commas in table order; an entry with none gives "-", so its cell is
// not blank.
std::string AfterText(const ExportEntry& e) {
    std::string text;
    for (int32_t k = 0; k < e.PrerequisiteCount(); ++k) text += (k ? "," : "") + std::string(e.after[k]);
    return text.empty() ? "-" : text;
}

void PrintText() {
    std::printf("%-3s %-14s %-15s %-6s %-9s %-6s %-22s %-48s %s\n", "ord", "export", "family", "status", "bars",
                "period", "after", "parameters", "writes");
    for (const ExportEntry& e : embed::Exports())
        std::printf("%-3d %-14s %-15s %-6s %-9s %-6s %-22s %-48s %s\n", e.ordinal, e.name,
                    std::string(FamilyName(e.family)).c_str(), StatusText(e).c_str(), BarsText(e).c_str(),
                    PeriodsText(e).c_str(), AfterText(e).c_str(), *e.parameters ? e.parameters : "-",
                    e.description);
}

// The table in the README, between its markers; a test holds the two equal.
void PrintMarkdown() {
    std::printf("| Ordinal | Export | Family | Status | Bars | Period codes | After | Writes |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const ExportEntry& e : embed::Exports())
        std::printf("| %d | `%s` | %s | %s | %s | %s | %s | %s |\n", e.ordinal, e.name,
                    std::string(FamilyName(e.family)).c_str(), StatusText(e).c_str(), BarsText(e).c_str(),
                    PeriodsText(e).c_str(), AfterText(e).c_str(), e.description);
}

}  // namespace

void AddListCommand(CLI::App& app) {
    CLI::App* list = app.add_subcommand(
        "list", "List the " + std::to_string(embed::Exports().size()) +
                    " exports: ordinal, family, statuses, bar limits, period codes, the stages that must come "
                    "first, parameters and what each writes.");
    // Static because CLI11 keeps a reference to the flag and writes it while parsing, after this
    // function has returned. It also lets the callback read it without a capture.
    static bool markdown = false;
    list->add_flag("--markdown", markdown, "The same table in Markdown, as the README shows it");
    list->footer(HelpFooter("", {{"tarvel list", ""}, {"tarvel list --markdown", "the table as the README shows it"}},
                            kExitDone));
    list->callback([] { markdown ? PrintMarkdown() : PrintText(); });
}

}  // namespace tarvel::tool
