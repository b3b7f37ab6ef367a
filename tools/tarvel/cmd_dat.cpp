#include "cmd_dat.h"
#include "dat.h"
#include "errors.h"
#include "help_footer.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

using tarvel::tool::DatError;
using tarvel::tool::HelpFooter;
using tarvel::tool::kExitFailure;

// The statuses of every dat command.
const char* const kDatExits = "0 done, 1 the system refused (a file or the shared object), 2 bad input or usage.";

// Runs one subcommand body: its errors end the parse with their status.
template <typename Body>
void Guarded(Body body) {
    // DatError derives from std::exception, so its handler has to come first or its own status
    // would be lost and become kExitFailure.
    int status = 0;
    try {
        status = body();
    } catch (const DatError& error) {
        std::fprintf(stderr, "tarvel: %s\n", error.what());
        status = error.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarvel: %s\n", error.what());
        status = kExitFailure;
    }
    // Flushed before the throw so that output already printed, such as the published folder, is
    // out before the parse ends. On status 0 nothing is thrown and the parse goes on normally.
    std::fflush(stdout);
    if (status != 0) throw tarvel::tool::ExitStatus{status};
}

struct DatOptions {
    std::string code, csv, dir, folder, shm_name = tarvel::tool::kDatMappingName, tz = "local";
    bool raw = false, unpublish = false, allow_empty = false;
};

void AddShmName(CLI::App* command, DatOptions& options) {
    command->add_option("--shm-name", options.shm_name, "Name of the shared object (for tests)")
        ->capture_default_str();
}

}  // namespace

void AddDatCommand(CLI::App& app) {
    auto options = std::make_shared<DatOptions>();
    CLI::App* dat = app.add_subcommand("dat", "Write, dump and publish big-order data files");
    dat->footer(HelpFooter("", {{"tarvel dat folder", "show the published data folder"},
                                 {"tarvel dat write 600000 --from 600000.csv --data-folder data/bigorder", ""},
                                 {"tarvel dat dump SMP001 --data-folder data/bigorder", ""}},
                           kDatExits));
    dat->require_subcommand(1);

    CLI::App* write = dat->add_subcommand("write", "Write CODE.dat in the data folder from a CSV file");
    write->footer(HelpFooter(
        "The CSV is read whole first: a read error or a line that is no record leaves CODE.dat as it\n"
        "was. CODE.dat is then replaced whole (writers of one code take turns, holding CODE.dat.lock);\n"
        "a link is written through to its file.",
        {{"tarvel dat write 600000 --from 600000.csv --data-folder data/bigorder", ""},
         {"tarvel dat write 600000 --from raw.csv --tz UTC", "times in epoch seconds, as dat dump --raw prints them"}},
        kDatExits));
    write->add_option("CODE", options->code, "Security code (the file name without .dat)")->required();
    write->add_option("--from", options->csv, "CSV: time, ddx, ddy, ddz (header optional)")->required();
    write->add_option("--data-folder", options->dir, "Folder to write into instead of the published one (must exist)");
    write->add_option("--tz", options->tz,
                      "Zone whose standard-time offset moves epoch-second times onto the local clock:\n"
                      "local, UTC, +08:00, -0530 or an IANA name (date-times are stored as written)")
        ->capture_default_str();
    write->add_flag("--allow-empty", options->allow_empty,
                    "Write an empty CODE.dat when the CSV holds no records (else that is an error)");
    AddShmName(write, *options);
    write->callback([options] {
        Guarded([&] {
            return tarvel::tool::RunDatWrite(options->code, options->csv, options->dir, options->tz,
                                             options->allow_empty, options->shm_name);
        });
    });

    CLI::App* dump = dat->add_subcommand("dump", "Print the records of CODE.dat as CSV");
    dump->add_option("CODE", options->code, "Security code")->required();
    dump->add_option("--data-folder", options->dir, "Folder to read instead of the published one");
    dump->add_flag("--raw", options->raw, "Print the stored local-clock seconds instead of date-times");
    AddShmName(dump, *options);
    dump->footer(HelpFooter("", {{"tarvel dat dump SMP001 --data-folder data/bigorder", ""},
                                  {"tarvel dat dump SMP001 --raw", "the stored local-clock seconds"}},
                            kDatExits));
    dump->callback([options] {
        Guarded([&] { return tarvel::tool::RunDatDump(options->code, options->dir, options->raw, options->shm_name); });
    });

    CLI::App* folder = dat->add_subcommand(
        "folder", "Show the published data folder, or publish PATH when none is published");
    folder->add_option("PATH", options->folder, "Folder to publish");
    folder->add_flag("--unpublish", options->unpublish, "Remove the shared object's name");
    AddShmName(folder, *options);
    folder->footer(HelpFooter("", {{"tarvel dat folder", "show the published folder"},
                                    {"tarvel dat folder data/bigorder", "publish it when none is published"},
                                    {"tarvel dat folder --unpublish", ""}},
                              kDatExits));
    folder->callback([options] {
        Guarded([&] { return tarvel::tool::RunFolder(options->folder, options->unpublish, options->shm_name); });
    });
}
