// Big-order data files: one per security, named by the data folder, the
// security code and ".dat", holding headerless 16-byte records (record
// time in local clock seconds, then the ddx, ddy and ddz figures).
#pragma once

#include <cstdint>
#include <cstring>

#include "bigorder/bigorder_state.h"
#include "platform/host_services.h"
#include "tarvel/tarvel.h"

namespace tarvel {

// Whether the code, appended to the folder, names a file inside it: no
// path separator of either system, no drive colon, no "..", and not a
// device name (CON, NUL, COM1...) that the Windows file system would open
// instead of a file. The code is read up to kMaxStockCodeLength bytes.
bool StockCodeStaysInFolder(const char* code);

// Folder text of the view, the code (its first kMaxStockCodeLength
// characters) and ".dat", zero-terminated in path. False, with an empty
// path, when there is no view or the code is null or would leave the folder:
// the caller then treats the file as missing.
bool BuildBigOrderFilePath(const BigOrderState& bigorder, const char* code,
                           char (&path)[kBigOrderPathCapacity]);

// Reads the whole file into BigOrderBuffer, replacing what it held. False
// when the file cannot be opened or read (or no room can be had for it);
// the caller treats it as missing.
bool LoadBigOrderFile(BigOrderState& bigorder, const char* path);

// The number of whole records in the last file read; a partial record at
// the end is ignored.
inline int64_t BigOrderRecordCount(const BigOrderState& bigorder) {
    return static_cast<int64_t>(bigorder.BigOrderBytes / kBigOrderRecordSize);
}

inline int32_t BigOrderRecordTime(const BigOrderState& bigorder, int64_t k) {
    int32_t time;
    std::memcpy(&time, bigorder.BigOrderBuffer.data() + k * kBigOrderRecordSize, sizeof time);
    return time;
}

inline float BigOrderRecordFigure(const BigOrderState& bigorder, int64_t k, BigOrderField field) {
    float figure;
    std::memcpy(&figure,
                bigorder.BigOrderBuffer.data() + k * kBigOrderRecordSize + static_cast<uint32_t>(field),
                sizeof figure);
    return figure;
}

// The body of ddx, ddy and ddz: the chosen figure laid onto daily bars
// (code 8) or summed over the seven days up to each weekly bar (code 9).
int32_t ReadBigOrderSeries(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record,
                           BigOrderField field);

// ddetime writes year, month, day, hour, minute and second.
inline constexpr int32_t kDdetimeElements = 6;

// The exports' stages. Each finds the data folder first (warning through
// the host's throttle when it cannot), and the series readers convert
// record times with the zone captured at load.
int32_t DdxStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record);
int32_t DdyStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record);
int32_t DdzStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record);
int32_t DdetimeStage(BigOrderState& bigorder, HostServices& host, const HostCallRecord* record);

}  // namespace tarvel
