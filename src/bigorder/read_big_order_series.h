// ddx, ddy and ddz: one figure of the security's big-order file per daily
// bar, or summed over the seven days up to each weekly bar.
#pragma once

#include <cstdint>

#include "bigorder/bigorder_state.h"
#include "platform/host_services.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// The body of ddx, ddy and ddz: the chosen figure laid onto daily bars
// (code 8) or summed over the seven days up to each weekly bar (code 9).
// Finds the data folder first (warning through the host's throttle when it
// cannot) and converts record times with the zone captured at load.
// Takes ReadBigOrderSeriesWindowed, or under TARVEL_PLAIN the whole-file
// form that defines it.
int32_t ReadBigOrderSeries(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record,
                           BigOrderField field);

// The plain form: the whole file read into BigOrderBuffer at every call.
int32_t ReadBigOrderSeriesWholeFile(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record,
                                    BigOrderField field);

// The same results from a bounded window of records: no allocation, and
// memory that does not grow with the file.
int32_t ReadBigOrderSeriesWindowed(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record,
                                   BigOrderField field);

// The weekly sums of one figure into record.Result, for the record's bars
// (Bars and Result set): over the records stamped after each bar's time on
// the file's clock minus seven days and no later than it, each partial sum
// rounded to a float, added from the newest record down. The plain form
// walks down from the newest record for every bar; SumWeekly gives the same
// sums, bit for bit, with one look-up a bar in a file in time order.
void SumWeeklyPlain(const BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
                    int32_t bias_minutes);
void SumWeekly(const BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
               int32_t bias_minutes);

int32_t DdxStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record);
int32_t DdyStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record);
int32_t DdzStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record);

}  // namespace tarvel
