// Working state of the big-order data reader: the data folder published
// through a named shared-memory object, and the one reused buffer the data
// files are read into.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace tarvel {

// Name of the shared object that carries the data folder, shared with the
// data collector and every other copy of the library.
inline constexpr char kDataFolderMappingName[] = "brindle_memory_ddedata_path";

// The object is 255 bytes: a length byte, then that many folder characters
// (ending with a path separator), then unused bytes.
inline constexpr uint32_t kDataFolderMappingSize = 255;
inline constexpr uint32_t kMaxDataFolderLength = kDataFolderMappingSize - 1;

// The folder below the host executable's own that the library publishes
// when nobody has published one.
#if defined(_WIN32)
inline constexpr char kDefaultDataSubfolder[] = "data\\ddedata\\";
#else
inline constexpr char kDefaultDataSubfolder[] = "data/ddedata/";
#endif

// Only this many characters of the security code go into a file name.
inline constexpr uint32_t kMaxStockCodeLength = 255;

// Room for folder, code, ".dat" and the terminating zero.
inline constexpr uint32_t kBigOrderPathCapacity = kMaxDataFolderLength + kMaxStockCodeLength + 4 + 1;

// One data-file record, 16 bytes, little-endian, oldest first.
inline constexpr uint32_t kBigOrderRecordSize = 16;

// Records the windowed reader holds at a time: the most memory a call
// spends on a data file, whatever the file's length.
inline constexpr uint32_t kRecordWindowCapacity = 4096;

// Weekly bars that share one walk down a file out of time order.
inline constexpr uint32_t kWeeklyGroupBars = 512;

// Which figure of a record an indicator reads: its byte offset in the record.
enum class BigOrderField : uint32_t { kDdx = 4, kDdy = 8, kDdz = 12 };

struct BigOrderState {
    // The production name; tests point this at objects of their own.
    const char* DataFolderMappingName = kDataFolderMappingName;

    // Set by the first successful mapping and kept (never unmapped or
    // closed) until the library is unloaded.
    platform::SharedMemoryHandle DataFolderHandle = nullptr;
    uint8_t* DataFolderView = nullptr;

    // The whole-file reader: every call replaces its whole contents with the
    // file it reads. It only ever grows, so a run of calls allocates once per
    // new size peak.
    std::vector<uint8_t> BigOrderBuffer;

    // The windowed reader: the data file open during one call (closed before
    // the call returns), its whole records, and the run of consecutive
    // records RecordWindow holds, from record WindowFirst on.
    platform::FileHandle DataFile = nullptr;
    int64_t DataFileRecords = 0;
    int64_t WindowFirst = 0;
    int64_t WindowRecords = 0;
    // Records one window read fetches; tests make it small so that runs of
    // records cross many window edges.
    uint32_t WindowCapacity = kRecordWindowCapacity;
    // A read of the open file failed or came short (the file shrank).
    bool DataFileReadFailed = false;
    uint8_t RecordWindow[kRecordWindowCapacity * kBigOrderRecordSize];
    // Bars one group takes; tests make it small so that series span many groups.
    uint32_t GroupCapacity = kWeeklyGroupBars;
    // The bars of one group still walking (their indices and times on the
    // file's clock).
    int32_t GroupBars[kWeeklyGroupBars];
    int64_t GroupBarTimes[kWeeklyGroupBars];

    // A folder of this state's own, laid out like the shared object, for
    // embedders that name the folder themselves (UseOwnDataFolder).
    uint8_t OwnFolderView[kDataFolderMappingSize] = {};
    uint64_t BigOrderBytes = 0;  // bytes of the last file read
};

}  // namespace tarvel
