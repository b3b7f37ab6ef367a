// A report folder that is replaced as a whole: the new one is built in a
// hidden sibling and swapped in at the end, so that the target always holds
// the whole old report or the whole new one.
//
// The sibling is named ".NAME.tarvel-build-XXXXXXXXXXXX" and stays locked
// (flock) by the run that builds it. A run that was killed leaves it
// unlocked; the next report written into the same folder removes every
// unlocked sibling of that kind, so nobody has to clean up after a kill.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace tarvel::tool {

// The file every report folder holds: it tells that the tool wrote the
// folder and may replace it.
extern const char* const kReportMarkFile;

struct ReportFolder {
    std::string target;      // the report folder, as an absolute path
    std::string parent;      // the folder it lies in
    std::string name;        // its name in parent
    std::string build_name;  // the sibling being built, in parent
    std::string build_path;  // parent/build_name: write the new report here
    int parent_fd = -1;
    int build_fd = -1;       // held open while building: its lock tells other runs the builder lives
};

// Refuses a target the tool may not replace: a symbolic link (never
// followed), a file, a device, a FIFO, or a folder holding anything a
// report does not hold. A missing target, an empty folder and a folder an
// earlier screen wrote pass. Throws OutputError saying what to change.
void CheckReportTarget(const std::string& dir);

// Checks the target, makes the folders above it when missing, removes the
// siblings earlier killed runs left, and makes a new, locked, empty build
// folder (with the mark file). Throws OutputError.
ReportFolder BeginReportFolder(const std::string& dir);

// Swaps the build folder in for the target (renameat2 RENAME_EXCHANGE; a
// plain rename that never replaces when there is no target yet), then
// removes the old report. Checks the target again first. Throws
// OutputError, leaving the target as it was.
void CommitReportFolder(ReportFolder& folder);

// Removes the build folder and closes what Begin opened; for a report that
// failed half-way. Safe after Commit and when called twice.
void AbandonReportFolder(ReportFolder& folder);

// Begin, write(build_path) into the build folder, and Commit; when write
// throws, Abandon: the target keeps the whole old report.
void WriteReportFolder(const std::string& dir, const std::function<void(const std::string& build_path)>& write);

// Writes a new file (it must not exist yet) inside a build folder.
// Throws OutputError.
void WriteNewReportFile(const std::string& path, const std::string& content);

// A file name for a security's chart in a report: the code with anything
// but letters, digits, '-' and '_' replaced, so that a code never leaves the
// folder, and numbered when two codes come out the same (used: the names
// given so far).
std::string ChartStem(const std::string& code, std::set<std::string>& used);

// A word a POSIX shell reads back as it is, for the command line a report
// shows: quoted unless it is made of characters no shell treats specially.
std::string ShellWord(const std::string& word);

}  // namespace tarvel::tool
