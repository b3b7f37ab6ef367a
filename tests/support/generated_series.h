// Price series for the tests that check a fast pass against its plain
// bar-by-bar form: short series made of pieces that stress the walks over
// ties and marks (few price levels, flat stretches, one-price bars, nested
// runs, zig-zags, steady trends), each piece drawn at random.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "structure/structure_engine.h"
#include "support/bars.h"

namespace tarvel::testing {

// n (high, low) pairs in whole units, mostly between 5 and 60.
std::vector<HighLow> GeneratedSeries(std::mt19937& random, int32_t n);

// As above, with now and then a value bad input can bring: NaN, infinity,
// 0 and -0 (which compare equal).
std::vector<HighLow> GeneratedSeriesWithOddValues(std::mt19937& random, int32_t n);

// A random bar count from 0 to `most`, small counts more often.
int32_t GeneratedLength(std::mt19937& random, int32_t most);

// Engine contents as the stages after kxian may find them: n bars of
// generated prices, and marks at a density drawn per series (none, a few
// far apart, or many), mostly alternating but now and then several of one
// kind in a row.
void GeneratedEngine(StructureEngine& engine, std::mt19937& random, int32_t n);

// A formula signal: runs of -1, 1 and 0 of random lengths, now and then a
// value that is none of them.
std::vector<float> GeneratedSignal(std::mt19937& random, int32_t n);

}  // namespace tarvel::testing
