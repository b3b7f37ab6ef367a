/*
 * Turns a security code into a data-file path and gives access to that file's records in one of
 * two ways. One reader copies the file whole into BigOrderBuffer; the other keeps it open and
 * refills RecordWindow as records outside it are asked for. Both test that the file exists before
 * reading, so the refusal note can tell a missing file from an unreadable one. Windowed reading
 * runs from OpenBigOrderFileOfCode through LoadRecordWindow to CloseBigOrderFile, and a read
 * failure stays noted in DataFileReadFailed until the next successful open.
 */
#include "bigorder/big_order_file.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "bigorder/data_folder.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM0..COM9, LPT0..LPT9, whatever the case and
// whatever follows a dot: Windows opens the device for such a name in any
// folder.
bool IsDeviceName(const char* code, size_t length) {
    // The base is what precedes the first dot, less its trailing spaces: "nul .txt" gives base 3
    // and is caught, while "NULL" gives 4 and passes.
    size_t base = 0;
    while (base < length && code[base] != '.') ++base;
    while (base > 0 && code[base - 1] == ' ') --base;
    char name[4];
    if (base == 3) {
        for (size_t k = 0; k < 3; ++k) name[k] = Upper(code[k]);
        return std::memcmp(name, "CON", 3) == 0 || std::memcmp(name, "PRN", 3) == 0 ||
               std::memcmp(name, "AUX", 3) == 0 || std::memcmp(name, "NUL", 3) == 0;
    }
    // Exactly one digit may follow, so "com1.x" is a device name but "COM10", with base 5, is not.
    if (base == 4 && code[3] >= '0' && code[3] <= '9') {
        for (size_t k = 0; k < 3; ++k) name[k] = Upper(code[k]);
        return std::memcmp(name, "COM", 3) == 0 || std::memcmp(name, "LPT", 3) == 0;
    }
    return false;
}

// Reads no byte at or past limit, so a text of limit characters needs no terminating zero.
size_t BoundedLength(const char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

}  // namespace

bool StockCodeStaysInFolder(const char* code) {
    if (code == nullptr) return false;
    const size_t length = BoundedLength(code, kMaxStockCodeLength);
    // Only the characters that will go into the path are judged. A single dot passes, as in "A.B";
    // two in a row do not.
    for (size_t k = 0; k < length; ++k) {
        const char c = code[k];
        if (c == '/' || c == '\\' || c == ':') return false;
        if (c == '.' && k + 1 < length && code[k + 1] == '.') return false;
    }
    return !IsDeviceName(code, length);
}

bool BuildBigOrderFilePath(const BigOrderState& bigorder, const char* code,
                           char (&path)[kBigOrderPathCapacity]) {
    // Emptied before the checks, so a refusal leaves an empty text rather than stale bytes.
    path[0] = '\0';
    if (bigorder.DataFolderView == nullptr || !StockCodeStaysInFolder(code)) return false;
    char folder[kMaxDataFolderLength + 1];
    // The folder is copied out of the view once, so its length and text stay consistent even if
    // another process rewrites the view meanwhile.
    const uint32_t folder_length = CurrentDataFolder(bigorder, folder);
    const size_t code_length = BoundedLength(code, kMaxStockCodeLength);
    std::memcpy(path, folder, folder_length);
    std::memcpy(path + folder_length, code, code_length);
    // Five bytes, because the terminating zero is copied too. The longest result is 254 + 255 + 4
    // + 1 = 514 bytes, exactly kBigOrderPathCapacity.
    std::memcpy(path + folder_length + code_length, ".dat", 5);
    return true;
}

void RefuseMissingDataFile(RefusalNote& refusal, const char* path) {
    Refuse(refusal, "no data file ", path, ": the data collector writes one file per security (CODE.dat) into the "
                    "data folder");
}

// Finds the reason by elimination, in the order BuildBigOrderFilePath tests, so call it only after
// that function has returned false.
void RefuseUnusableCode(const BigOrderState& bigorder, const char* code, RefusalNote& refusal) {
    if (bigorder.DataFolderView == nullptr)
        Refuse(refusal, "no data folder is known (the shared object that publishes it could not be opened or "
                        "mapped): give the library a data folder");
    else if (code == nullptr)
        Refuse(refusal, "StockCode is null: pass the security code that names the data file");
    else
        Refuse(refusal, "StockCode is not a plain file name (a path separator, a drive colon, '..' or a device "
                        "name): pass the bare security code");
}

bool LoadBigOrderFileOfCode(BigOrderState& bigorder, const char* code, char (&path)[kBigOrderPathCapacity],
                            RefusalNote& refusal) {
    if (!BuildBigOrderFilePath(bigorder, code, path)) {
        RefuseUnusableCode(bigorder, code, refusal);
        return false;
    }
    if (!platform::FileExists(path)) {
        RefuseMissingDataFile(refusal, path);
        return false;
    }
    // Present but unreadable (locked, gone since the test) counts as missing.
    if (!LoadBigOrderFile(bigorder, path)) {
        Refuse(refusal, "data file ", path, " could not be read (locked, removed meanwhile or too large to buffer)");
        return false;
    }
    return true;
}

uint64_t LargestBufferedFileBytes() { return std::vector<uint8_t>().max_size(); }

bool LoadBigOrderFile(BigOrderState& bigorder, const char* path) {
    // Cleared first, so that after a failed load the record count is 0 although the buffer may
    // still hold an earlier file's bytes.
    bigorder.BigOrderBytes = 0;
    const int64_t size = platform::FileSize(path);
    if (size < 0 || static_cast<uint64_t>(size) > LargestBufferedFileBytes()) return false;
    const size_t wanted = static_cast<size_t>(size);
    // The buffer is never shrunk and may be longer than the file, so BigOrderBytes, not the
    // buffer's size, bounds the valid records.
    if (bigorder.BigOrderBuffer.size() < wanted) {
        try {
            bigorder.BigOrderBuffer.resize(wanted);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
    }
    // A file that grew since its size was taken is read up to that size, a
    // whole prefix of records; one that shrank is read to its new end.
    const int64_t read = platform::ReadFileBytes(path, bigorder.BigOrderBuffer.data(), wanted);
    if (read < 0) return false;
    bigorder.BigOrderBytes = static_cast<uint64_t>(read);
    return true;
}

bool OpenBigOrderFileOfCode(BigOrderState& bigorder, const char* code, char (&path)[kBigOrderPathCapacity],
                            RefusalNote& refusal) {
    // Closes a file left open by an earlier call, whose handle would otherwise be overwritten
    // below and lost.
    CloseBigOrderFile(bigorder);
    if (!BuildBigOrderFilePath(bigorder, code, path)) {
        RefuseUnusableCode(bigorder, code, refusal);
        return false;
    }
    if (!platform::FileExists(path)) {
        RefuseMissingDataFile(refusal, path);
        return false;
    }
    int64_t size = -1;
    platform::FileHandle file = platform::OpenFile(path, &size);
    // A file the whole-file reader could never hold keeps counting as
    // missing, so that a host sees the same answer from both readers.
    if (file != nullptr && (size < 0 || static_cast<uint64_t>(size) > LargestBufferedFileBytes())) {
        platform::CloseFile(file);
        file = nullptr;
    }
    if (file == nullptr) {
        Refuse(refusal, "data file ", path, " could not be read (locked, removed meanwhile or too large to buffer)");
        return false;
    }
    bigorder.DataFile = file;
    // Integer division drops a partial record at the end: 40 bytes count as 2 records.
    bigorder.DataFileRecords = size / kBigOrderRecordSize;
    bigorder.WindowFirst = 0;
    // An empty window makes the first WindowedRecord call read from the file.
    bigorder.WindowRecords = 0;
    bigorder.DataFileReadFailed = false;
    return true;
}

// Can be called with nothing open. DataFileReadFailed is left as it was.
void CloseBigOrderFile(BigOrderState& bigorder) {
    if (bigorder.DataFile != nullptr) platform::CloseFile(bigorder.DataFile);
    bigorder.DataFile = nullptr;
    bigorder.DataFileRecords = 0;
    bigorder.WindowFirst = 0;
    bigorder.WindowRecords = 0;
}

const uint8_t* LoadRecordWindow(BigOrderState& bigorder, int64_t k, WindowPlacement placement) {
    // Static, so the returned pointer stays valid after the call.
    static constexpr uint8_t kZeroRecord[kBigOrderRecordSize] = {};
    if (bigorder.DataFileReadFailed) return kZeroRecord;
    uint32_t capacity = bigorder.WindowCapacity;
    // A capacity outside 1..kRecordWindowCapacity would read nothing or overrun RecordWindow, so
    // the full size is used instead.
    if (capacity < 1 || capacity > kRecordWindowCapacity) capacity = kRecordWindowCapacity;
    // With capacity 4096 and k = 10000 in a longer file, kRoomAbove gives last = 11024 and first =
    // 6929, while kAtTop gives 10000 and 5905. Near the start first stops at 0, and the window
    // then extends upwards as far as the capacity and the file allow.
    int64_t last = placement == WindowPlacement::kRoomAbove ? k + capacity / 4 : k;
    if (last > bigorder.DataFileRecords - 1) last = bigorder.DataFileRecords - 1;
    const int64_t first = last + 1 > capacity ? last + 1 - capacity : 0;
    int64_t records = bigorder.DataFileRecords - first;
    if (records > capacity) records = capacity;
    const uint64_t wanted = static_cast<uint64_t>(records) * kBigOrderRecordSize;
    const uint64_t offset = static_cast<uint64_t>(first) * kBigOrderRecordSize;
    // This overwrites RecordWindow, so pointers obtained from an earlier window no longer show the
    // same records.
    const int64_t got = bigorder.DataFile == nullptr
                            ? -1
                            : platform::ReadFileAt(bigorder.DataFile, offset, bigorder.RecordWindow, wanted);
    if (got < 0 || static_cast<uint64_t>(got) < wanted) {
        // Gone, shrunk or failing: the walk goes on over zeros and the call
        // is refused at its end.
        bigorder.DataFileReadFailed = true;
        // The window may be partly overwritten, so it is marked empty; later lookups then come
        // back here and get the zero record.
        bigorder.WindowFirst = 0;
        bigorder.WindowRecords = 0;
        return kZeroRecord;
    }
    bigorder.WindowFirst = first;
    bigorder.WindowRecords = records;
    return bigorder.RecordWindow + (k - first) * kBigOrderRecordSize;
}

}  // namespace tarvel
