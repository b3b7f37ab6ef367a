// The activity screens' memo takes a rule's answer again only for the very
// reads it was worked out for: any one field that differs, even only in a
// zero's sign or a NaN's payload, makes the rule work it out afresh.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "activity/activity_memo.h"
#include "activity/activity_state.h"

namespace tarvel {
namespace {

constexpr FlatBarReads kReads{.age = 40,
                              .has_previous_day = 1,
                              .peak_high = 10.2f,
                              .low = 9.8f,
                              .close = 10.05f,
                              .reference = 3000.0f,
                              .previous_close = 10.0f,
                              .previous_reference = 2990.0f};

// The memo given `first`, then `second`, then `first` again, with a rule
// that counts how often it works an answer out.
void ExpectOwnAnswers(const FlatBarReads& first, const FlatBarReads& second, const std::string& what) {
    Memo<FlatBarReads, bool> memo{};
    int worked_out = 0;
    const auto rule = [&worked_out, &first](const FlatBarReads& r) {
        ++worked_out;
        return SameReads(r, first);
    };
    EXPECT_TRUE(Recall(memo, first, rule)) << what;
    EXPECT_TRUE(Recall(memo, first, rule)) << what;
    EXPECT_EQ(worked_out, 1) << what << ": the same reads take the memo's answer";
    EXPECT_FALSE(Recall(memo, second, rule)) << what << ": a stale answer";
    EXPECT_EQ(worked_out, 2) << what;
    EXPECT_TRUE(Recall(memo, first, rule)) << what;
}

TEST(ActivityMemo, AVerdictIsNotReusedWhenAnyOneReadDiffers) {
    struct WordCase {
        const char* what;
        int32_t FlatBarReads::*field;
        int32_t other;
    };
    for (const WordCase& c : {WordCase{"age", &FlatBarReads::age, 41},
                              WordCase{"previous day", &FlatBarReads::has_previous_day, 0}}) {
        FlatBarReads second = kReads;
        second.*c.field = c.other;
        ExpectOwnAnswers(kReads, second, c.what);
    }
    struct PriceField {
        const char* what;
        float FlatBarReads::*field;
    };
    const PriceField prices[] = {{"peak high", &FlatBarReads::peak_high},
                                 {"low", &FlatBarReads::low},
                                 {"close", &FlatBarReads::close},
                                 {"reference", &FlatBarReads::reference},
                                 {"previous close", &FlatBarReads::previous_close},
                                 {"previous reference", &FlatBarReads::previous_reference}};
    const float nan = std::nanf("");
    const float other_nan = std::bit_cast<float>(std::bit_cast<uint32_t>(nan) ^ 1u);
    for (const PriceField& c : prices) {
        // A neighbouring float, and values a comparison of floats would
        // take for the same (or never for the same).
        const float pairs[][2] = {{kReads.*c.field, std::nextafter(kReads.*c.field, 0.0f)},
                                  {0.0f, -0.0f},
                                  {nan, other_nan}};
        for (const auto& pair : pairs) {
            FlatBarReads first = kReads, second = kReads;
            first.*c.field = pair[0];
            second.*c.field = pair[1];
            ExpectOwnAnswers(first, second, std::string(c.what) + " " + std::to_string(pair[0]));
        }
    }
}

TEST(ActivityMemo, ForgetsItsAnswerForANewCall) {
    Memo<FlatBarReads, bool> memo{};
    int worked_out = 0;
    const auto rule = [&worked_out](const FlatBarReads&) { return ++worked_out > 0; };
    Recall(memo, kReads, rule);
    Forget(memo);
    Recall(memo, kReads, rule);
    EXPECT_EQ(worked_out, 2);
}

}  // namespace
}  // namespace tarvel
