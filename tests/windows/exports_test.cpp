#include <gtest/gtest.h>

#include "windows/dll_host.h"

namespace wintest {
namespace {

struct Export {
    const char* name;
    int ordinal;
};

const Export kExports[] = {
    {"CommonActive", 1}, {"VeryActive", 2}, {"ddetime", 3},   {"ddz", 4},
    {"ddy", 5},          {"ddx", 6},        {"newbi", 7},     {"newkxian", 8},
    {"buy2_2", 9},       {"tickstrongnew", 10}, {"strongbuy3", 11}, {"tickstrong2", 12},
    {"tickstrong1", 13}, {"activenum", 14}, {"zd", 15},       {"zg", 16},
    {"tongji", 17},      {"macdsnum", 18},  {"macds", 19},    {"fenxing", 20},
    {"duan2", 21},       {"duan", 22},      {"bi", 23},       {"kxian", 24},
};

TEST(DllExports, EachNameAndItsOrdinalGiveTheSameAddress) {
    ASSERT_NE(Library(), nullptr);
    for (const Export& e : kExports) {
        ExportPointer by_name = ByName(e.name);
        EXPECT_NE(by_name, nullptr) << e.name;
        EXPECT_EQ(by_name, ByOrdinal(e.ordinal)) << e.name;
    }
}

TEST(DllExports, DecoratedAndMiscasedNamesAreAbsent) {
    ASSERT_NE(Library(), nullptr);
    EXPECT_EQ(GetProcAddress(Library(), "_kxian@4"), nullptr);
    EXPECT_EQ(GetProcAddress(Library(), "kxian@4"), nullptr);
    EXPECT_EQ(GetProcAddress(Library(), "Kxian"), nullptr);
    EXPECT_EQ(GetProcAddress(Library(), "veryactive"), nullptr);
}

// The export pops its own 4-byte argument (stdcall): calling it through a
// pointer typed stdcall leaves the stack pointer where it was.
TEST(DllExports, StdcallPopsTheArgument) {
    RawRecord record({{0, 1, 2, 1, 2, 1}}, 8);
    ExportPointer function = ByName("kxian");
    ASSERT_NE(function, nullptr);
    uint32_t before = 0, after = 0;
    __asm__ volatile("movl %%esp, %0" : "=r"(before));
    function(&record);
    __asm__ volatile("movl %%esp, %0" : "=r"(after));
    EXPECT_EQ(before, after);
}

// The host may run the x87 unit at 53 bits; the export works at 64 bits
// inside and gives the host's control word back.
TEST(DllExports, RestoresTheHostsFpuControlWord) {
    uint16_t host_word = 0x027F, seen = 0;  // 53-bit precision, all exceptions masked
    __asm__ volatile("fldcw %0" : : "m"(host_word));
    RawRecord record({{0, 1, 2, 1, 2, 1}}, 8);
    record.Call("kxian");
    __asm__ volatile("fnstcw %0" : "=m"(seen));
    EXPECT_EQ(seen, host_word);
    uint16_t standard = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(standard));
}

// A host that unmasks the x87 and SSE exceptions (as Delphi hosts do) must
// not be trapped by an infinity or a NaN inside the library, and gets its
// control words back with no flag of the library's left pending.
TEST(DllExports, UnmaskedHostExceptionsNeverTrap) {
    // Zero prices make the separation ratios of kxian divide by zero.
    std::vector<Bar> bars;
    for (int k = 0; k < 40; ++k) {
        const float level = (k / 5) % 2 ? 0.0f : 1.0f;
        bars.push_back({k * 86400, level, level + (k % 5) * 0.25f, 0.0f, level, 1.0f});
    }
    RawRecord record(bars, 8);
    uint16_t host_word = 0x1372, seen_word = 0, seen_status = 0;  // Delphi's default (bit 6 reads as 1)
    unsigned int host_mxcsr = 0x1900, seen_mxcsr = 0;               // zero-divide, invalid, overflow unmasked
    unsigned int saved_mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(saved_mxcsr));
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(host_word));
    __asm__ volatile("ldmxcsr %0" : : "m"(host_mxcsr));
    const int32_t status = record.Call("kxian");
    __asm__ volatile("stmxcsr %0" : "=m"(seen_mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(seen_word));
    __asm__ volatile("fnstsw %0" : "=m"(seen_status));
    uint16_t standard = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(standard));
    __asm__ volatile("ldmxcsr %0" : : "m"(saved_mxcsr));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(seen_word, host_word);
    EXPECT_EQ(seen_mxcsr, host_mxcsr);
    EXPECT_EQ(seen_status & 0x3F, 0) << "no x87 exception flag left for the host";
}

}  // namespace
}  // namespace wintest
