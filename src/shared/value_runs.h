// Runs of equal values in one price series (the highs or the lows) of an
// engine's entries, for the fractal tests of both structure engines. A
// bar's neighbours in those tests are the nearest distinct values on each
// side, where a run of equal values counts once, so every bar of a run gets
// the same verdict: the tests are made once per run, and each bar looks its
// run up.
#pragma once

#include <cstdint>

namespace tarvel {

// Room for the runs of one series of n entries: four arrays of at least n
// elements, kept in the engine's state.
struct ValueRuns {
    int32_t* run_of;  // the run each bar belongs to
    int32_t* last;    // the last bar of each run
    float* value;     // the value of each run
    uint8_t* passes;  // the verdict of each run's test, filled by the caller
    int32_t count = 0;

    int32_t First(int32_t r) const { return r > 0 ? last[r - 1] + 1 : 0; }

    // The s-th distinct value to the left of run r (s = 1, 2, 3): near bar 0
    // the missing ones repeat the value of bar 0.
    float Left(int32_t r, int32_t s) const { return value[r - s > 0 ? r - s : 0]; }
    // The s-th distinct value to the right: near the last bar the missing
    // ones repeat its value.
    float Right(int32_t r, int32_t s) const { return value[r + s < count - 1 ? r + s : count - 1]; }

    // The test both engines' fractals share: run r's value stands against
    // the three nearest distinct values on each side (at_least(own, other)
    // for each).
    template <typename Beats>
    bool BeatsThreeEachSide(int32_t r, Beats at_least) const {
        const float own = value[r];
        bool ok = true;
        for (int32_t s = 1; s <= 3; ++s) ok &= at_least(own, Left(r, s)) & at_least(own, Right(r, s));
        return ok;
    }
};

// Splits entries 0..n-1 into runs of equal values (compared as floats: a
// NaN is a run of its own). n must be at least 1.
template <typename Entry>
void FindValueRuns(const Entry* entries, int32_t n, float Entry::*field, ValueRuns& runs) {
    int32_t r = 0;
    float previous = entries[0].*field;
    runs.run_of[0] = 0;
    runs.last[0] = 0;
    runs.value[0] = previous;
    for (int32_t k = 1; k < n; ++k) {
        const float v = entries[k].*field;
        r += !(v == previous);
        previous = v;
        runs.run_of[k] = r;
        runs.last[r] = k;
        runs.value[r] = v;  // equal to the run's other values
    }
    runs.count = r + 1;
}

// FindValueRuns of the highs and of the lows in one pass.
template <typename Entry>
void FindValueRunsOfHighsAndLows(const Entry* entries, int32_t n, ValueRuns& highs, ValueRuns& lows) {
    // Local copies of the pointers: the stores through them cannot then be
    // taken for stores to the records that hold them.
    int32_t* const high_run_of = highs.run_of;
    int32_t* const high_last = highs.last;
    float* const high_value = highs.value;
    int32_t* const low_run_of = lows.run_of;
    int32_t* const low_last = lows.last;
    float* const low_value = lows.value;
    float previous_high = entries[0].High, previous_low = entries[0].Low;
    int32_t high_run = 0, low_run = 0;
    high_run_of[0] = low_run_of[0] = 0;
    high_last[0] = low_last[0] = 0;
    high_value[0] = previous_high;
    low_value[0] = previous_low;
    for (int32_t k = 1; k < n; ++k) {
        const float high = entries[k].High, low = entries[k].Low;
        high_run += !(high == previous_high);
        low_run += !(low == previous_low);
        previous_high = high;
        previous_low = low;
        high_run_of[k] = high_run;
        high_last[high_run] = k;
        high_value[high_run] = high;
        low_run_of[k] = low_run;
        low_last[low_run] = k;
        low_value[low_run] = low;
    }
    highs.count = high_run + 1;
    lows.count = low_run + 1;
}

}  // namespace tarvel
