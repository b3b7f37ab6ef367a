// A screen's rows of the replay log in one pass over the bars, instead of a
// call of the chain on every prefix: Replay (replay.h) is the definition,
// and this gives exactly the rows it logs for the call.
//
// Self-contained, for a replay driver that resumes the structure chain and
// takes the screens' rows from here: it needs the chain, the call's index,
// the bars and the first bar, and nothing Replay keeps.
#pragma once

#include <vector>

#include "replay.h"

namespace tarvel::tool {

// Whether the call's rows can be had in one pass: a screen whose parameters
// are the same on every prefix, cut to it (none, values per bar, a constant
// or section:K). A parameter computed on each prefix (macd, @EXPORT, the
// marks' section) keeps the call on every prefix.
bool ScreenRowsInOnePass(const ReplayChain& chain, size_t call);

// The rows Replay(chain, bars, first_bar) logs for the screen at chain.calls[call],
// in the log's order: per bar as the newest a "pass" or "fail" row with the
// screen's value there, or the "refused" row covering it (one per run of
// bars refused for the same reason). Through the library's one-pass form
// when ScreenRowsInOnePass, else by calling the chain up to the call on
// every prefix. Throws InputError as Replay does for bars or parameters it
// cannot replay, and for a call that is no screen.
std::vector<ReplayEvent> ScreenVerdictsAsNewest(const ReplayChain& chain, size_t call, const std::vector<HostBar>& bars,
                                                size_t first_bar);

}  // namespace tarvel::tool
