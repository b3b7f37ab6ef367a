// tarvel: the command-line host of the library. Runs export chains on a
// CSV series, charts the price structure, screens a folder of securities.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "cmd_dat.h"
#include "commands.h"
#include "errors.h"
#include "help_footer.h"

namespace {

using CommandHook = void (*)(CLI::App&);

// One hook per subcommand, in the order --help lists them.
const CommandHook kCommands[] = {
    tarvel::tool::AddRunCommand,    tarvel::tool::AddChartCommand, tarvel::tool::AddScreenCommand,
    tarvel::tool::AddDemoCommand,   tarvel::tool::AddListCommand,  AddDatCommand,
    tarvel::tool::AddStructureCommand, tarvel::tool::AddReplayCommand, tarvel::tool::AddResampleCommand,
    tarvel::tool::AddStudyCommand, tarvel::tool::AddLevelsCommand,
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tarvel: run the library's indicator exports on CSV bars, chart the price\n"
                 "structure, screen a folder of securities."};
    app.footer(tarvel::tool::HelpFooter(
        "Every command has --help.",
        {{"tarvel run kxian,bi,duan,zg,zd --bars data/daily/SMP001.csv --tz +08:00", ""},
         {"tarvel chart --bars data/daily/SMP001.csv -o chart.html --tz +08:00 --macd", ""},
         {"tarvel demo", "the structure chain on a bundled sample, its chart and a summary"}},
        "0 done, 1 output could not be written, 2 bad input or usage,\n"
        "3 screen --keep-going skipped bad files, 4 an export of the chain refused the series."));
    app.name("tarvel");
    app.require_subcommand(1);
    app.set_version_flag("--version", "tarvel " TARVEL_VERSION);
    for (CommandHook hook : kCommands) hook(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "tarvel: %s (see --help)\n", error.what());
        return tarvel::tool::kExitBadInput;
    } catch (const tarvel::tool::InputError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return tarvel::tool::kExitBadInput;
    } catch (const tarvel::tool::ExitStatus& status) {
        return status.code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarvel: %s\n", error.what());
        return tarvel::tool::kExitFailure;
    }
    return tarvel::tool::kExitOk;
}
