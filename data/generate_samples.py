#!/usr/bin/env python3
"""Writes the bundled sample data: synthetic, seeded, the same bytes on
every run, so that the demo and every example run without a download.

    python3 data/generate_samples.py           # rewrites the files under data/
    python3 data/generate_samples.py --check   # exit 1 if a file differs

What it writes (times are exchange time, UTC+8):
    daily/SMP001.csv .. SMP004.csv   six years of daily bars of four securities
    index-daily.csv                  the market index they move with
    weekly/SMP001.csv .. SMP004.csv  the same bars by week (dated the week's last day)
    minute/SMP001.csv .. SMP003.csv  five days of one-minute bars (240 a day)
    index-minute.csv                 the index over the same minutes
    bigorder/SMP001.dat .. SMP004.dat
        big-order figures per trading day: headerless 16-byte records,
        little-endian int32 time (seconds since 1970 in local clock time,
        the day's 00:00) and three float32 figures ddx, ddy, ddz

The prices follow a market factor and a stock factor each, with trends that
switch now and then, volatility that clusters (GARCH), opening gaps, a daily
price limit of 10 % and prices on a 0.01 tick.
"""
import datetime
import io
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST_DAY = datetime.date(2019, 1, 2)
LAST_DAY = datetime.date(2024, 12, 31)
SECURITIES = [  # code, seed, first price, beta, own volatility, drift
    ("SMP001", 11, 12.40, 1.1, 0.016, 0.0002),
    ("SMP002", 22, 38.00, 0.8, 0.013, 0.0001),
    ("SMP003", 33, 6.85, 1.4, 0.022, 0.0000),
    ("SMP004", 44, 104.50, 0.6, 0.011, 0.0003),
]


def trading_days():
    """Weekdays, less New Year, a spring-festival week, 1-3 May and 1-7 October."""
    days = []
    d = FIRST_DAY
    while d <= LAST_DAY:
        spring = datetime.date(d.year, 2, 4) + datetime.timedelta(days=(d.year * 11) % 19)
        closed = (
            d.weekday() >= 5
            or (d.month == 1 and d.day == 1)
            or spring <= d < spring + datetime.timedelta(days=7)
            or (d.month == 5 and d.day <= 3)
            or (d.month == 10 and d.day <= 7)
        )
        if not closed:
            days.append(d)
        d += datetime.timedelta(days=1)
    return days


def tick(x):
    return round(x + 1e-9, 2)


class Garch:
    """Volatility that clusters: variance = w + a * r^2 + b * variance."""

    def __init__(self, level):
        self.level = level
        self.var = level * level

    def step(self, rng):
        r = math.sqrt(self.var) * rng.gauss(0.0, 1.0)
        self.var = 0.06 * self.level ** 2 + 0.10 * r * r + 0.84 * self.var
        return r


def market_returns(days, seed):
    rng = random.Random(seed)
    vol = Garch(0.011)
    trend = 0.0
    out = []
    for _ in days:
        if rng.random() < 0.02:
            trend = rng.choice([-1, 1]) * rng.uniform(0.0005, 0.0025)
        out.append(trend + vol.step(rng))
    return out


def daily_bars(days, market, seed, price, beta, sigma, drift, limit=0.10):
    rng = random.Random(seed)
    vol = Garch(sigma)
    trend = 0.0
    close = price
    rows = []
    for day, m in zip(days, market):
        if rng.random() < 0.035:
            trend = rng.choice([-1, 1]) * rng.uniform(0.0, 0.004)
        r = drift + trend + beta * m + vol.step(rng)
        r = max(-limit, min(limit, r))
        gap = rng.gauss(0.0, 0.25 * sigma)
        open_ = tick(close * math.exp(gap))
        new_close = tick(close * math.exp(r))
        lo_cap, hi_cap = tick(close * (1 - limit)), tick(close * (1 + limit))
        open_ = max(lo_cap, min(hi_cap, open_))
        new_close = max(lo_cap, min(hi_cap, new_close))
        swing = abs(rng.gauss(0.0, 0.55 * sigma))
        high = min(hi_cap, tick(max(open_, new_close) * (1 + swing)))
        low = max(lo_cap, tick(min(open_, new_close) * (1 - abs(rng.gauss(0.0, 0.55 * sigma)))))
        high = max(high, open_, new_close)
        low = min(low, open_, new_close)
        volume = int(2.0e6 * (price / close) ** 0.5 * math.exp(rng.gauss(0.0, 0.35)) * (1 + 25 * abs(r)))
        rows.append((day, open_, high, low, new_close, volume * 100 // 100))
        close = new_close
    return rows


def index_bars(days, market, level):
    rows = []
    close = level
    rng = random.Random(7)
    for day, m in zip(days, market):
        open_ = round(close * math.exp(rng.gauss(0.0, 0.002)), 2)
        new_close = round(close * math.exp(m), 2)
        high = round(max(open_, new_close) * (1 + abs(rng.gauss(0.0, 0.004))), 2)
        low = round(min(open_, new_close) * (1 - abs(rng.gauss(0.0, 0.004))), 2)
        volume = int(2.5e10 * math.exp(rng.gauss(0.0, 0.25)) * (1 + 20 * abs(m)))
        rows.append((day, open_, high, low, new_close, volume))
        close = new_close
    return rows


def weekly(rows):
    weeks = []
    for row in rows:
        key = row[0].isocalendar()[:2]
        if weeks and weeks[-1][0] == key:
            _, (d, o, h, l, c, v) = weeks[-1]
            weeks[-1] = (key, (row[0], o, max(h, row[2]), min(l, row[3]), row[4], v + row[5]))
        else:
            weeks.append((key, row))
    return [w for _, w in weeks]


def minute_clock():
    clock = []
    for start, count in ((9 * 60 + 31, 120), (13 * 60 + 1, 120)):
        for k in range(count):
            t = start + k
            clock.append("%02d:%02d" % (t // 60, t % 60))
    return clock


def minute_series(days, seed, price, beta, sigma, market):
    """Rows of (label, o, h, l, c, v); market is the per-minute index return list."""
    rng = random.Random(seed)
    clock = minute_clock()
    rows = []
    close = price
    i = 0
    for day in days:
        trend = rng.gauss(0.0, 0.00012)
        for k, hhmm in enumerate(clock):
            # U-shaped activity: busy at the open and the close.
            shape = 1.0 + 1.6 * math.exp(-k / 18.0) + 0.9 * math.exp(-(239 - k) / 14.0)
            r = trend + beta * market[i] + sigma * shape * rng.gauss(0.0, 1.0)
            open_ = close
            new_close = round(max(0.01, close * math.exp(r)), 2)
            high = round(max(open_, new_close) * (1 + abs(rng.gauss(0.0, 0.4 * sigma))), 2)
            low = round(min(open_, new_close) * (1 - abs(rng.gauss(0.0, 0.4 * sigma))), 2)
            volume = int(8000 * shape * math.exp(rng.gauss(0.0, 0.5)))
            rows.append(("%s %s" % (day.isoformat(), hhmm), open_, max(high, open_, new_close),
                         min(low, open_, new_close), new_close, volume))
            close = new_close
            i += 1
    return rows


def csv_text(rows):
    out = io.StringIO()
    out.write("date,open,high,low,close,volume\n")
    for d, o, h, l, c, v in rows:
        label = d if isinstance(d, str) else d.isoformat()
        out.write("%s,%.2f,%.2f,%.2f,%.2f,%d\n" % (label, o, h, l, c, v))
    return out.getvalue().encode("ascii")


def bigorder_bytes(rows, seed):
    rng = random.Random(seed)
    out = bytearray()
    previous = rows[0][4]
    for d, o, h, l, c, v in rows:
        r = (c - previous) / previous
        previous = c
        local_midnight = (d - datetime.date(1970, 1, 1)).days * 86400
        ddx = 8.0 * r + rng.gauss(0.0, 0.05)
        ddy = 0.6 * ddx + rng.gauss(0.0, 0.03)
        ddz = 40.0 * abs(r) + rng.gauss(0.0, 0.2)
        out += struct.pack("<ifff", local_midnight, round(ddx, 3), round(ddy, 3), round(ddz, 3))
    return bytes(out)


def build():
    files = {}
    days = trading_days()
    market = market_returns(days, 5)
    files["index-daily.csv"] = csv_text(index_bars(days, market, 3050.0))
    for code, seed, price, beta, sigma, drift in SECURITIES:
        rows = daily_bars(days, market, seed, price, beta, sigma, drift)
        files["daily/%s.csv" % code] = csv_text(rows)
        files["weekly/%s.csv" % code] = csv_text(weekly(rows))
        files["bigorder/%s.dat" % code] = bigorder_bytes(rows, seed + 1)

    minute_days = days[-5:]
    rng = random.Random(99)
    index_returns = [0.00035 * rng.gauss(0.0, 1.0) for _ in range(240 * len(minute_days))]
    index_rows = []
    level = 3400.0
    for k, (label_day, hhmm) in enumerate((d, t) for d in minute_days for t in minute_clock()):
        o = level
        level = level * math.exp(index_returns[k])
        h = max(o, level) * (1 + abs(rng.gauss(0.0, 0.00015)))
        l = min(o, level) * (1 - abs(rng.gauss(0.0, 0.00015)))
        index_rows.append(("%s %s" % (label_day.isoformat(), hhmm), o, h, l, level, int(1.2e8 * math.exp(rng.gauss(0, 0.4)))))
    files["index-minute.csv"] = csv_text(index_rows)
    for code, seed, price, beta, sigma, drift in SECURITIES[:3]:
        daily_close = float(files["daily/%s.csv" % code].decode().splitlines()[-6].split(",")[4])
        files["minute/%s.csv" % code] = csv_text(
            minute_series(minute_days, seed + 100, daily_close, beta, sigma / 12.0, index_returns))
    return files


def main():
    check = "--check" in sys.argv[1:]
    different = []
    for name, content in sorted(build().items()):
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == content
            except OSError:
                same = False
            if not same:
                different.append(name)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    if different:
        print("differ from the generator: " + ", ".join(different), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
