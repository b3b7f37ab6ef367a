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

// BuildBigOrderFilePath, then whether the file exists and could be read
// into BigOrderBuffer; when not, notes why (no folder, no usable code, no
// file, an unreadable file) and returns false.
bool LoadBigOrderFileOfCode(BigOrderState& bigorder, const char* code, char (&path)[kBigOrderPathCapacity],
                            RefusalNote& refusal);

// The largest file the whole-file reader can ever buffer on this build
// (2 GiB - 1 bytes on the 32-bit DLL). A larger file counts as missing for
// both readers, so that the windowed reader serves the same files.
uint64_t LargestBufferedFileBytes();

// BuildBigOrderFilePath, then whether the file exists and could be opened
// for windowed reads (and is no larger than LargestBufferedFileBytes); when
// not, notes why, as LoadBigOrderFileOfCode does, and returns false. When
// true, the file stays open until CloseBigOrderFile.
bool OpenBigOrderFileOfCode(BigOrderState& bigorder, const char* code, char (&path)[kBigOrderPathCapacity],
                            RefusalNote& refusal);
void CloseBigOrderFile(BigOrderState& bigorder);

// Where a window read puts record k: at the window's top, for walks that
// only go down the file, or a quarter of the window below its top, for
// walks that go down but look back at the records just above.
enum class WindowPlacement { kAtTop, kRoomAbove };

// Reads the window around record k (0 <= k < DataFileRecords) of the open
// file and gives record k's 16 bytes. A failed or short read sets
// DataFileReadFailed and gives a record of zeros, so that a walk ends
// normally and its caller can then refuse the call.
const uint8_t* LoadRecordWindow(BigOrderState& bigorder, int64_t k, WindowPlacement placement);

// The 16 bytes of record k of the open file, from the window when it holds
// them (the common case, kept inline).
inline const uint8_t* WindowedRecord(BigOrderState& bigorder, int64_t k,
                                     WindowPlacement placement = WindowPlacement::kAtTop) {
    const int64_t place = k - bigorder.WindowFirst;
    if (place >= 0 && place < bigorder.WindowRecords) return bigorder.RecordWindow + place * kBigOrderRecordSize;
    return LoadRecordWindow(bigorder, k, placement);
}

// For walks down the file a window at a time: record k's window, with
// lowest set to the lowest record of the run lowest..k that lies side by
// side in it; returns the bytes of record lowest (record j at + (j - lowest)
// * 16). After a failed read the run is record k alone, of zeros.
inline const uint8_t* WindowRun(BigOrderState& bigorder, int64_t k, WindowPlacement placement, int64_t& lowest) {
    const uint8_t* at_k = WindowedRecord(bigorder, k, placement);
    if (bigorder.DataFileReadFailed) {
        lowest = k;
        return at_k;
    }
    lowest = bigorder.WindowFirst;
    return bigorder.RecordWindow;
}

inline int32_t RecordTimeOf(const uint8_t* record) {
    int32_t time;
    std::memcpy(&time, record, sizeof time);
    return time;
}

inline float RecordFigureOf(const uint8_t* record, BigOrderField field) {
    float figure;
    std::memcpy(&figure, record + static_cast<uint32_t>(field), sizeof figure);
    return figure;
}

// Notes that the data file at path is missing, or why no path could be
// built for the code.
void RefuseMissingDataFile(RefusalNote& refusal, const char* path);
void RefuseUnusableCode(const BigOrderState& bigorder, const char* code, RefusalNote& refusal);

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


}  // namespace tarvel
