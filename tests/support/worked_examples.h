// The worked examples that the native tests and the DLL's tests under Wine
// both check, typed once: (high, low) of each daily bar, oldest first.
// Plain data only, so that the Windows tests, which see nothing of the
// library but its exports, include it too.
#pragma once

#include <utility>
#include <vector>

namespace tarvel::examples {

using HighLowPairs = std::vector<std::pair<float, float>>;

// kxian: a rise to bar 4, a fall to bar 8, a rise to the newest bar 13 give
// a top at 4 and a bottom at 8 under every period code.
inline HighLowPairs FractalExample() {
    return {{10, 9},          {11, 10},         {12, 11},         {13, 12},      {14, 13},
            {13.5f, 12.5f},   {12.5f, 11.5f},   {11.5f, 10.5f},   {10.5f, 9.5f}, {11, 10},
            {12, 11},         {13, 12},         {14.5f, 13.5f},   {15, 14}};
}

// bi: a rise to bar 4, a short dip to bar 7, a rise to bar 11, a fall to
// bar 16 and a rise to the newest bar.
inline HighLowPairs TwentyTwoBars() {
    return {{10, 9},          {11, 10},         {12, 11},         {13, 12},         {14, 13},
            {13.2f, 12.2f},   {12.4f, 11.4f},   {11.6f, 10.6f},   {12.2f, 11.2f},   {12.8f, 11.8f},
            {13.4f, 12.4f},   {14.2f, 13.2f},   {13.6f, 12.6f},   {12.8f, 11.8f},   {12, 11},
            {11.2f, 10.2f},   {10.4f, 9.4f},    {11, 10},         {11.8f, 10.8f},   {12.6f, 11.6f},
            {13.4f, 12.4f},   {14.2f, 13.2f}};
}

// newkxian and newbi: the lows of a rise to bar 6, a shallow pull-back to
// bar 10, a rise to bar 17, a fall to bar 23 and a rise; each bar is one
// unit high.
inline std::vector<float> PullBackLows() {
    return {10,     11,    12, 13, 14, 15, 16, 15.8f, 15.6f, 15.5f, 15.45f, 15.6f, 16, 17, 18, 19,
            20,     21,    20, 19, 18, 17, 16, 15,    16,    17,    18,     19,    20, 21, 22};
}

}  // namespace tarvel::examples
