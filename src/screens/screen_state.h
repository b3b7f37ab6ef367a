// Working state of the strength screens.
//
// The intraday screens (tickstrong1, tickstrong2, tickstrongnew) copy the
// stock's closes into IntradayCloses and judge them against the market
// index the host passes in Param1. The daily scoring screens (activenum,
// strongbuy3) keep nothing between calls.
#pragma once

#include <cstdint>

namespace tarvel {

// The intraday screens refuse longer series.
inline constexpr int32_t kIntradayBarLimit = 2000;
inline constexpr int32_t kIntradayCloseCapacity = kIntradayBarLimit;

// Nothing here passes from one call to the next: it is the intraday
// screens' scratch, sized by the longest series they accept.
struct ScreenState {
    // Entry k holds Close of bar k of the current intraday screen call.
    float IntradayCloses[kIntradayCloseCapacity] = {};
};

}  // namespace tarvel
