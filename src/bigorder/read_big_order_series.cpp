// ddx, ddy and ddz: one figure of the security's big-order file per daily
// bar, or summed over the seven days up to each weekly bar.
#include "bigorder/big_order_file.h"
#include "bigorder/data_folder.h"
#include "bigorder/read_big_order_series.h"
#include "platform/plain_forms.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

constexpr int64_t kSecondsPerWeek = 604800;

void RefuseOtherPeriod(RefusalNote& refusal, uint8_t period) {
    Refuse(refusal, "the big-order figures go onto daily (period code ", TARVEL_PERIOD_DAILY, ") or weekly (",
           TARVEL_PERIOD_WEEKLY, ") bars and the record has code ", period, ": nothing is written");
}

// A bar's UTC time on the file's local clock, with the bias captured at
// load (standard time all year). Kept in 64 bits so no bar time overflows.
int64_t BarTimeOnFileClock(const HostBar& bar, int32_t bias_minutes) {
    return static_cast<int64_t>(bar.Time) - static_cast<int64_t>(bias_minutes) * 60;
}

// Each record goes to at most one bar, walking both from the newest end. A
// bar whose time no record carries gets 0, and the record it was compared
// with is tried again on the next older bar.
void MergeDailyWholeFile(const BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
                         int32_t bias_minutes) {
    int64_t r = BigOrderRecordCount(bigorder) - 1;
    for (int32_t i = record.BarCount - 1; i >= 0; --i) {
        record.Result[i] = 0.0f;
        if (r < 0) continue;  // every record used up
        const int64_t b = BarTimeOnFileClock(record.Bars[i], bias_minutes);
        while (r > 0 && b < BigOrderRecordTime(bigorder, r)) --r;
        if (b == BigOrderRecordTime(bigorder, r)) {
            record.Result[i] = BigOrderRecordFigure(bigorder, r, field);
            --r;
        }
    }
}

// Whether the records' times never decrease, as the collector writes them.
bool RecordsInTimeOrder(const BigOrderState& bigorder, int64_t count) {
    for (int64_t k = 1; k < count; ++k)
        if (BigOrderRecordTime(bigorder, k) < BigOrderRecordTime(bigorder, k - 1)) return false;
    return true;
}

// The newest record stamped no later than b, or -1: with the records in time
// order, the records newer than b are the ones after it. The search starts
// from the answer for the bar before (`hint`, -1 to count - 1) and widens
// its steps from there, so bars in time order cost a step or two each.
int64_t LastRecordAtOrBefore(const BigOrderState& bigorder, int64_t count, int64_t b, int64_t hint) {
    auto at_or_before = [&](int64_t k) { return k < 0 || (k < count && BigOrderRecordTime(bigorder, k) <= b); };
    // Bracket the answer + 1 in lo..hi: at_or_before(lo - 1) and not at_or_before(hi).
    int64_t lo, hi;
    if (at_or_before(hint)) {
        lo = hint + 1;
        int64_t step = 1;
        while (lo + step - 1 < count && at_or_before(lo + step - 1)) {
            lo += step;
            step *= 2;
        }
        hi = lo + step - 1 < count ? lo + step - 1 : count;
    } else {
        hi = hint;
        int64_t step = 1;
        while (hi - step >= 0 && !at_or_before(hi - step)) {
            hi -= step;
            step *= 2;
        }
        lo = hi - step + 1 > 0 ? hi - step + 1 : 0;
    }
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (at_or_before(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo - 1;
}

}  // namespace

void SumWeeklyPlain(const BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
                    int32_t bias_minutes) {
    const int64_t count = BigOrderRecordCount(bigorder);
    for (int32_t i = record.BarCount - 1; i >= 0; --i) {
        record.Result[i] = 0.0f;
        if (count == 0) continue;  // no first record to compare with
        const int64_t b = BarTimeOnFileClock(record.Bars[i], bias_minutes);
        if (b < BigOrderRecordTime(bigorder, 0)) continue;
        float sum = 0.0f;
        for (int64_t k = count - 1; k >= 0; --k) {
            const int64_t stamped = BigOrderRecordTime(bigorder, k);
            if (stamped > b) continue;
            if (stamped <= b - kSecondsPerWeek) break;
            sum = static_cast<float>(static_cast<long double>(sum) +
                                     static_cast<long double>(BigOrderRecordFigure(bigorder, k, field)));
        }
        record.Result[i] = sum;
    }
}

// The fast form of SumWeeklyPlain, the same sums bit for bit: in a file in
// time order the records newer than a bar are the ones after the newest
// record at or before it, so they are skipped in one look-up instead of one
// by one for every bar, and the records are added in the same order. A file
// out of order is left to the plain form.
void SumWeekly(const BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
               int32_t bias_minutes) {
    const int64_t count = BigOrderRecordCount(bigorder);
    if (!RecordsInTimeOrder(bigorder, count)) return SumWeeklyPlain(bigorder, record, field, bias_minutes);
    int64_t newest = count - 1;  // the newest record at or before the last bar's time
    for (int32_t i = record.BarCount - 1; i >= 0; --i) {
        record.Result[i] = 0.0f;
        if (count == 0) continue;  // no first record to compare with
        const int64_t b = BarTimeOnFileClock(record.Bars[i], bias_minutes);
        if (b < BigOrderRecordTime(bigorder, 0)) continue;
        float sum = 0.0f;
        newest = LastRecordAtOrBefore(bigorder, count, b, newest);
        for (int64_t k = newest; k >= 0; --k) {
            const int64_t stamped = BigOrderRecordTime(bigorder, k);
            if (stamped > b) continue;
            if (stamped <= b - kSecondsPerWeek) break;
            sum = static_cast<float>(static_cast<long double>(sum) +
                                     static_cast<long double>(BigOrderRecordFigure(bigorder, k, field)));
        }
        record.Result[i] = sum;
    }
}

namespace {

// The windowed reader's walks: the same steps over the same records as the
// whole-file walks above, reading the records through the window instead of
// from a buffer holding the whole file.

// Each record goes to at most one bar, walking both from the newest end.
// The walk only ever moves down the file, so it reads each window once and
// stops reading where the oldest bar's record lies; it needs no time order.
void MergeDailyWindowed(BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
                        int32_t bias_minutes) {
    int64_t r = bigorder.DataFileRecords - 1;
    // Records lowest..r lie side by side in the window from `base` on.
    const uint8_t* base = nullptr;
    int64_t lowest = r + 1;
    auto record_r = [&] {
        if (r < lowest) base = WindowRun(bigorder, r, WindowPlacement::kAtTop, lowest);
        return base + (r - lowest) * kBigOrderRecordSize;
    };
    for (int32_t i = record.BarCount - 1; i >= 0; --i) {
        record.Result[i] = 0.0f;
        if (r < 0 || bigorder.DataFileReadFailed) continue;
        const int64_t b = BarTimeOnFileClock(record.Bars[i], bias_minutes);
        while (r > 0 && b < RecordTimeOf(record_r())) --r;
        const uint8_t* candidate = record_r();
        if (b == RecordTimeOf(candidate)) {
            record.Result[i] = RecordFigureOf(candidate, field);
            --r;
        }
    }
}

// The newest record at or below index `top` stamped no later than b, or -1,
// in a run of records in time order from `bottom` (>= 0) to `top`. The
// search starts from the answer for the bar before (`hint`) and widens its
// steps from there, so bars in time order cost a step or two each, mostly
// inside the window.
int64_t LastWindowedRecordAtOrBefore(BigOrderState& bigorder, int64_t bottom, int64_t top, int64_t b,
                                     int64_t hint) {
    auto at_or_before = [&](int64_t k) {
        return k < bottom ||
               (k <= top && RecordTimeOf(WindowedRecord(bigorder, k, WindowPlacement::kRoomAbove)) <= b);
    };
    const int64_t end = top + 1;
    if (hint < bottom - 1) hint = bottom - 1;
    if (hint > top) hint = top;
    int64_t lo, hi;  // the answer + 1 lies in lo..hi
    if (at_or_before(hint)) {
        lo = hint + 1;
        int64_t step = 1;
        while (lo + step - 1 < end && at_or_before(lo + step - 1)) {
            lo += step;
            step *= 2;
        }
        hi = lo + step - 1 < end ? lo + step - 1 : end;
    } else {
        hi = hint;
        int64_t step = 1;
        while (hi - step >= bottom && !at_or_before(hi - step)) {
            hi -= step;
            step *= 2;
        }
        lo = hi - step + 1 > bottom ? hi - step + 1 : bottom;
    }
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (at_or_before(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo - 1;
}

// Weekly sums in a file out of order: every bar's sum is the walk down from
// the newest record, skipping records newer than the bar and ending at the
// first one a week or more older. The bars of a group share one walk down
// the file, each leaving it at its own end, so that a long file is read once
// per group instead of once per bar. Each bar's figures are added in the
// walk's order, as the whole-file form adds them.
void SumWeeklyInGroups(BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
                       int32_t bias_minutes, int32_t first) {
    const int64_t count = bigorder.DataFileRecords;
    const uint32_t capacity = bigorder.GroupCapacity;
    const int32_t group =
        static_cast<int32_t>(capacity >= 1 && capacity <= kWeeklyGroupBars ? capacity : kWeeklyGroupBars);
    for (int32_t top = record.BarCount - 1; top >= 0 && !bigorder.DataFileReadFailed; top -= group) {
        uint32_t active = 0;
        for (int32_t i = top; i >= 0 && i > top - group; --i) {
            record.Result[i] = 0.0f;
            const int64_t b = BarTimeOnFileClock(record.Bars[i], bias_minutes);
            if (b < first) continue;
            bigorder.GroupBars[active] = i;
            bigorder.GroupBarTimes[active] = b;
            ++active;
        }
        for (int64_t k = count - 1; k >= 0 && active > 0 && !bigorder.DataFileReadFailed; --k) {
            const uint8_t* candidate = WindowedRecord(bigorder, k);
            const int64_t stamped = RecordTimeOf(candidate);
            const float figure = RecordFigureOf(candidate, field);
            for (uint32_t j = 0; j < active;) {
                const int64_t b = bigorder.GroupBarTimes[j];
                if (stamped > b) {
                    ++j;
                } else if (stamped <= b - kSecondsPerWeek) {
                    // This bar's walk ends here: the last bar of the group takes its place.
                    --active;
                    bigorder.GroupBars[j] = bigorder.GroupBars[active];
                    bigorder.GroupBarTimes[j] = bigorder.GroupBarTimes[active];
                } else {
                    float& sum = record.Result[bigorder.GroupBars[j]];
                    sum = static_cast<float>(static_cast<long double>(sum) + static_cast<long double>(figure));
                    ++j;
                }
            }
        }
    }
}

// The sum over the records stamped after b - 604800 and no later than b,
// each partial sum rounded to a float, added from the newest record down.
// Bar by bar, the records a bar's walk down from the newest record can
// reach (down to the first one stamped a week or more before the bar) are
// checked to be in time order, the check going on from where the last bar's
// ended: in a file as the collector writes it, each bar then skips the newer
// records in one look-up and adds its week. At the first record out of order
// the whole series is done again by SumWeeklyInGroups. Either way the same
// records are added in the same order as in the whole-file form.
void SumWeeklyWindowed(BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
                       int32_t bias_minutes) {
    const int64_t count = bigorder.DataFileRecords;
    if (count == 0) {  // no first record to compare with
        for (int32_t i = record.BarCount - 1; i >= 0; --i) record.Result[i] = 0.0f;
        return;
    }
    const int32_t first = RecordTimeOf(WindowedRecord(bigorder, 0));

    // Records checked..count - 1 are read and in time order; every walk so
    // far ends inside them, or they reach the file's start.
    int64_t checked = count;
    int64_t newest = count - 1;
    for (int32_t i = record.BarCount - 1; i >= 0; --i) {
        record.Result[i] = 0.0f;
        const int64_t b = BarTimeOnFileClock(record.Bars[i], bias_minutes);
        if (b < first || bigorder.DataFileReadFailed) continue;
        const int64_t bound = b - kSecondsPerWeek;
        if (checked > 0 && (checked == count || RecordTimeOf(WindowedRecord(bigorder, checked)) > bound)) {
            int64_t later = checked == count ? INT64_MAX : RecordTimeOf(WindowedRecord(bigorder, checked));
            bool reached_bound = false;
            for (int64_t k = checked - 1; k >= 0 && !reached_bound && !bigorder.DataFileReadFailed;) {
                int64_t lowest;
                const uint8_t* base = WindowRun(bigorder, k, WindowPlacement::kRoomAbove, lowest);
                for (; k >= lowest; --k) {
                    const int64_t stamped = RecordTimeOf(base + (k - lowest) * kBigOrderRecordSize);
                    if (stamped > later) {
                        SumWeeklyInGroups(bigorder, record, field, bias_minutes, first);
                        return;
                    }
                    later = stamped;
                    checked = k;
                    if (stamped <= bound) {
                        reached_bound = true;
                        break;
                    }
                }
            }
        }
        float sum = 0.0f;
        newest = LastWindowedRecordAtOrBefore(bigorder, checked, count - 1, b, newest);
        bool week_ended = false;
        for (int64_t k = newest; k >= 0 && !week_ended;) {
            int64_t lowest;
            const uint8_t* base = WindowRun(bigorder, k, WindowPlacement::kRoomAbove, lowest);
            for (; k >= lowest; --k) {
                const uint8_t* candidate = base + (k - lowest) * kBigOrderRecordSize;
                const int64_t stamped = RecordTimeOf(candidate);
                if (stamped > b) continue;
                if (stamped <= bound) {
                    week_ended = true;
                    break;
                }
                sum = static_cast<float>(static_cast<long double>(sum) +
                                         static_cast<long double>(RecordFigureOf(candidate, field)));
            }
        }
        record.Result[i] = sum;
    }
}

}  // namespace

int32_t ReadBigOrderSeriesWholeFile(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record,
                                    BigOrderField field) {
    EnsureDataFolder(bigorder, host.alert);
    RefusalNote& refusal = host.refusal;
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return kRefusedStatus;
    }

    char path[kBigOrderPathCapacity];
    // No folder known, a code that would leave it, no file or an unreadable
    // one: all count as a missing file.
    if (!LoadBigOrderFileOfCode(bigorder, record->StockCode, path, refusal)) return kRefusedStatus;

    const uint8_t period = record->PeriodCode;
    if (period != TARVEL_PERIOD_DAILY && period != TARVEL_PERIOD_WEEKLY) {
        RefuseOtherPeriod(refusal, period);
        return 0;
    }
    if (!NoteBarsAndResult(record, refusal)) return kRefusedStatus;

    const int32_t bias = host.LocalTimeZone.Bias;
    if (period == TARVEL_PERIOD_DAILY)
        MergeDailyWholeFile(bigorder, *record, field, bias);
    else if (kPlainForms)
        SumWeeklyPlain(bigorder, *record, field, bias);
    else
        SumWeekly(bigorder, *record, field, bias);
    return 0;
}

// The windowed form of ReadBigOrderSeriesWholeFile (its plain form): the
// same status and results, bit for bit, for any file, reading only the
// records from the newest down to the oldest one the bars can reach, a
// window at a time, so that neither memory nor time grows with the file's
// older records.
int32_t ReadBigOrderSeriesWindowed(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record,
                                   BigOrderField field) {
    EnsureDataFolder(bigorder, host.alert);
    RefusalNote& refusal = host.refusal;
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return -1;
    }

    char path[kBigOrderPathCapacity];
    if (!OpenBigOrderFileOfCode(bigorder, record->StockCode, path, refusal)) return -1;

    int32_t status = 0;
    const uint8_t period = record->PeriodCode;
    if (period != TARVEL_PERIOD_DAILY && period != TARVEL_PERIOD_WEEKLY) {
        RefuseOtherPeriod(refusal, period);
    } else if (!NoteBarsAndResult(record, refusal)) {
        status = -1;
    } else {
        const int32_t bias = host.LocalTimeZone.Bias;
        if (period == TARVEL_PERIOD_DAILY)
            MergeDailyWindowed(bigorder, *record, field, bias);
        else
            SumWeeklyWindowed(bigorder, *record, field, bias);
        if (bigorder.DataFileReadFailed) {
            // Read in part only: no figure of it is kept.
            for (int32_t i = 0; i < record->BarCount; ++i) record->Result[i] = 0.0f;
            Refuse(refusal, "data file ", path, " could not be read to its end (removed, cut short or failing "
                            "meanwhile): every bar was set to 0");
            status = -1;
        }
    }
    CloseBigOrderFile(bigorder);
    return status;
}

int32_t ReadBigOrderSeries(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record,
                           BigOrderField field) {
    if constexpr (kPlainForms) return ReadBigOrderSeriesWholeFile(bigorder, host, record, field);
    return ReadBigOrderSeriesWindowed(bigorder, host, record, field);
}

int32_t DdxStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record) {
    return ReadBigOrderSeries(bigorder, host, record, BigOrderField::kDdx);
}

int32_t DdyStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record) {
    return ReadBigOrderSeries(bigorder, host, record, BigOrderField::kDdy);
}

int32_t DdzStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record) {
    return ReadBigOrderSeries(bigorder, host, record, BigOrderField::kDdz);
}

}  // namespace tarvel
