// tickstrong1, tickstrong2, tickstrongnew: on intraday bars, whether the
// stock held up better than the market index (Param1) between clock times
// of the day given in Param2, Param3 (and Param4 for tickstrong2). The
// verdict goes to the newest element only: 1.0 when the stock passes, 0 when
// it does not.
#include "platform/alert_texts.h"
#include "screens/screen_math.h"
#include "screens/clean_swing.h"
#include "screens/tickstrong.h"
#include "screens/tickstrong_rules.h"
#include "screens/time_of_day.h"

namespace tarvel {

bool IntradayRecordServed(RefusalNote& refusal, AlertState* alerts, const HostCallRecord* record,
                          IntradayScreen screen) {
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return false;
    }
    if (record->Param1Start < 0) {
        if (alerts != nullptr) ShowThrottledAlert(*alerts, kTextNoMarketData, kStyleWarning);
        Refuse(refusal, "Param1Start is ", record->Param1Start,
               ": parameter 1 carries no market index series; pass the index closes in Param1 with Param1Start 0");
        return false;
    }
    const int32_t n = record->BarCount;
    if (n > kIntradayBarLimit) {
        if (alerts != nullptr) ShowThrottledAlert(*alerts, kTextOver2000Bars, kStyleWarning);
        Refuse(refusal, "the intraday screens take at most ", kIntradayBarLimit, " bars and the record has ", n,
               ": pass the newest ", kIntradayBarLimit, " bars or fewer");
        return false;
    }
    // An empty series has no bar to judge and no parameter element to read.
    // Every array read below must be there; tickstrong1 alone leaves Param4.
    if (n <= 0) {
        Refuse(refusal, "BarCount is ", n, ": the screen needs at least one bar");
        return false;
    }
    if (!NoteBarsAndResult(record, refusal)) return false;
    if (record->Param1 == nullptr) {
        RefuseMissingParameter(refusal, "Param1", "the market index, one value per bar");
        return false;
    }
    if (record->Param2 == nullptr || record->Param3 == nullptr) {
        RefuseMissingParameter(refusal, record->Param2 == nullptr ? "Param2" : "Param3", "a clock time such as 1030");
        return false;
    }
    if (IntradayScreenReadsParam4(screen) && record->Param4 == nullptr) {
        RefuseMissingParameter(refusal, "Param4",
                               screen == IntradayScreen::kTickstrong2 ? "a clock time such as 1400" : "the mode");
        return false;
    }
    return true;
}

bool IntradayVerdict(const ScreenState& screens, const HostCallRecord& record, IntradayScreen screen,
                     const IntradayClockBars& at) {
    switch (screen) {
        case IntradayScreen::kTickstrong1:
            return IsCleanSwing(screens, record, at.i1, at.i2) && Tickstrong1Rule(screens, record, at.i1, at.i2);
        case IntradayScreen::kTickstrong2:
            return IsCleanSwing(screens, record, at.i1, at.i2) && IsCleanSwing(screens, record, at.i2, at.i3) &&
                   Tickstrong2Rule(screens, record, at.i1, at.i2, at.i3);
        case IntradayScreen::kTickstrongNew:
            return IsCleanSwing(screens, record, at.i1, at.i2) &&
                   TickstrongNewRule(screens, record, at.i1, at.i2, at.third);
    }
    return false;
}

namespace {

int32_t RunIntradayScreen(ScreenState& screens, HostServices& host, const HostCallRecord* record,
                          IntradayScreen screen) {
    RefusalNote& refusal = host.refusal;
    if (!IntradayRecordServed(refusal, &host.alert, record, screen)) return kRefusedStatus;
    const int32_t n = record->BarCount;
    const bool reads_param4 = IntradayScreenReadsParam4(screen);

    float& verdict = record->Result[n - 1];
    verdict = 0.0f;

    const int32_t clock1 = screens::TruncateParameter(record->Param2[0]);
    const int32_t clock2 = screens::TruncateParameter(record->Param3[0]);
    const int32_t third = reads_param4 ? screens::TruncateParameter(record->Param4[0]) : 0;

    // A bad clock value has shown its warning and gives bar 0: the screen
    // goes on and measures from there.
    IntradayClockBars at{.i1 = FindBarAtTimeOfDay(host, *record, clock1),
                         .i2 = FindBarAtTimeOfDay(host, *record, clock2),
                         .i3 = 0,
                         .third = third};
    if (screen == IntradayScreen::kTickstrong2)
        at.i3 = FindBarAtTimeOfDay(host, *record, third);
    const int32_t i1 = at.i1, i2 = at.i2, i3 = at.i3;
    if (!(i1 < i2)) {
        Refuse(refusal, "the bar at Param2's clock time ", clock1, " (bar ", i1,
               ") must come before the bar at Param3's ", clock2, " (bar ", i2,
               "); a clock time no bar has gives bar 0: pass two clock times of the day's bars, the earlier first");
        return kRefusedStatus;
    }
    if (screen == IntradayScreen::kTickstrong2 && !(i2 < i3)) {
        Refuse(refusal, "the bar at Param3's clock time ", clock2, " (bar ", i2,
               ") must come before the bar at Param4's ", third, " (bar ", i3,
               "); a clock time no bar has gives bar 0: pass clock times of the day's bars in order");
        return kRefusedStatus;
    }

    for (int32_t k = 0; k < n; ++k) screens.IntradayCloses[k] = record->Bars[k].Close;

    if (IntradayVerdict(screens, *record, screen, at)) verdict = 1.0f;
    return 0;
}

}  // namespace

int32_t Tickstrong1Stage(ScreenState& screens, HostServices& host, const HostCallRecord* record) {
    return RunIntradayScreen(screens, host, record, IntradayScreen::kTickstrong1);
}

int32_t Tickstrong2Stage(ScreenState& screens, HostServices& host, const HostCallRecord* record) {
    return RunIntradayScreen(screens, host, record, IntradayScreen::kTickstrong2);
}

int32_t TickstrongNewStage(ScreenState& screens, HostServices& host, const HostCallRecord* record) {
    return RunIntradayScreen(screens, host, record, IntradayScreen::kTickstrongNew);
}

}  // namespace tarvel
