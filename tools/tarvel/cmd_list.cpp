// tarvel list: the 24 exports, their ordinals and what they write.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands.h"
#include "host/export_table.h"

namespace tarvel::tool {
namespace {

struct ExportNote {
    const char* name;
    const char* reads;
    const char* writes;
};

const ExportNote kNotes[] = {
    {"CommonActive", "1min bars; Param1 reference series", "1 at passing bars among the last 500"},
    {"VeryActive", "1min bars; Param1 reference series", "1 at passing bars among the last 500"},
    {"ddetime", "StockCode", "last-write time of the big-order file in elements 0..5"},
    {"ddz", "StockCode; daily or weekly", "4th field of the big-order records"},
    {"ddy", "StockCode; daily or weekly", "3rd field of the big-order records"},
    {"ddx", "StockCode; daily or weekly", "2nd field of the big-order records"},
    {"newbi", "after newkxian; SeriesFlag", "stroke ends of the second engine"},
    {"newkxian", "bars (at most 5000)", "fractal marks of the second engine"},
    {"buy2_2", "after kxian,bi[,duan]; Param1 reference line", "1 at second-class buy bars among the last 80"},
    {"tickstrongnew", "intraday; Param1 index, Param2/3 clocks, Param4 mode", "verdict in the newest element"},
    {"strongbuy3", "daily; Param1..3 N, M, K; Param4 limit (may be absent)", "score of the newest 60 bars"},
    {"tickstrong2", "intraday; Param1 index, Param2/3/4 clocks", "verdict in the newest element"},
    {"tickstrong1", "intraday; Param1 index, Param2/3 clocks", "verdict in the newest element"},
    {"activenum", "daily; Param1..3 N, M, K; Param4 limit (may be absent)", "score of the newest 60 bars"},
    {"zd", "right after zg", "lower edge of each pivot zone"},
    {"zg", "after bi or duan; Param1 section signal", "upper edge of each pivot zone"},
    {"tongji", "after bi or duan; Param1 signal", "1 or -1 at the turning point of each signal run"},
    {"macdsnum", "right after macds", "MACD area ratio as a whole percentage"},
    {"macds", "after duan; Param1 MACD values", "running MACD area of each run"},
    {"fenxing", "bars", "high beside the newest bottom fractal, newest element"},
    {"duan2", "after bi", "segment ends moved to the price extremes"},
    {"duan", "after bi", "segment ends"},
    {"bi", "after kxian", "stroke ends"},
    {"kxian", "bars; PeriodCode", "fractal marks: 1 top, -1 bottom"},
};

}  // namespace

void AddListCommand(CLI::App& app) {
    CLI::App* list = app.add_subcommand("list", "List the 24 exports: ordinal, name, what each reads and writes.");
    list->callback([] {
        std::printf("%-3s %-14s %-56s %s\n", "ord", "export", "reads", "writes");
        for (const ExportEntry& e : kExportTable) {
            const ExportNote* note = nullptr;
            for (const ExportNote& n : kNotes)
                if (std::string_view(n.name) == e.name) note = &n;
            std::printf("%-3d %-14s %-56s %s\n", e.ordinal, e.name, note ? note->reads : "", note ? note->writes : "");
        }
    });
}

}  // namespace tarvel::tool
