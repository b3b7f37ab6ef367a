// Work on every file of a folder on several threads, each file on its own
// state: the loop `replay` and `study` share.
#pragma once

#include <cstddef>
#include <functional>

namespace tarvel::tool {

// Calls work(k) once for every k in 0..count-1, on `jobs` threads (0: all
// cores), and draws "\rDONE/COUNT files VERB" on standard error while they
// run when progress is asked for. Returns when every call has returned.
void RunFileJobs(size_t count, size_t jobs, bool progress, const char* verb, const std::function<void(size_t)>& work);

}  // namespace tarvel::tool
