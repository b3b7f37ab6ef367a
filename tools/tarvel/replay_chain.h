// The chain plan of the command line as the replay engine takes it, for
// the commands that replay a chain (replay, study).
#pragma once

#include <cstdint>
#include <optional>

#include "chain.h"
#include "csv_bars.h"
#include "replay.h"

namespace tarvel::tool {

// Columns of the bars and of the index become one value per bar; the other
// sources are computed on each prefix. Throws UsageError for a column the
// files do not have.
ReplayChain ReplayChainFor(const ChainPlan& plan, const BarSeries& bars, const BarSeries* index,
                           std::optional<int32_t> bias);

}  // namespace tarvel::tool
