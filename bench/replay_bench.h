// The replay cases of the bench (replay_bench.cpp): a chain or a screen
// replayed on every prefix of its bars, timed against one full call of the
// same chain on the same bars.
#pragma once

#include <string>

namespace tarvel::bench {

// Registers every replay case with Google Benchmark (one iteration each
// with smoke).
void RegisterReplayCases(bool smoke);

// The markdown table of the replay cases that ran, with their goals.
std::string ReplaySummary();

}  // namespace tarvel::bench
