// Screening a folder of bars files, one security per file, in parallel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chain.h"
#include "csv_bars.h"
#include "level_series.h"
#include "options.h"
#include "resample.h"
#include "time_zone.h"

namespace tarvel::tool {

// The names bars files go by when --glob is not given.
inline const std::vector<std::string> kDefaultBarsPatterns = {"*.csv", "*.txt"};

struct Shard {
    size_t index = 0, count = 1;  // this shard takes files index, index + count, ...
};

// "I/N" with 0 <= I < N; throws InputError.
Shard ParseShard(const std::string& text);

// The entries of a folder (not what its subfolders hold) whose names match
// one of the patterns (shell wildcards, any case), sorted by name, without
// the file `exclude` (the index file, when it lies in the folder). Entries
// that are not bars files (FIFOs, folders, links to devices) are listed
// too, so that the screen tells each one. Throws InputError when none
// matches.
std::vector<std::string> ListBarsFiles(const std::string& dir, const std::string& exclude,
                                       const std::vector<std::string>& patterns = kDefaultBarsPatterns);

// Every count-th file of the sorted list, starting at index.
std::vector<std::string> SelectShard(const std::vector<std::string>& files, const Shard& shard);

struct ScreenRule {
    size_t within = 1;             // look at the newest `within` bars of the last export
    std::optional<float> minimum;  // pass only with value >= minimum (default: any non-zero)
    BarsReadOptions read;          // how each file is read
    RecordOptions record;          // --code is not used: each file is its own security
    bool quiet = false;            // no notes on standard error
    // With a level, each file is resampled to it first (--newest then keeps
    // the newest bars of that level), as if the resampled file were screened.
    ResampleOptions resample;
};

// The names of the columns the chain's parameters read: of the bars
// (kColumn, col:NAME) or of the index file (kIndex, index:NAME).
std::vector<std::string> ColumnsRead(const ChainPlan& plan, ParamSource::Kind kind);

struct Verdict {
    enum class Result { kPass, kFail, kRefused, kBadInput };
    std::string file, code;
    Result result = Result::kFail;
    float value = 0.0f;  // the newest non-zero value in the window, or the newest value
    std::string time;    // the bar of that value, as written
    size_t bar = 0;      // that bar's place in the file, oldest first
    std::string message; // why it was refused ("EXPORT refused the series: REASON"), or the input error
};

// "pass", "fail", "refused" or "bad-input", as the screen's output and report write it.
const char* ResultText(Verdict::Result result);

// Why an entry of the folder cannot be read as bars ("a FIFO", "a folder",
// "a symbolic link to a character device", ...); empty for a regular file
// or a link to one. The screen never opens the others: a FIFO would block.
std::string WhyNotABarsFile(const std::string& path);

// Runs the chain on one file with the given state (reset first) and judges
// the last export's output.
Verdict ScreenFile(LibraryState& state, const ChainPlan& plan, const std::string& path, const TimeZone& zone,
                   const BarSeries* index, const ScreenRule& rule);

struct ScreenRunOptions {
    size_t jobs = 1;
    bool progress = false;  // a progress bar on standard error
    bool stop_on_bad_input = true;
};

// Screens every file on `jobs` threads, each with its own library state;
// the verdicts come back in the order of `files`.
std::vector<Verdict> ScreenFiles(const std::vector<std::string>& files, const ChainPlan& plan, const TimeZone& zone,
                                 const BarSeries* index, const ScreenRule& rule, const ScreenRunOptions& run);

// The number of processors this process may run on.
size_t AvailableCores();

}  // namespace tarvel::tool
