/* tarvel: indicator functions for a stock-charting host.
 *
 * The host fills a HostCallRecord with one security's bars, up to four
 * parameter arrays and a result buffer of BarCount floats, and calls an
 * export with the record's address. Each export writes its values into
 * Result and returns a status: -1 means the call was refused, 0 and 1 are
 * fixed per export and carry no further meaning.
 *
 * On 32-bit Windows the exports are stdcall and the record has the exact
 * byte layout the charting host uses. Other builds keep the same fields in
 * the same order with the platform's natural alignment.
 */
#ifndef TARVEL_TARVEL_H
#define TARVEL_TARVEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* The DLL's export table (names and ordinals) comes from its .def file. */
#  define TARVEL_CALL __stdcall
#  define TARVEL_API
#else
#  define TARVEL_CALL
#  if defined(TARVEL_BUILDING_LIBRARY)
#    define TARVEL_API __attribute__((visibility("default")))
#  else
#    define TARVEL_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One bar of the host's series, 32 bytes. Time is seconds since
 * 1970-01-01 00:00 UTC. */
typedef struct HostBar {
    int32_t Time;
    float Open;
    float High;
    float Low;
    float Close;
    float Volume;
    uint8_t Reserved[8];
} HostBar;

/* The record the host passes to every export. Fields marked Reserved are
 * never read. Bars, Result and every parameter series hold BarCount
 * elements; index 0 is the oldest bar. */
typedef struct HostCallRecord {
    uint8_t Reserved0[12];
    const char* StockCode;   /* zero-terminated, code page 936 */
    uint32_t SeriesFlag;     /* newbi: zero or non-zero */
    int32_t BarCount;
    const HostBar* Bars;
    uint8_t Reserved1[4];
    int32_t Param1Start;     /* negative: Param1 carries no data */
    const float* Param1;
    const float* Param2;
    const float* Param3;
    const float* Param4;     /* may be null */
    float* Result;
    uint8_t PeriodCode;
} HostCallRecord;

/* Period codes with a fixed meaning. Every other value 0..255 is accepted;
 * the structure engine gives codes 4..7 and 10..13 their own thresholds,
 * without naming a bar length for them. */
enum {
    TARVEL_PERIOD_1MIN = 3,
    TARVEL_PERIOD_DAILY = 8,
    TARVEL_PERIOD_WEEKLY = 9
};

/* The status of a call that an export with a refusal status refuses:
 * nothing was written. */
enum { TARVEL_REFUSED = -1 };

#if defined(_WIN32) && !defined(_WIN64)
/* The charting host relies on these offsets byte for byte. */
#  ifdef __cplusplus
#    define TARVEL_STATIC_ASSERT static_assert
#  else
#    define TARVEL_STATIC_ASSERT _Static_assert
#  endif
TARVEL_STATIC_ASSERT(sizeof(HostBar) == 32, "HostBar is 32 bytes");
TARVEL_STATIC_ASSERT(offsetof(HostBar, Time) == 0, "HostBar.Time");
TARVEL_STATIC_ASSERT(offsetof(HostBar, Open) == 4, "HostBar.Open");
TARVEL_STATIC_ASSERT(offsetof(HostBar, High) == 8, "HostBar.High");
TARVEL_STATIC_ASSERT(offsetof(HostBar, Low) == 12, "HostBar.Low");
TARVEL_STATIC_ASSERT(offsetof(HostBar, Close) == 16, "HostBar.Close");
TARVEL_STATIC_ASSERT(offsetof(HostBar, Volume) == 20, "HostBar.Volume");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, StockCode) == 12, "StockCode");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, SeriesFlag) == 16, "SeriesFlag");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, BarCount) == 20, "BarCount");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, Bars) == 24, "Bars");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, Param1Start) == 32, "Param1Start");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, Param1) == 36, "Param1");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, Param2) == 40, "Param2");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, Param3) == 44, "Param3");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, Param4) == 48, "Param4");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, Result) == 52, "Result");
TARVEL_STATIC_ASSERT(offsetof(HostCallRecord, PeriodCode) == 56, "PeriodCode");
#  undef TARVEL_STATIC_ASSERT
#endif

/* The 24 exports, by ordinal. */
TARVEL_API int32_t TARVEL_CALL CommonActive(const HostCallRecord* record); /*  1 */
TARVEL_API int32_t TARVEL_CALL VeryActive(const HostCallRecord* record);   /*  2 */
TARVEL_API int32_t TARVEL_CALL ddetime(const HostCallRecord* record);      /*  3 */
TARVEL_API int32_t TARVEL_CALL ddz(const HostCallRecord* record);          /*  4 */
TARVEL_API int32_t TARVEL_CALL ddy(const HostCallRecord* record);          /*  5 */
TARVEL_API int32_t TARVEL_CALL ddx(const HostCallRecord* record);          /*  6 */
TARVEL_API int32_t TARVEL_CALL newbi(const HostCallRecord* record);        /*  7 */
TARVEL_API int32_t TARVEL_CALL newkxian(const HostCallRecord* record);     /*  8 */
TARVEL_API int32_t TARVEL_CALL buy2_2(const HostCallRecord* record);       /*  9 */
TARVEL_API int32_t TARVEL_CALL tickstrongnew(const HostCallRecord* record);/* 10 */
TARVEL_API int32_t TARVEL_CALL strongbuy3(const HostCallRecord* record);   /* 11 */
TARVEL_API int32_t TARVEL_CALL tickstrong2(const HostCallRecord* record);  /* 12 */
TARVEL_API int32_t TARVEL_CALL tickstrong1(const HostCallRecord* record);  /* 13 */
TARVEL_API int32_t TARVEL_CALL activenum(const HostCallRecord* record);    /* 14 */
TARVEL_API int32_t TARVEL_CALL zd(const HostCallRecord* record);           /* 15 */
TARVEL_API int32_t TARVEL_CALL zg(const HostCallRecord* record);           /* 16 */
TARVEL_API int32_t TARVEL_CALL tongji(const HostCallRecord* record);       /* 17 */
TARVEL_API int32_t TARVEL_CALL macdsnum(const HostCallRecord* record);     /* 18 */
TARVEL_API int32_t TARVEL_CALL macds(const HostCallRecord* record);        /* 19 */
TARVEL_API int32_t TARVEL_CALL fenxing(const HostCallRecord* record);      /* 20 */
TARVEL_API int32_t TARVEL_CALL duan2(const HostCallRecord* record);        /* 21 */
TARVEL_API int32_t TARVEL_CALL duan(const HostCallRecord* record);         /* 22 */
TARVEL_API int32_t TARVEL_CALL bi(const HostCallRecord* record);           /* 23 */
TARVEL_API int32_t TARVEL_CALL kxian(const HostCallRecord* record);        /* 24 */

#if !defined(_WIN32)
/* Native builds only: where warnings go. The library calls the handler with
 * the caption and text as code page 936 bytes and the message-box style
 * word (48 warning icon, 0 plain). The default handler writes one line to
 * standard error in UTF-8. Passing a null handler restores the default.
 * The ten-second throttle applies before the handler is called. */
typedef void (*TarvelAlertHandler)(const char* caption, const char* text,
                                   uint32_t style, void* user);
TARVEL_API void tarvel_set_alert_handler(TarvelAlertHandler handler, void* user);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TARVEL_TARVEL_H */
