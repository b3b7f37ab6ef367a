// A stand-in for the charting host: loads tarvel.dll the way the host does,
// and lays out call records by the host's byte offsets, not through the
// library's header.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wintest {

using ExportPointer = int32_t(__stdcall*)(const void* record);

// Loads tarvel.dll from the folder of this program once per process.
HMODULE Library();

// Resolves an export by name; fails the current test when it is missing.
ExportPointer ByName(const char* name);
ExportPointer ByOrdinal(int ordinal);

struct Bar {
    int32_t time;
    float open, high, low, close, volume;
};

// Owns a 60-byte record and the arrays it points to, written field by field
// at the host's offsets.
class RawRecord {
public:
    explicit RawRecord(const std::vector<Bar>& bars, uint8_t period);

    void SetStockCode(const char* code);
    void SetSeriesFlag(uint32_t flag) { Put(16, flag); }
    void SetBarCount(int32_t count) { Put(20, count); }
    void SetParam1Start(int32_t start) { Put(32, start); }
    // Parameter 1..4 as a series; parameter 4 may be set to null.
    void SetParam(int index, const std::vector<float>& values);
    void SetParamNull(int index);
    void SetPeriod(uint8_t period) { bytes_[56] = period; }
    // Fills the result buffer with a sentinel before each call.
    void ResetResult(float sentinel = -777.0f);

    int32_t Call(const char* export_name);
    // Calls an export resolved elsewhere (another copy of the DLL).
    int32_t Call(ExportPointer function) { return function(bytes_); }
    const std::vector<float>& result() const { return result_; }

private:
    template <typename T>
    void Put(size_t offset, T value) {
        std::memcpy(bytes_ + offset, &value, sizeof value);
    }
    void PutPointer(size_t offset, const void* pointer);

    alignas(8) unsigned char bytes_[64] = {};
    std::vector<unsigned char> bar_bytes_;
    std::vector<float> params_[4];
    std::vector<float> result_;
    std::string code_;
};

}  // namespace wintest
