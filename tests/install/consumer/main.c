/* A C program built against an installed tarvel, once through
 * find_package(tarvel) and once through pkg-config: fractal marks and
 * strokes on a zigzag series, and a warning through the alert handler. */
#include <stdio.h>
#include <string.h>

#include <tarvel/tarvel.h>

enum { kBarCount = 60, kZigzagHalfPeriod = 5, kTooManyForNewkxian = 5001 };

static HostBar bars[kTooManyForNewkxian];
static float marks[kTooManyForNewkxian];
static float strokes[kBarCount];
static int warnings;

static void CountWarning(const char* caption, const char* text, uint32_t style, void* user) {
    (void)caption;
    (void)text;
    (void)style;
    (void)user;
    ++warnings;
}

int main(void) {
    const int32_t first_day = 1704326400; /* 2024-01-04 00:00 UTC */
    for (int i = 0; i < kTooManyForNewkxian; ++i) {
        const int phase = i % (2 * kZigzagHalfPeriod);
        const float close = 10.0f + (float)(phase < kZigzagHalfPeriod ? phase : 2 * kZigzagHalfPeriod - phase);
        bars[i].Time = first_day + i * 86400;
        bars[i].Open = close;
        bars[i].High = close + 0.5f;
        bars[i].Low = close - 0.5f;
        bars[i].Close = close;
        bars[i].Volume = 1000.0f;
    }

    HostCallRecord record;
    memset(&record, 0, sizeof record);
    record.StockCode = "SMP001";
    record.BarCount = kBarCount;
    record.Bars = bars;
    record.Param1Start = -1;
    record.Result = marks;
    record.PeriodCode = TARVEL_PERIOD_DAILY;
    const int32_t kxian_status = kxian(&record);
    int tops = 0, bottoms = 0;
    for (int i = 0; i < kBarCount; ++i) {
        tops += marks[i] == 1.0f;
        bottoms += marks[i] == -1.0f;
    }
    record.Result = strokes;
    const int32_t bi_status = bi(&record);
    int stroke_ends = 0;
    for (int i = 0; i < kBarCount; ++i) stroke_ends += strokes[i] != 0.0f;

    /* More bars than newkxian takes: it refuses with a warning. */
    tarvel_set_alert_handler(CountWarning, NULL);
    record.BarCount = kTooManyForNewkxian;
    record.Result = marks;
    newkxian(&record);

    printf("kxian %d: %d tops, %d bottoms; bi %d: %d stroke ends; warnings %d\n", (int)kxian_status, tops, bottoms,
           (int)bi_status, stroke_ends, warnings);
    return kxian_status == 1 && bi_status == 1 && tops > 0 && bottoms > 0 && stroke_ends > 0 && warnings == 1 ? 0 : 1;
}
