// The resumed replay: the same log as Replay (replay.h, the plain form and
// the definition), bit for bit, for every chain, with less work per newest
// bar. The calls of the structure engine that the library can carry from
// one prefix to the next (embed::NewResumedCall) are resumed; every other
// call is made on the whole prefix on fresh state, as Replay makes it. Each
// call's records are taken again only from the first bar whose output may
// differ from the prefix before, and only those are compared with the log.
#pragma once

#include <vector>

#include "replay.h"

namespace tarvel::tool {

ReplayLog ReplayResumed(const ReplayChain& chain, const std::vector<HostBar>& bars, size_t first_bar);

}  // namespace tarvel::tool
