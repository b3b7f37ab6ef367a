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

}  // namespace
}  // namespace wintest
