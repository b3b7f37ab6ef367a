// ddetime: when the security's big-order file was last written, in local
// time under the machine's own zone rules, as six numbers.
#include "bigorder/big_order_file.h"
#include "bigorder/data_file_time.h"
#include "bigorder/data_folder.h"
#include "platform/platform.h"

namespace tarvel {

int32_t DdetimeStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record) {
    EnsureDataFolder(bigorder, host.alert);
    // Six elements must exist: year, month, day, hour, minute, second. A
    // record without a code is broken, not a missing file: nothing is written.
    RefusalNote& refusal = host.refusal;
    if (record == nullptr) {
        Refuse(refusal, "no call record (a null pointer)");
        return kRefusedStatus;
    }
    if (record->BarCount < kDdetimeElements) {
        Refuse(refusal, "ddetime writes ", kDdetimeElements, " elements (year, month, day, hour, minute, second) and "
                        "BarCount is ", record->BarCount, ": pass at least ", kDdetimeElements, " bars");
        return kRefusedStatus;
    }
    if (record->Result == nullptr) {
        Refuse(refusal, "Result is null: pass a result buffer of BarCount floats");
        return kRefusedStatus;
    }
    if (record->StockCode == nullptr) {
        Refuse(refusal, "StockCode is null: pass the security code that names the data file");
        return kRefusedStatus;
    }
    float* result = record->Result;
    for (int32_t k = 0; k < kDdetimeElements; ++k) result[k] = 0.0f;

    char path[kBigOrderPathCapacity];
    if (!BuildBigOrderFilePath(bigorder, record->StockCode, path)) {
        RefuseUnusableCode(bigorder, record->StockCode, refusal);
        return kRefusedStatus;
    }
    if (!platform::FileExists(path)) {
        RefuseMissingDataFile(refusal, path);
        return kRefusedStatus;
    }
    platform::CalendarTime written{};
    // Gone since the test, or its directory entry unreadable: missing too.
    if (!platform::FileLocalWriteTime(path, &written)) {
        Refuse(refusal, "the write time of data file ", path, " could not be read");
        return kRefusedStatus;
    }

    result[0] = static_cast<float>(written.Year);
    result[1] = static_cast<float>(written.Month);
    result[2] = static_cast<float>(written.Day);
    result[3] = static_cast<float>(written.Hour);
    result[4] = static_cast<float>(written.Minute);
    result[5] = static_cast<float>(written.Second);
    return 0;
}

}  // namespace tarvel
