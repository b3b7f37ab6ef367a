// The benchmarks' figures and the crosscheck's corpus stay comparable from
// run to run only while every shape draws the same bars, in both styles and
// in every build (the 32-bit Windows build draws these same bars).
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "shapes/series_shapes.h"

namespace tarvel::shapes {
namespace {

// FNV-1a over the bars of the shape at both zones, every spacing and a few
// lengths (one bar, a day and one bar, many days).
uint64_t Fingerprint(Shape shape, const SeriesStyle& style) {
    uint64_t hash = 1469598103934665603ull;
    for (Spacing spacing : {Spacing::Daily, Spacing::Weekly, Spacing::Minute})
        for (int32_t bias : {-480, 0})
            for (int32_t count : {1, 241, 3000}) {
                const std::vector<HostBar> bars = MakeBars(
                    {.shape = shape, .count = count, .spacing = spacing, .seed = 7, .bias_minutes = bias}, style);
                const auto* bytes = reinterpret_cast<const unsigned char*>(bars.data());
                for (size_t k = 0; k < bars.size() * sizeof(HostBar); ++k) {
                    hash ^= bytes[k];
                    hash *= 1099511628211ull;
                }
            }
    return hash;
}

struct Drawn {
    Shape shape;
    uint64_t bench;
    uint64_t corpus;
};

// clang-format off
const Drawn kDrawn[] = {
{Shape::Realistic, 0x65b223c49b9d93f2ull, 0xe80d6d17e840f80aull},
    {Shape::Flat, 0x840f34cac0aaf516ull, 0x1f06231b1326a6b2ull},
    {Shape::Plateau, 0x9937b1872f6e8b42ull, 0x57ebaa2dc61e0312ull},
    {Shape::Nested, 0x5ed372f0167456eaull, 0xaa99db64a7307a92ull},
    {Shape::ZigZag, 0xe85db8921e25be32ull, 0x543deb8f901e04f6ull},
    {Shape::ManySegments, 0xe83c0746d7b38792ull, 0xe569f04e2e62a402ull},
    {Shape::Trend, 0x1d666fa1690b3acaull, 0xc2ec2d5fe4be14beull},
    {Shape::WideBottoms, 0xba3a611169a84dc6ull, 0x294d7219cfcac30eull},
    {Shape::FailingTops, 0xb5ad365549fde4beull, 0x55cfc240dc9863feull},
    {Shape::Walk, 0xe322994a729a6c26ull, 0x3ca00e8e7fcb97c2ull},
    {Shape::Quiet, 0xfb39c4b25083e5eaull, 0x8aee107d1132e0d6ull},
    {Shape::NestedShort, 0xfd388348dfe42196ull, 0xc568fc0db6c4022eull},
    {Shape::ZigZagSmall, 0x6ad896340e4f860aull, 0x5b8817fa5c28bd32ull},
    {Shape::Staircase, 0x5b1935284f43f43eull, 0x7c7a83a51139815aull},
    {Shape::Suspended, 0xc2b0dde193ec03a6ull, 0xdb311b9c3a8d136eull},
    {Shape::MinutePeaks, 0x22474854066ff116ull, 0x43c0efc05927ad8aull},
    {Shape::Gappy, 0x908c93534d510a6eull, 0x5c2aa130b8185eaeull},
    {Shape::PlateauRagged, 0xb40f0450498bfe32ull, 0xf4a4418c3e30cca2ull},
};
// clang-format on

TEST(SeriesShapes, EveryShapeDrawsTheBarsItAlwaysDrew) {
    for (const Drawn& drawn : kDrawn) {
        SCOPED_TRACE(ShapeName(drawn.shape));
        EXPECT_EQ(Fingerprint(drawn.shape, kBenchStyle), drawn.bench);
        EXPECT_EQ(Fingerprint(drawn.shape, kCorpusStyle), drawn.corpus);
    }
}

TEST(SeriesShapes, MinuteBarsKeepToTheTradingDay) {
    for (const SeriesStyle* style : {&kBenchStyle, &kCorpusStyle}) {
        const std::vector<HostBar> bars =
            MakeBars({.shape = Shape::Walk, .count = 500, .spacing = Spacing::Minute, .seed = 3, .bias_minutes = -480},
                     *style);
        std::set<int32_t> clocks;
        for (const HostBar& bar : bars) {
            const int32_t local = ((bar.Time + 8 * 3600) % 86400 + 86400) % 86400 / 60;
            const int32_t clock = local / 60 * 100 + local % 60;
            EXPECT_TRUE((clock >= 931 && clock <= 1130) || (clock >= 1301 && clock <= 1500)) << clock;
            clocks.insert(clock);
        }
        EXPECT_EQ(clocks.size(), 240u);
        // The benchmarks' series end with a whole day, the corpus's start with one.
        const HostBar& edge = style->minute_end_whole_day ? bars.back() : bars.front();
        const int32_t local = (edge.Time + 8 * 3600) % 86400 / 60;
        EXPECT_EQ(local / 60 * 100 + local % 60, style->minute_end_whole_day ? 1500 : 931);
    }
}

}  // namespace
}  // namespace tarvel::shapes
