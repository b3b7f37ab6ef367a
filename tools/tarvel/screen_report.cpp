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

constexpr size_t kReportChartBars = 250;

// A file name for a security's chart: the code with anything but letters,
// digits, '-' and '_' replaced, so that a code never leaves the folder, and
// numbered when two codes come out the same.
std::string ChartStem(const std::string& code, std::set<std::string>& used) {
    std::string stem;
    for (char c : code) stem.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
    if (stem.empty()) stem = "_";
    std::string unique = stem;
    for (int k = 2; !used.insert(unique).second; ++k) unique = stem + "-" + std::to_string(k);
    return unique;
}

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
    ChartOptions options;
    options.zone = o.zone;
    options.last = kReportChartBars;
    options.macd_panel = true;
    options.security = v.code;
    options.period_name = PeriodName(o.period);
    options.intraday = o.period == TARVEL_PERIOD_1MIN;
    options.height = 860;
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

const char* const kIndexStyle =
    "body{font-family:'DejaVu Sans',Helvetica,Arial,sans-serif;margin:16px;color:#222}"
    "h1{font-size:18px}p{color:#555;font-size:13px}"
    "table{border-collapse:collapse;font-size:13px}"
    "th,td{padding:4px 12px;border-bottom:1px solid #e6e6e6;text-align:left}"
    "th{cursor:pointer;user-select:none;background:#f6f6f6}th.asc::after{content:' \\25B2'}"
    "th.desc::after{content:' \\25BC'}td.num{text-align:right;font-variant-numeric:tabular-nums}";

// Sorts the table by the clicked column: numbers by value, text by text.
// The order is kept in the address (#sort=value, #sort=-value for
// descending), so that a sorted table can be bookmarked and reloaded.
const char* const kIndexScript =
    "var heads = Array.prototype.slice.call(document.querySelectorAll('th'));\n"
    "function sortBy(th, ascending) {\n"
    "  var column = heads.indexOf(th), body = document.querySelector('tbody');\n"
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
void WriteReportFiles(const ScreenReportOptions& o, const std::vector<const Verdict*>& rows, const std::string& dir) {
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
    const std::string title = "tarvel screen " + o.chain + ": " + std::to_string(passed) + " of " +
                              std::to_string(o.files) + " passed";
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       MarkupEscape(title) + "</title>\n<style>" + kIndexStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>" + MarkupEscape(title) + "</h1>\n<p>" + MarkupEscape(PeriodName(o.period)) +
            " bars; click a code for its chart, a column head to sort.</p>\n";
    page += "<table>\n<thead><tr><th data-key=\"code\">code</th><th data-key=\"result\">result</th>"
            "<th data-key=\"value\" data-type=\"number\">value</th><th data-key=\"time\">time</th>"
            "<th data-key=\"note\">note</th></tr></thead>\n<tbody>\n" + body + "</tbody>\n</table>\n";
    page += std::string("<script>\n") + kIndexScript + "</script>\n</body>\n</html>\n";
    WriteNewReportFile(dir + "/index.html", page);
}

}  // namespace

void WriteScreenReport(const ScreenReportOptions& o, const std::vector<const Verdict*>& rows) {
    ReportFolder folder = BeginReportFolder(o.dir);
    try {
        WriteReportFiles(o, rows, folder.build_path);
    } catch (...) {
        AbandonReportFolder(folder);
        throw;
    }
    CommitReportFolder(folder);
}

}  // namespace tarvel::tool
