// Load-time start-up: after the run-time and every unit have started, take
// the time-zone snapshot that the big-order readers convert bar times with.
#include "host/library_state.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) tarvel::CaptureLocalTimeZone(tarvel::ProcessState().host);
    return TRUE;
}
#else
// Runs after the static initialisers of this library (priority-free
// constructors run in link order; this one only reads the platform).
__attribute__((constructor)) static void TarvelCaptureTimeZoneAtLoad() {
    tarvel::CaptureLocalTimeZone(tarvel::ProcessState().host);
}
#endif
