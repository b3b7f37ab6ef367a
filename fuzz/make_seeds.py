#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/ (seed-*.bin).

Each seed spells out, in the byte layout that export_calls_fuzz.cpp reads
front to back, one realistic or nasty situation: the documented calling
orders on daily and one-minute series, the engines' limits, special float
values, null fields, and stages called out of order. Regression inputs of
past findings sit beside them as regression-*.bin and are not written here.
"""
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Indexes into the target's tables.
SPECIAL_COUNTS = [-2**31, -40001, -2, -1, 0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 15, 16,
                  20, 34, 35, 54, 55, 59, 60, 61, 80, 81, 150, 165, 500, 719, 720, 721, 1025, 1026, 1027,
                  1500, 1999, 2000, 2001, 2002, 4999, 5000, 5001, 5002, 40000, 40001, 40002]
PERIODS = [3, 8, 9, 0, 1, 2, 4, 5, 6, 7, 10, 11, 12, 13, 14, 255]
CHAINS = ["kxian,bi", "kxian,bi,duan", "kxian,bi,duan2", "kxian,bi,zg,zd", "kxian,bi,duan,zg,zd",
          "kxian,bi,duan2,zg,zd", "kxian,bi,tongji,buy2_2", "kxian,bi,duan,buy2_2,tongji",
          "kxian,bi,duan,macds,macdsnum", "kxian,bi,duan2,macds,macdsnum", "kxian,bi,duan,duan,zg,zd",
          "fenxing,kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum,fenxing", "newkxian,newbi",
          "newkxian,newbi,newbi", "tickstrong1,tickstrong2,tickstrongnew", "activenum,strongbuy3",
          "VeryActive,CommonActive", "ddx,ddy,ddz,ddetime"]


def _exports_in_ordinal_order():
    """The export names of the library's export table, in ordinal order."""
    rows = os.path.join(HERE, "..", "src", "host", "export_rows.inc")
    with open(rows, encoding="utf-8") as f:
        return re.findall(r"^TARVEL_EXPORT\((\w+),", f.read(), re.M)


EXPORTS = _exports_in_ordinal_order()
assert "kxian" in EXPORTS, "no export rows found"
CODES = ["600000", "SH600000", "000001", "", "../../../../etc/passwd", "..\\..\\..\\windows\\win.ini",
         "/tmp/tarvel-fuzz", "C:\\boot", "a/b", "con", "nul:"]


def u8(v): return struct.pack("<B", v & 0xFF)
def u16(v): return struct.pack("<H", v & 0xFFFF)
def u32(v): return struct.pack("<I", v & 0xFFFFFFFF)


def count(n):
    if n in SPECIAL_COUNTS:
        return u8(200) + u8(SPECIAL_COUNTS.index(n))
    assert 0 <= n < 128
    return u8(0) + u16(n)


def period(code):
    return u8(PERIODS.index(code)) if code in PERIODS else u8(255) + u8(code)


# Price modes: 0 walk, 1 palette, 2 flat, 3 raw bits; +0x10 allows high < low.
# Time modes: 0 one-minute trading day, 1 daily, 2 weekly, 3 random, 4 near INT_MIN, 5 near INT_MAX.
def bars(seed, mode=0, special_rate=0, cents=1500, time_mode=1, days=0):
    return u32(seed) + u8(mode) + u8(special_rate) + u16(cents - 1000) + u8(time_mode) + u32(seed * 7 + 1) + u16(days)


# Parameter kinds: 0 null, 1 constant, 2 signal, 3 small signed, 4 index walk, 5 raw bits,
# 6 specials, 7 line along the closes, 8 small integers. Constant: U16 % 1600, or a special.
def param(kind, constant=0, special=None, seed=1):
    if special is not None:
        return u8(kind | 0x80) + u32(seed) + u8(special)
    return u8(kind) + u32(seed) + u16(constant)


def code(text=None, raw=None, long_kind=None):
    if text is not None:
        return u8(1) + u8(CODES.index(text))
    if long_kind == 300:
        return u8(4)
    if raw is not None:
        return u8(6) + u8(len(raw)) + bytes(raw)
    return u8(0) + u8(0)  # null


def record(n, per, flags=0x02, p=None, c=None, b=None, result_seed=1):
    p = p or [param(2), param(1, 3), param(1, 2), param(1, 10)]
    result_byte = u8(0) if flags & 0x80 else b""  # 0: the result pointer is null
    return count(n) + period(per) + u8(flags) + result_byte + (b or bars(n + 11)) + b"".join(p) + (c or code("600000")) + u32(result_seed)


# The data file: random bytes, or (first_day given) one record a day from
# that day on (shape bits: 1 two records on a day, 2 a second off, 4 special
# figures). published: a length byte for a folder someone else published.
# create_fails, map_fails: the data-folder object cannot be created, mapped.
def world(bias=-480, file=False, size=160, first_day=None, shape=0, published=None, create_fails=False,
          map_fails=False):
    flags = ((1 if file else 0) | (2 if first_day is not None else 0) | (4 if published is not None else 0)
             | (8 if create_fails else 0) | (16 if map_fails else 0))
    return (u32(100000) + u16(0) + u16(bias + 840) + u8(flags) + (u16(size) if file else b"") + u32(5)
            + (u16(first_day) + u8(shape) if first_day is not None else b"")
            + (u8(published) if published is not None else b""))


def call(name): return u8(0) + u8(EXPORTS.index(name))
def chain(text): return u8(4) + u8(CHAINS.index(text))
def new_record(rec): return u8(6) + rec
def shorten(n): return u8(7) + u8(7) + u16(n)
def null_record_call(name): return u8(8) + u8(EXPORTS.index(name))
def wait(ms): return u8(9) + u8(200) + u16(ms - 10000)


def steps(*items):
    return u8(len(items) - 1) + b"".join(items)


def seeds():
    daily = record(150, 8, b=bars(3, time_mode=1))
    minute_params = [param(4), param(1, 1000), param(1, 1100), param(1, 1330)]
    yield "daily-structure-chains", world() + daily + steps(
        chain("fenxing,kxian,bi,duan,zg,zd,tongji,buy2_2,macds,macdsnum,fenxing"),
        chain("kxian,bi,duan2,macds,macdsnum"), chain("kxian,bi,duan,duan,zg,zd"),
        chain("newkxian,newbi"), chain("activenum,strongbuy3"), chain("ddx,ddy,ddz,ddetime"))
    yield "minute-screens", world() + record(2000, 3, p=minute_params, b=bars(4, time_mode=0)) + steps(
        chain("tickstrong1,tickstrong2,tickstrongnew"), chain("VeryActive,CommonActive"), wait(20000),
        call("tickstrong2"))
    yield "minute-activity-1026", world() + record(1026, 3, p=[param(4)] * 4, b=bars(5, time_mode=0)) + steps(
        chain("VeryActive,CommonActive"), chain("kxian,bi,duan"))
    yield "structure-capacity", world() + record(40001, 8, b=bars(6)) + steps(
        chain("kxian,bi,duan,zg,zd"), chain("newkxian,newbi"))
    yield "structure-capacity-plus-one", world() + record(40002, 3, b=bars(7, mode=2)) + steps(
        chain("kxian,bi,duan,macds,macdsnum"), call("fenxing"), call("newbi"))
    yield "smooth-limit", world() + record(5001, 13, b=bars(8)) + steps(
        chain("newkxian,newbi"), wait(20000), new_record(record(5000, 255, b=bars(9))), chain("newkxian,newbi,newbi"))
    yield "extreme-values-everywhere", world() + record(
        120, 8, p=[param(6, seed=2), param(6, seed=3), param(6, seed=4), param(6, seed=5)],
        b=bars(10, special_rate=255)) + steps(*(chain(c) for c in CHAINS))
    yield "raw-bits", world(bias=0) + record(
        100, 9, p=[param(5, seed=6), param(5, seed=7), param(5, seed=8), param(5, seed=9)],
        b=bars(11, mode=0x13, time_mode=3)) + steps(*(call(e) for e in EXPORTS))
    yield "null-fields-and-negative-counts", world() + record(-1, 8, flags=0xF2) + steps(
        *(call(e) for e in EXPORTS[:11]), new_record(record(0, 3, flags=0x72, c=code())),
        *(call(e) for e in EXPORTS[11:21]), null_record_call("kxian"), null_record_call("ddx"))
    yield "path-like-codes", world(file=True) + record(40, 8, c=code("../../../../etc/passwd")) + steps(
        chain("ddx,ddy,ddz,ddetime"), u8(7) + u8(4) + u8(1) + u8(CODES.index("..\\..\\..\\windows\\win.ini")),
        chain("ddx,ddy,ddz,ddetime"), u8(7) + u8(4) + u8(4), chain("ddx,ddy,ddz,ddetime"),
        u8(7) + u8(4) + u8(0) + u8(0), chain("ddx,ddy,ddz,ddetime"))
    yield "out-of-order", world() + record(100, 8, b=bars(12)) + steps(
        call("bi"), call("zd"), call("macdsnum"), call("newbi"), call("duan2"), call("macds"),
        chain("kxian,bi"), shorten(40), call("bi"), call("duan"), call("zg"), call("zd"), call("buy2_2"),
        call("tongji"), call("macds"), call("macdsnum"), call("fenxing"), call("bi"))
    yield "intraday-limits", world() + record(2001, 3, p=minute_params, b=bars(13, time_mode=0)) + steps(
        call("tickstrong1"), wait(10000), new_record(record(5002, 3, p=minute_params, b=bars(14, time_mode=0))),
        call("tickstrong2"), new_record(record(1, 3, p=minute_params)), call("tickstrongnew"),
        new_record(record(2000, 3, flags=0x00, p=minute_params, b=bars(15, time_mode=0))), call("tickstrong1"))
    yield "extreme-times", world(bias=-840) + record(720, 3, b=bars(16, time_mode=4)) + steps(
        chain("tickstrong1,tickstrong2,tickstrongnew"), chain("ddx,ddy,ddz,ddetime"),
        new_record(record(150, 9, b=bars(17, time_mode=5))), chain("ddx,ddy,ddz,ddetime"),
        chain("kxian,bi,duan,zg,zd"))
    # Daily bars from day 101 on, records from day 81 on: ddx meets matches,
    # misses and records newer than the newest bar; then weekly sums.
    yield "bigorder-records-on-the-bars-days", world(file=True, size=16 * 200 + 5, first_day=81, shape=3) + record(
        150, 8, b=bars(18, time_mode=1, days=100)) + steps(
        chain("ddx,ddy,ddz,ddetime"), new_record(record(40, 9, b=bars(19, time_mode=2, days=60))),
        chain("ddx,ddy,ddz,ddetime"))
    # A folder published by someone else with the largest length byte.
    yield "bigorder-published-length-255", world(file=True, first_day=0, shape=4, published=255) + record(
        20, 8, b=bars(20, time_mode=1, days=0)) + steps(chain("ddx,ddy,ddz,ddetime"))
    # No object can be made; then one exists that cannot be mapped. Every
    # call warns (throttled) and finds no file.
    yield "bigorder-no-data-folder", world(file=True, create_fails=True) + record(20, 8) + steps(
        chain("ddx,ddy,ddz,ddetime"), wait(10000), chain("ddx,ddy,ddz,ddetime"))
    yield "bigorder-object-not-mappable", world(file=True, published=10, map_fails=True) + record(20, 9) + steps(
        chain("ddx,ddy,ddz,ddetime"), wait(10000), call("ddetime"))
    # Three whole days of flat one-minute prices and a flat index: both swings
    # of tickstrong2 are clean, so its rule is reached; then the other two.
    flat_minute = [param(1, 1000), param(1, 1000), param(1, 1100), param(1, 1330)]
    yield "minute-screens-flat", world() + record(720, 3, p=flat_minute, b=bars(21, mode=2, time_mode=0)) + steps(
        call("tickstrong2"), call("tickstrong1"), call("tickstrongnew"))
    yield "daily-screens-bad-parameters", world() + record(
        60, 8, p=[param(1, special=5), param(1, special=15), param(1, special=0), param(1, special=3)]) + steps(
        chain("activenum,strongbuy3"), new_record(record(
            61, 8, p=[param(1, 0), param(1, 0), param(1, 1), param(0)])), chain("activenum,strongbuy3"))


def main():
    out = os.path.join(HERE, "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, "seed-%s.bin" % name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
