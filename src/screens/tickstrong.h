// The stages of the intraday screens tickstrong1, tickstrong2 and
// tickstrongnew. They warn through the host's throttle and read clock times
// in its zone.
#pragma once

#include <cstdint>

#include "platform/host_services.h"
#include "screens/screen_state.h"
#include "tarvel/tarvel.h"

namespace tarvel {

enum class IntradayScreen { kTickstrong1, kTickstrong2, kTickstrongNew };

// tickstrong2 reads its third clock time there, tickstrongnew its mode.
inline bool IntradayScreenReadsParam4(IntradayScreen screen) { return screen != IntradayScreen::kTickstrong1; }

// The checks of the record the screen makes before it looks for its clock
// bars: false, with the reason in `refusal` (and the warning shown when
// `alerts` is given), for a call it refuses.
bool IntradayRecordServed(RefusalNote& refusal, AlertState* alerts, const HostCallRecord* record,
                          IntradayScreen screen);

// The bars at the clock times (i1 < i2, and i2 < i3 for tickstrong2) and
// the element 0 of Param4 (tickstrongnew's mode).
struct IntradayClockBars {
    int32_t i1, i2, i3;
    int32_t third;
};

// The screen's verdict on a record that passed its checks, with its clock
// bars in order and IntradayCloses filled for its bars.
bool IntradayVerdict(const ScreenState& screens, const HostCallRecord& record, IntradayScreen screen,
                     const IntradayClockBars& at);

int32_t Tickstrong1Stage(ScreenState& screens, HostServices& host, const HostCallRecord* record);
int32_t Tickstrong2Stage(ScreenState& screens, HostServices& host, const HostCallRecord* record);
int32_t TickstrongNewStage(ScreenState& screens, HostServices& host, const HostCallRecord* record);

}  // namespace tarvel
