/*
 * Finds the DLL's exports by name or ordinal and feeds them a hand-packed record. The constructor
 * copies the bars, points the record at buffers the object owns and presets the result to a
 * sentinel; the setters then overwrite single fields. Each call passes the same bytes, so the
 * result keeps what earlier calls wrote until ResetResult.
 */
#include "windows/dll_host.h"

#include <gtest/gtest.h>

namespace wintest {

// A failed load is kept as well: the static stays null and later calls do not try again.
HMODULE Library() {
    static HMODULE library = [] {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path);
        // Without a separator find_last_of gives npos, npos + 1 wraps to 0 and the folder is
        // empty.
        folder = folder.substr(0, folder.find_last_of("\\/") + 1);
        return LoadLibraryA((folder + "tarvel.dll").c_str());
    }();
    return library;
}

ExportPointer ByName(const char* name) {
    HMODULE library = Library();
    EXPECT_NE(library, nullptr) << "tarvel.dll not loaded";
    if (library == nullptr) return nullptr;
    FARPROC address = GetProcAddress(library, name);
    EXPECT_NE(address, nullptr) << "export " << name << " missing";
    return reinterpret_cast<ExportPointer>(address);
}

ExportPointer ByOrdinal(int ordinal) {
    HMODULE library = Library();
    if (library == nullptr) return nullptr;
    // GetProcAddress reads a pointer value that fits in the low 16 bits as an ordinal, not as the
    // address of a name.
    return reinterpret_cast<ExportPointer>(
        GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal))));
}

RawRecord::RawRecord(const std::vector<Bar>& bars, uint8_t period) {
    static_assert(sizeof(void*) == 4, "the host's record has 32-bit pointers");
    // Bars lie 32 bytes apart but fill only 24, so the last 8 bytes of each stay zero.
    bar_bytes_.assign(bars.size() * 32, 0);
    for (size_t k = 0; k < bars.size(); ++k) {
        unsigned char* b = bar_bytes_.data() + k * 32;
        std::memcpy(b + 0, &bars[k].time, 4);
        std::memcpy(b + 4, &bars[k].open, 4);
        std::memcpy(b + 8, &bars[k].high, 4);
        std::memcpy(b + 12, &bars[k].low, 4);
        std::memcpy(b + 16, &bars[k].close, 4);
        std::memcpy(b + 20, &bars[k].volume, 4);
    }
    std::memset(bytes_, 0xCD, 12);  // never read
    SetStockCode("600000");
    SetBarCount(static_cast<int32_t>(bars.size()));
    PutPointer(24, bar_bytes_.data());
    for (int p = 0; p < 4; ++p) SetParam(p + 1, std::vector<float>(bars.size(), 0.0f));
    result_.assign(bars.size(), -777.0f);
    PutPointer(52, result_.data());
    SetPeriod(period);
    std::memset(bytes_ + 57, 0xCD, 7);  // nothing past offset 56 is read
}

void RawRecord::SetStockCode(const char* code) {
    code_ = code;
    PutPointer(12, code_.c_str());
}

void RawRecord::SetParam(int index, const std::vector<float>& values) {
    params_[index - 1] = values;
    // Indexes 1 to 4 map to offsets 36, 40, 44 and 48. The address is stored again because the
    // assignment may have moved the vector's storage.
    PutPointer(36 + 4 * static_cast<size_t>(index - 1), params_[index - 1].data());
}

void RawRecord::SetParamNull(int index) { PutPointer(36 + 4 * static_cast<size_t>(index - 1), nullptr); }

void RawRecord::ResetResult(float sentinel) {
    for (float& v : result_) v = sentinel;
}

void RawRecord::PutPointer(size_t offset, const void* pointer) {
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
    Put(offset, value);
}

int32_t RawRecord::Call(const char* export_name) {
    ExportPointer function = ByName(export_name);
    // ByName has already failed the test without stopping it; INT32_MIN differs from the statuses
    // the tests expect.
    if (function == nullptr) return INT32_MIN;
    return function(bytes_);
}

}  // namespace wintest
