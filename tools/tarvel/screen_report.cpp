#include "screen_report.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

#include "chart_command.h"
#include "chart_html.h"
#include "errors.h"
#include "markup_escape.h"
#include "output.h"
#include "report_folder.h"

namespace tarvel::tool {
namespace {

// The chart of one passing security; empty when there is none to link.
std::string WriteSecurityChart(const ScreenReportOptions& o, const Verdict& v, const std::string& charts_dir,
                               std::set<std::string>& used, std::string& note) {
    // Its notes were told when the screen read it.
    const BarSeries bars = ReadBarsCsv(v.file, o.zone, o.read, true, o.newest);
    StructureRequest request;
    request.period = o.period;
    request.code = v.code;
    ChartResult chart;
    chart.series = ComputeStructure(bars.bars, request);
    if (!chart.series.refused_export.empty()) {
        note = chart.series.refusal + ": no chart";
        return {};
    }
    ChartOptions options = ReportChartOptions(o.zone, o.period, v.code);
    // The bar the table shows; a file rewritten since the screen read it
    // may hold other bars there.
    if (v.bar < bars.time_text.size() && bars.time_text[v.bar] == v.time) {
        options.pass_bar = v.bar;
        options.pass_label = "pass " + FormatFloat(v.value);
        options.pass_note = "passed at " + v.time + " with " + FormatFloat(v.value) + " (the marked bar)";
    } else {
        note = "the file changed since the screen read it: its chart marks no bar";
    }
    chart.records = BuildStructureRecords(bars.bars, chart.series, request);
    chart.model = BuildChartModel(bars.bars, chart.series, options);
    const std::string stem = ChartStem(v.code, used);
    if (HtmlChartAvailable()) {
        options.title = v.code + "  " + options.period_name;
        WriteNewReportFile(charts_dir + "/" + stem + ".html", RenderHtml(bars, chart, options, kChartLibraryFileName));
        return "charts/" + stem + ".html";
    }
    const std::string file = charts_dir + "/" + stem + ".svg";
    WriteChart(file, bars, chart, options);
    return "charts/" + stem + ".svg";
}

// The command that runs the screen again: values that begin with '-' are
// joined to their option, so that no parser takes them for options.
std::string CommandLine(const std::vector<ScreenSetting>& settings) {
    std::string line = "tarvel screen";
    for (const ScreenSetting& s : settings)
        for (const std::string& value : s.values) {
            if (s.option.empty()) line += " " + ShellWord(value);
            else if (s.flag) line += " " + s.option;
            else if (!value.empty() && value[0] == '-') line += " " + ShellWord(s.option + "=" + value);
            else line += " " + s.option + " " + ShellWord(value);
        }
    return line;
}

std::string SettingsTable(const std::vector<ScreenSetting>& settings) {
    std::string rows;
    for (const ScreenSetting& s : settings) {
        if (s.values.empty() && s.otherwise.empty()) continue;
        std::string value;
        for (const std::string& v : s.values) value += (value.empty() ? "" : ", ") + (s.flag ? std::string("yes") : v);
        rows += "<tr><td>" + MarkupEscape(s.option.empty() ? "exports" : s.option) + "</td><td>" +
                (s.values.empty() ? "<i>" + MarkupEscape(s.otherwise) + "</i>" : "<code>" + MarkupEscape(value) + "</code>") +
                "</td></tr>\n";
    }
    return "<table id=\"settings\">\n<tbody>\n" + rows + "</tbody>\n</table>\n";
}

const char* const kIndexStyle =
    "body{font-family:'DejaVu Sans',Helvetica,Arial,sans-serif;margin:16px;color:#222}"
    "h1{font-size:18px}p{color:#555;font-size:13px}"
    "table{border-collapse:collapse;font-size:13px}"
    "th,td{padding:4px 12px;border-bottom:1px solid #e6e6e6;text-align:left}"
    "th{cursor:pointer;user-select:none;background:#f6f6f6}th.asc::after{content:' \\25B2'}"
    "th.desc::after{content:' \\25BC'}td.num{text-align:right;font-variant-numeric:tabular-nums}"
    "h2{font-size:15px;margin-top:24px}pre#command{background:#f6f6f6;padding:8px;white-space:pre-wrap;"
    "word-break:break-all;font-size:12px}#settings td:first-child{color:#555}#skipped th{cursor:auto}";

// Sorts the table by the clicked column: numbers by value, text by text.
// The order is kept in the address (#sort=value, #sort=-value for
// descending), so that a sorted table can be bookmarked and reloaded.
const char* const kIndexScript =
    "var heads = Array.prototype.slice.call(document.querySelectorAll('#results th'));\n"
    "function sortBy(th, ascending) {\n"
    "  var column = heads.indexOf(th), body = document.querySelector('#results tbody');\n"
    "  var rows = Array.prototype.slice.call(body.rows);\n"
    "  heads.forEach(function (h) { h.classList.remove('asc', 'desc'); });\n"
    "  th.classList.add(ascending ? 'asc' : 'desc');\n"
    "  var numeric = th.dataset.type === 'number';\n"
    "  rows.sort(function (a, b) {\n"
    "    var x = a.cells[column].dataset.sort, y = b.cells[column].dataset.sort;\n"
    "    var order = numeric ? parseFloat(x) - parseFloat(y) : x.localeCompare(y);\n"
    "    return ascending ? order : -order;\n"
    "  });\n"
    "  rows.forEach(function (row) { body.appendChild(row); });\n"
    "  history.replaceState(null, '', '#sort=' + (ascending ? '' : '-') + th.dataset.key);\n"
    "}\n"
    "heads.forEach(function (th) {\n"
    "  th.addEventListener('click', function () { sortBy(th, !th.classList.contains('asc')); });\n"
    "});\n"
    "var asked = /^#sort=(-?)(\\w+)$/.exec(location.hash);\n"
    "if (asked) heads.forEach(function (th) { if (th.dataset.key === asked[2]) sortBy(th, asked[1] !== '-'); });\n";

// The whole report into `dir`, a new folder of its own.
void WriteReportFiles(const ScreenReportOptions& o, const std::vector<const Verdict*>& rows,
                      const std::vector<const Verdict*>& skipped, const std::string& dir) {
    const std::string charts_dir = dir + "/charts";
    std::error_code error;
    std::filesystem::create_directory(charts_dir, error);
    if (error) throw OutputError("--report: cannot make the folder " + charts_dir + ": " + error.message());
    bool library_written = false;
    std::set<std::string> used;

    size_t passed = 0;
    std::string body;
    for (const Verdict* v : rows) {
        std::string link, note;
        if (v->result == Verdict::Result::kPass) {
            ++passed;
            if (HtmlChartAvailable() && !library_written) {
                WriteNewReportFile(charts_dir + "/" + kChartLibraryFileName, std::string(ChartLibraryScript()));
                library_written = true;
            }
            link = WriteSecurityChart(o, *v, charts_dir, used, note);
        }
        const std::string value = FormatFloat(v->value);
        const std::string sort_value = std::isfinite(v->value) ? value : "0";
        body += "<tr><td data-sort=\"" + MarkupEscape(v->code) + "\">" +
                (link.empty() ? MarkupEscape(v->code) : "<a href=\"" + MarkupEscape(link) + "\">" + MarkupEscape(v->code) + "</a>") +
                "</td><td data-sort=\"" + ResultText(v->result) + "\">" + ResultText(v->result) +
                "</td><td class=\"num\" data-sort=\"" + sort_value + "\">" + value + "</td><td data-sort=\"" +
                MarkupEscape(v->time) + "\">" + MarkupEscape(v->time) + "</td><td data-sort=\"" +
                MarkupEscape(v->message.empty() ? note : v->message) + "\">" +
                MarkupEscape(v->message.empty() ? note : v->message) + "</td></tr>\n";
    }
    // Counts of what the page lists: the skipped entries apart, below.
    std::string title = "tarvel screen " + o.chain + ": " + std::to_string(passed) + " of " +
                        std::to_string(rows.size()) + " passed";
    if (!skipped.empty()) title += ", " + std::to_string(skipped.size()) + " skipped";
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       MarkupEscape(title) + "</title>\n<style>" + kIndexStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>" + MarkupEscape(title) + "</h1>\n<p>" + MarkupEscape(PeriodName(o.period)) +
            " bars; click a code for its chart, a column head to sort.</p>\n";
    page += "<table id=\"results\">\n<thead><tr><th data-key=\"code\">code</th><th data-key=\"result\">result</th>"
            "<th data-key=\"value\" data-type=\"number\">value</th><th data-key=\"time\">time</th>"
            "<th data-key=\"note\">note</th></tr></thead>\n<tbody>\n" + body + "</tbody>\n</table>\n";
    if (!skipped.empty()) {
        page += "<h2 id=\"skipped-heading\">" + std::to_string(skipped.size()) +
                " skipped (--keep-going): entries the screen could not read as bars</h2>\n"
                "<table id=\"skipped\">\n<thead><tr><th>file</th><th>reason</th></tr></thead>\n<tbody>\n";
        for (const Verdict* v : skipped)
            page += "<tr><td>" + MarkupEscape(v->file) + "</td><td>" + MarkupEscape(v->message) + "</td></tr>\n";
        page += "</tbody>\n</table>\n";
    }
    page += "<h2>How this screen ran</h2>\n<p>Run at " + MarkupEscape(o.run_time) +
            "; this command runs it again (-o, --format, --status and --jobs left out):</p>\n<pre id=\"command\">" +
            MarkupEscape(CommandLine(o.settings)) + "</pre>\n" + SettingsTable(o.settings);
    page += std::string("<script>\n") + kIndexScript + "</script>\n</body>\n</html>\n";
    WriteNewReportFile(dir + "/index.html", page);
}

}  // namespace

void WriteScreenReport(const ScreenReportOptions& o, const std::vector<const Verdict*>& rows,
                       const std::vector<const Verdict*>& skipped) {
    WriteReportFolder(o.dir, [&](const std::string& build_path) { WriteReportFiles(o, rows, skipped, build_path); });
}

}  // namespace tarvel::tool
