// The chain plan of the command line as the replay engine takes it, for
// the commands that replay a chain (replay, study).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain.h"
#include "csv_bars.h"
#include "errors.h"
#include "options.h"
#include "replay.h"

namespace tarvel::tool {

// Columns of the bars and of the index become one value per bar; the other
// sources are computed on each prefix. Throws UsageError for a column the
// files do not have.
ReplayChain ReplayChainFor(const ChainPlan& plan, const BarSeries& bars, const BarSeries* index,
                           std::optional<int32_t> bias);

// What both commands do before the first file: tell the calling-order
// notes (unless quiet), read the --index file (none without it), resolve
// the data folder and print alerts. Throws InputError.
std::unique_ptr<BarSeries> StartReplayedChain(ChainPlan& plan, const RecordOptions& record, const TimeZone& zone);

// One security's file: its bars, and the plan with the security's own code
// (--code, else the file's code column or name). Throws InputError.
struct SecurityFile {
    BarSeries bars;
    ChainPlan plan;
};
SecurityFile ReadSecurityFile(const ChainPlan& plan, const RecordOptions& record, const std::string& path,
                              const TimeZone& zone);

// The bars files of the folder --bars names, one security each (so --code
// is refused).
std::vector<std::string> SecurityFiles(const RecordOptions& record, const std::vector<std::string>& globs);

// Tells each file's error (the `error` of each of done) on standard error
// and, when there was one, ends the command with kExitBadInput before
// anything is written: the answer would be partial.
template <typename FileDone>
void StopOnFileErrors(const std::vector<FileDone>& done) {
    bool bad = false;
    for (const FileDone& f : done)
        if (!f.error.empty()) {
            std::fprintf(stderr, "%s\n", f.error.c_str());
            bad = true;
        }
    if (bad) throw ExitStatus{kExitBadInput};
}

}  // namespace tarvel::tool
