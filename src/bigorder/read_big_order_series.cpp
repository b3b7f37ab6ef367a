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

// A bar's UTC time on the file's local clock, with the bias captured at
// load (standard time all year). Kept in 64 bits so no bar time overflows.
int64_t BarTimeOnFileClock(const HostBar& bar, int32_t bias_minutes) {
    return static_cast<int64_t>(bar.Time) - static_cast<int64_t>(bias_minutes) * 60;
}

// Each record goes to at most one bar, walking both from the newest end. A
// bar whose time no record carries gets 0, and the record it was compared
// with is tried again on the next older bar.
void MergeDaily(const BigOrderState& bigorder, const HostCallRecord& record, BigOrderField field,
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

int32_t ReadBigOrderSeries(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record,
                           BigOrderField field) {
    EnsureDataFolder(bigorder, host.alert);
    RefusalNote& refusal = host.refusal;
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return -1;
    }

    char path[kBigOrderPathCapacity];
    // No folder known, a code that would leave it, no file or an unreadable
    // one: all count as a missing file.
    if (!LoadBigOrderFileOfCode(bigorder, record->StockCode, path, refusal)) return -1;

    const uint8_t period = record->PeriodCode;
    if (period != TARVEL_PERIOD_DAILY && period != TARVEL_PERIOD_WEEKLY) {
        Refuse(refusal, "the big-order figures go onto daily (period code ", TARVEL_PERIOD_DAILY, ") or weekly (",
               TARVEL_PERIOD_WEEKLY, ") bars and the record has code ", period, ": nothing is written");
        return 0;
    }
    if (!NoteBarsAndResult(record, refusal)) return -1;

    const int32_t bias = host.LocalTimeZone.Bias;
    if (period == TARVEL_PERIOD_DAILY)
        MergeDaily(bigorder, *record, field, bias);
    else if (kPlainForms)
        SumWeeklyPlain(bigorder, *record, field, bias);
    else
        SumWeekly(bigorder, *record, field, bias);
    return 0;
}

int32_t DdxStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record) {
    return ReadBigOrderSeries(bigorder, host, record, BigOrderField::Ddx);
}

int32_t DdyStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record) {
    return ReadBigOrderSeries(bigorder, host, record, BigOrderField::Ddy);
}

int32_t DdzStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record) {
    return ReadBigOrderSeries(bigorder, host, record, BigOrderField::Ddz);
}

}  // namespace tarvel
