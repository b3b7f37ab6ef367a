// The pieces of `tarvel dat`: the shared object that publishes the data
// folder, the data files in it, the CSV the records come from, and the
// write and dump subcommands.
#pragma once

#include "errors.h"
#include "tarvel/embed.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel::tool {

// The shared object and the data files as the library lays them out.
inline const char* const kDatMappingName = tarvel::embed::kDataFolderObjectName;
inline constexpr size_t kDatMappingSize = tarvel::embed::kDataFolderObjectSize;
inline constexpr size_t kDatMaxFolderLength = tarvel::embed::kMaxDataFolderLength;
inline constexpr size_t kDatMaxCodeLength = tarvel::embed::kMaxStockCodeLength;
inline constexpr size_t kDatRecordSize = tarvel::embed::kDataRecordSize;
inline constexpr size_t kDatFigureOffsets[3] = {tarvel::embed::kDdxOffset, tarvel::embed::kDdyOffset,
                                                tarvel::embed::kDdzOffset};

// Longer than any record line (a time, three figures and whatever other
// columns a header names): a longer line means the input is no such CSV.
inline constexpr size_t kMaxDatCsvLineBytes = 4096;

// A failure with its exit status: bad input (a code, a file, an option, a
// folder that is not there) 2, anything the system refused 1.
struct DatError : std::runtime_error {
    int status;
    DatError(const std::string& message, int exit_status) : std::runtime_error(message), status(exit_status) {}
};

struct DatRecord {
    int32_t time;      // seconds since 1970-01-01 00:00 on the local clock
    float figures[3];  // ddx, ddy, ddz
};

// --- the shared object and the data folder (dat_folder.cpp) ---------------

// The folder published in the object, or nothing when there is no object.
std::optional<std::string> PublishedFolder(const std::string& shm_name);
// The code checked against the library's own rule, then
// "FOLDER/CODE.dat" in --data-folder or else the published folder (which
// must exist; it is never created here).
std::string DataFilePath(const std::string& dir, const std::string& shm_name, const std::string& code);
// `dat folder`: show, publish or unpublish.
int RunFolder(const std::string& folder_argument, bool unpublish, const std::string& shm_name);

// --- CSV and times (dat_csv.cpp) ------------------------------------------

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (or with 'T') on the local clock, as
// stored; or epoch seconds (UTC), moved onto the local clock by the offset.
bool ParseRecordTime(const std::string& text, int32_t offset_minutes, int32_t& out);
// Seconds on the local clock as "YYYY-MM-DD HH:MM:SS".
std::string FormatLocalClock(int32_t seconds);
// The records of a CSV file: columns time, ddx, ddy, ddz; a header line
// naming them (in any order) is optional. Blank lines and lines starting
// with '#' are skipped. A read error, a line longer than
// kMaxDatCsvLineBytes, a byte that is no text (NUL, a control character),
// a time or a figure that cannot be read (nan and inf included) is an
// error naming the file and line.
std::vector<DatRecord> ReadRecordsCsv(const std::string& path, int32_t offset_minutes);

// --- the subcommands (dat_write.cpp, dat_dump.cpp) -------------------------

// Reads the CSV whole first; then, holding CODE.dat.lock (so that writers of
// one code take turns), replaces CODE.dat whole. No records is an error
// unless allow_empty.
int RunDatWrite(const std::string& code, const std::string& csv, const std::string& dir, const std::string& tz,
                bool allow_empty, const std::string& shm_name);
// Prints CODE.dat as CSV, reading it a chunk at a time.
int RunDatDump(const std::string& code, const std::string& dir, bool raw, const std::string& shm_name);

}  // namespace tarvel::tool
