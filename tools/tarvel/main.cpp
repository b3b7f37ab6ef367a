// tarvel: runs the library's exports on a CSV series, as a charting host
// would call them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd_dat.h"
#include "csv_bars.h"
#include "tarvel/tarvel.h"

namespace {

using ExportPointer = int32_t (*)(const HostCallRecord*);

struct NamedExport {
    const char* name;
    ExportPointer function;
};

const NamedExport kExports[] = {
    {"CommonActive", CommonActive}, {"VeryActive", VeryActive}, {"ddetime", ddetime},
    {"ddz", ddz},                   {"ddy", ddy},               {"ddx", ddx},
    {"newbi", newbi},               {"newkxian", newkxian},     {"buy2_2", buy2_2},
    {"tickstrongnew", tickstrongnew}, {"strongbuy3", strongbuy3}, {"tickstrong2", tickstrong2},
    {"tickstrong1", tickstrong1},   {"activenum", activenum},   {"zd", zd},
    {"zg", zg},                     {"tongji", tongji},         {"macdsnum", macdsnum},
    {"macds", macds},               {"fenxing", fenxing},       {"duan2", duan2},
    {"duan", duan},                 {"bi", bi},                 {"kxian", kxian},
};

ExportPointer FindExport(const std::string& name) {
    for (const NamedExport& e : kExports)
        if (name == e.name) return e.function;
    return nullptr;
}

uint8_t ParsePeriod(const std::string& text) {
    if (text == "1min") return TARVEL_PERIOD_1MIN;
    if (text == "daily") return TARVEL_PERIOD_DAILY;
    if (text == "weekly") return TARVEL_PERIOD_WEEKLY;
    int value = -1;
    try {
        size_t used = 0;
        value = std::stoi(text, &used);
        if (used != text.size()) value = -1;
    } catch (const std::exception&) {
        value = -1;
    }
    if (value < 0 || value > 255) throw std::runtime_error("--period: expected 1min, daily, weekly or 0..255");
    return static_cast<uint8_t>(value);
}

int RunChain(const std::vector<std::string>& names, const std::string& bars_path, const std::string& period,
             int32_t offset_minutes) {
    std::vector<ExportPointer> functions;
    for (const std::string& name : names) {
        ExportPointer f = FindExport(name);
        if (f == nullptr) throw std::runtime_error("unknown export '" + name + "'");
        functions.push_back(f);
    }
    const uint8_t code = ParsePeriod(period);
    tarvel::tool::BarSeries series = tarvel::tool::ReadBarsCsv(bars_path, offset_minutes);
    const size_t n = series.bars.size();
    std::vector<std::vector<float>> results(functions.size(), std::vector<float>(n, 0.0f));
    std::vector<int32_t> statuses;
    std::vector<float> zeros(n, 0.0f);
    for (size_t e = 0; e < functions.size(); ++e) {
        HostCallRecord record{};
        record.StockCode = "000000";
        record.BarCount = static_cast<int32_t>(n);
        record.Bars = series.bars.data();
        record.Param1 = record.Param2 = record.Param3 = zeros.data();
        record.Result = results[e].data();
        record.PeriodCode = code;
        statuses.push_back(functions[e](&record));
    }
    std::printf("time");
    for (const std::string& name : names) std::printf(",%s", name.c_str());
    std::printf("\n");
    for (size_t k = 0; k < n; ++k) {
        std::printf("%s", series.time_text[k].c_str());
        for (const auto& r : results) std::printf(",%.9g", static_cast<double>(r[k]));
        std::printf("\n");
    }
    std::printf("# status");
    for (size_t e = 0; e < names.size(); ++e) std::printf(" %s=%d", names[e].c_str(), statuses[e]);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tarvel: run indicator exports on CSV bars"};
    app.require_subcommand(1);

    std::string chain, bars_path, period = "daily";
    int32_t offset_minutes = 480;
    CLI::App* run = app.add_subcommand("run", "Call exports in order on one series and print one row per bar");
    run->add_option("exports", chain, "Exports, comma-separated (e.g. kxian,bi,duan)")->required();
    run->add_option("--bars", bars_path, "CSV file of bars, or - for standard input")->required();
    run->add_option("--period", period, "Period: 1min, daily, weekly or a code 0..255")->capture_default_str();
    run->add_option("--tz-offset", offset_minutes, "Minutes east of UTC for local date-times")->capture_default_str();

    CLI::App* demo = app.add_subcommand("demo", "Run kxian on the bundled sample series");
    std::string data_dir = TARVEL_DATA_DIR;
    demo->add_option("--data", data_dir, "Folder of the bundled samples")->capture_default_str();
    AddDatCommand(app);

    CLI11_PARSE(app, argc, argv);
    try {
        if (*run) {
            std::vector<std::string> names;
            size_t start = 0;
            while (start <= chain.size()) {
                size_t end = chain.find(',', start);
                if (end == std::string::npos) end = chain.size();
                names.push_back(chain.substr(start, end - start));
                start = end + 1;
            }
            return RunChain(names, bars_path, period, offset_minutes);
        }
        if (*demo) return RunChain({"kxian"}, data_dir + "/sample-daily.csv", "daily", 480);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarvel: %s\n", error.what());
        return 2;
    }
    return 0;
}
