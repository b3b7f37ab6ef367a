// The rules every series of bars meets, from a file or a DataFrame.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "bars_reader.h"
#include "bars_text.h"

namespace tarvel::tool {

// Checks bars one by one as they arrive and settles at the end how they must be rearranged. Add
// throws InputError for a bar that breaks a rule, counts mere oddities and follows the direction
// of time; Finish turns the counts into notes and names the rearrangement, which is left to the
// caller. Add must see the bars in reading order, k counting up from 0, with Finish after the
// last. Both ask where and time_of by reading position, so the caller may not reorder its bars
// before Finish returns.
BarRules::BarRules(const BarsReadOptions& options, std::function<std::string(size_t)> where,
                   std::function<std::string(size_t)> time_of)
    : options_(options), where_(std::move(where)), time_of_(std::move(time_of)) {}

// Only the first place is kept, so zero prices at bars 3, 7 and 9 end as one note naming bar 3 and
// a count of 3.
void BarRules::Note(Odd& odd, size_t k, const std::string& what) {
    if (odd.count++ == 0) {
        odd.first = where_(k);
        odd.what = what;
    }
}

void BarRules::Add(size_t k, const HostBar& bar, bool has_volume) {
    const char* names[4] = {"open", "high", "low", "close"};
    const float prices[4] = {bar.Open, bar.High, bar.Low, bar.Close};
    auto fail = [&](const std::string& reason) { return InputError(where_(k) + ": " + reason); };
    auto text = [](float v) {
        char buf[32];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, ptr);
    };
    for (int p = 0; p < 4; ++p) {
        // Must come before the comparisons below: NaN compares false with everything and would
        // slip through them.
        if (!std::isfinite(prices[p]))
            throw fail(std::string(names[p]) + " is " + text(prices[p]) + ": every price must be a finite number");
        if (prices[p] < 0.0f)
            throw fail(std::string(names[p]) + " " + text(prices[p]) + " is negative: prices must be above zero");
    }
    if (bar.High < bar.Low) throw fail("high " + text(bar.High) + " is below low " + text(bar.Low));
    if (has_volume && !(std::isfinite(bar.Volume) && bar.Volume >= 0.0f))
        throw fail("volume " + text(bar.Volume) + ": volume must be a finite number, not negative");
    // Zero is tested first so that a bar counts under one oddity only: open 0 with low 9 is a zero
    // price, not also out of range.
    if (bar.Open == 0.0f || bar.High == 0.0f || bar.Low == 0.0f || bar.Close == 0.0f)
        Note(zero_price_, k, "a price of 0 (the exports take it as a price)");
    else if (bar.Open < bar.Low || bar.Open > bar.High || bar.Close < bar.Low || bar.Close > bar.High)
        Note(outside_range_, k, "open or close outside low..high");

    const int32_t t = bar.Time;
    if (count_ > 0) {
        const size_t previous = k - 1;
        const int32_t last = last_time_;
        // Catches neighbours only, even when sorting is on; repeats further apart come to light in
        // Finish.
        if (t == last)
            throw fail("time " + Quote(time_of_(k)) + " is not after the previous bar's (" + Quote(time_of_(previous)) +
                       " at " + where_(previous) + "): the same time twice; duplicate bars are never merged, keep "
                       "one of them");
        const int step = t > last ? 1 : -1;
        // Set once, at the second bar. Times 30, 20, 10 fix it at -1 under newest_first; without
        // that option it is 1 and the step to 20 is already disorder.
        if (direction_ == 0) direction_ = options_.newest_first ? step : 1;
        if (step != direction_ && !disordered_) {
            if (!options_.sort)
                throw fail("time " + Quote(time_of_(k)) + " is " + (step < 0 ? "before" : "after") +
                           " the previous bar's (" + Quote(time_of_(previous)) + " at " + where_(previous) +
                           "): bars must be in time order, oldest or newest first; " + options_.sort_remedy +
                           " sorts them");
            disordered_ = true;
        }
    }
    // Finish sorts by these; disordered_ is set only under the same option, so they are there when
    // needed.
    if (options_.sort) times_.push_back(t);
    last_time_ = t;
    ++count_;
}

std::vector<size_t> BarRules::Finish(std::vector<std::string>& notes) {
    std::vector<size_t> order;
    // A reversal leaves order empty, so it is spelled out here: three bars give 2, 1, 0. An empty
    // result means the bars stay as read.
    if (Finish(notes, order) == Order::kReversed) {
        order.resize(count_);
        for (size_t k = 0; k < order.size(); ++k) order[k] = order.size() - 1 - k;
    }
    return order;
}

BarRules::Order BarRules::Finish(std::vector<std::string>& notes, std::vector<size_t>& order) {
    for (const Odd* odd : {&zero_price_, &outside_range_})
        if (odd->count > 0)
            notes.push_back(odd->first + ": note: " + odd->what +
                            (odd->count > 1 ? " (" + std::to_string(odd->count) + " bars, the first here)" : ""));
    order.clear();
    const size_t n = count_;
    if (disordered_) {
        order.resize(n);
        std::iota(order.begin(), order.end(), size_t{0});
        // order[i] is the reading position of the bar that belongs at i: times 20, 10, 30 give 1,
        // 0, 2. Equal times end up side by side, so the loop below need only compare neighbours.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times_[a] < times_[b]; });
        for (size_t k = 1; k < n; ++k)
            if (times_[order[k]] == times_[order[k - 1]])
                throw InputError(where_(std::max(order[k], order[k - 1])) + ": time " + Quote(time_of_(order[k])) +
                                 " repeats the bar at " + where_(std::min(order[k], order[k - 1])) +
                                 ": duplicate bars are never merged; keep one of them");
        notes.push_back(where_(0) + ": note: the bars were not in time order and have been sorted (" +
                        options_.sort_remedy + ")");
        return Order::kSorted;
    }
    if (direction_ < 0) {
        notes.push_back(where_(0) + ": note: newest bar first: read in reverse, oldest first");
        return Order::kReversed;
    }
    return Order::kAsRead;
}

}  // namespace tarvel::tool
