// Generated bar series (from the shared series shapes) and parameter arrays
// for the benchmarks. Prices are whole cents turned into floats, so every
// build sees the same values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shapes/series_shapes.h"
#include "tarvel/tarvel.h"

namespace tarvel::bench {

using Shape = shapes::Shape;
using Spacing = shapes::Spacing;
using shapes::ShapeName;

// The shapes every case runs on, the realistic one first.
inline constexpr Shape kShapes[] = {Shape::Realistic, Shape::Flat,  Shape::Plateau,     Shape::Nested,     Shape::ZigZag,
                                    Shape::ManySegments, Shape::Trend, Shape::WideBottoms, Shape::FailingTops};

// n bars of the shape. Minute bars follow a 240-bar trading day
// (09:31-11:30, 13:01-15:00 on the clock of the zone with this bias, in
// minutes, UTC = local + bias) and end with a whole day; daily and weekly
// bars are one day or seven days apart from 1920 on.
std::vector<HostBar> MakeBars(Shape shape, int32_t n, Spacing spacing, uint64_t seed, int32_t bias_minutes);

// Rewrites the last trading day of minute bars so that between 10:00 and
// 14:00 the index falls steadily and the stock falls less, in one clean
// move, and between 11:00 and 14:00 both recover: the intraday screens then
// run every test to the end. Also returns the index series for all bars.
std::vector<float> ShapeLastDayForIntradayScreens(std::vector<HostBar>& bars);

// MACD line of the closes: EMA 12 minus EMA 26.
std::vector<float> MacdLine(const std::vector<HostBar>& bars);

// MACD histogram of the closes (12, 26, 9).
std::vector<float> MacdHistogram(const std::vector<HostBar>& bars);

// Moving average of the closes over `span` bars (fewer at the start).
std::vector<float> MovingAverage(const std::vector<HostBar>& bars, int32_t span);

// A formula signal: 1 where the MACD histogram is clearly positive, -1
// where it is clearly negative, 0 in between.
std::vector<float> TrendSignal(const std::vector<HostBar>& bars);

// Section signals for zg: 1 or -1 (alternating) on every `every`-th bar,
// 0 elsewhere.
std::vector<float> Sections(int32_t n, int32_t every);

// A market index that follows the stock loosely.
std::vector<float> MarketIndex(const std::vector<HostBar>& bars);

// Writes a big-order data file for the bars: one record per daily bar
// (some days missing, some extra records), or five daily records up to each
// weekly bar. Times are on the file's clock (bar time minus bias * 60).
void WriteBigOrderFile(const std::string& path, const std::vector<HostBar>& bars, Spacing spacing,
                       int32_t bias_minutes);

}  // namespace tarvel::bench
