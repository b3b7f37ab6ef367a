// Series the tool computes for the exports' parameters.
#pragma once

#include <string>
#include <vector>

#include "bars_reader.h"

namespace tarvel::tool {

// The MACD histogram of the closes as charting hosts draw it:
// DIF = EMA(close, fast) - EMA(close, slow), DEA = EMA(DIF, signal),
// histogram = 2 * (DIF - DEA). Every EMA starts at its first input and goes
// on as EMA[k] = (2 * x[k] + (span - 1) * EMA[k - 1]) / (span + 1), in
// extended precision; only the histogram is rounded to float.
std::vector<float> MacdHistogram(const std::vector<float>& closes, int fast = 12, int slow = 26,
                                 int signal = 9);

// Why these spans cannot be laid over a series of this many bars (each must
// be 1 or more and no longer than the series), one line that says what to
// pass; "" when they can.
std::string MacdSpansProblem(int fast, int slow, int signal, size_t bars);

// A section signal for zg over the whole series: the kind at bar 0, 0
// elsewhere. The kind is 1 when the first non-zero mark is a top (windows
// of fall, rise, fall), -1 when it is a bottom, 0 without marks.
std::vector<float> WholeSeriesSection(const std::vector<float>& marks);

// Values of a reference series (an index) at the times of bars: the value
// of the reference bar with the same time or, when there is none, of the
// latest one before it. Throws InputError naming bars_source when a bar is
// older than the whole reference series.
std::vector<float> AlignByTime(const BarSeries& reference, const std::vector<float>& values,
                               const BarSeries& bars);

std::vector<float> Closes(const std::vector<HostBar>& bars);

// A note when the bars' usual spacing does not fit the period code (minute
// bars under the daily code, daily bars under 1min or weekly); empty when
// it fits or the code has no spacing of its own.
std::string PeriodSpacingNote(const BarSeries& bars, uint8_t period);

}  // namespace tarvel::tool
