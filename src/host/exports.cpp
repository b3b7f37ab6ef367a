// The exported entry points: each sets up the floating-point unit and
// forwards to its stage with the process-wide state.
#include "host/export_table.h"
#include "host/library_state.h"

#define TARVEL_FORWARD(name)                                                   \
    extern "C" TARVEL_API int32_t TARVEL_CALL name(const HostCallRecord* record) { \
        return tarvel::CallExport(tarvel::name, tarvel::ProcessState(), record);   \
    }

TARVEL_FORWARD(CommonActive)
TARVEL_FORWARD(VeryActive)
TARVEL_FORWARD(ddetime)
TARVEL_FORWARD(ddz)
TARVEL_FORWARD(ddy)
TARVEL_FORWARD(ddx)
TARVEL_FORWARD(newbi)
TARVEL_FORWARD(newkxian)
TARVEL_FORWARD(buy2_2)
TARVEL_FORWARD(tickstrongnew)
TARVEL_FORWARD(strongbuy3)
TARVEL_FORWARD(tickstrong2)
TARVEL_FORWARD(tickstrong1)
TARVEL_FORWARD(activenum)
TARVEL_FORWARD(zd)
TARVEL_FORWARD(zg)
TARVEL_FORWARD(tongji)
TARVEL_FORWARD(macdsnum)
TARVEL_FORWARD(macds)
TARVEL_FORWARD(fenxing)
TARVEL_FORWARD(duan2)
TARVEL_FORWARD(duan)
TARVEL_FORWARD(bi)
TARVEL_FORWARD(kxian)
