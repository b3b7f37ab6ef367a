#!/usr/bin/env python3
"""Writes a folder of generated daily bars files, one security per file, for
timing `tarvel screen` over a whole market. Seeded: the same bytes on every
run.

    python3 bench/make_market.py --out /tmp/market --securities 2000 --bars 5000

Each file has the header date,open,high,low,close,volume and one row per
weekday from 1990-01-01 on: a random walk with trends that switch now and
then and pull-backs, prices on a 0.01 tick.
"""
import argparse
import datetime
import os
import random


def weekdays(count):
    day = datetime.date(1990, 1, 1)
    out = []
    while len(out) < count:
        if day.weekday() < 5:
            out.append(day.isoformat())
        day += datetime.timedelta(days=1)
    return out


def security(rng, dates):
    price = rng.uniform(5.0, 80.0)
    trend = 0.0
    rows = []
    for date in dates:
        if rng.random() < 0.03:
            trend = rng.uniform(-0.004, 0.004)
        open_ = price
        close = max(0.5, price * (1.0 + trend + rng.gauss(0.0, 0.018)))
        high = max(open_, close) * (1.0 + abs(rng.gauss(0.0, 0.006)))
        low = min(open_, close) * (1.0 - abs(rng.gauss(0.0, 0.006)))
        volume = int(rng.uniform(2e5, 8e6))
        rows.append("%s,%.2f,%.2f,%.2f,%.2f,%d\n" % (date, open_, high, low, close, volume))
        price = close
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="folder to write (created if missing)")
    parser.add_argument("--securities", type=int, default=2000)
    parser.add_argument("--bars", type=int, default=5000, help="bars per security")
    parser.add_argument("--seed", type=int, default=20261220)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    dates = weekdays(args.bars)
    for s in range(args.securities):
        rng = random.Random(args.seed * 100003 + s)
        with open(os.path.join(args.out, "S%06d.csv" % s), "w") as f:
            f.write("date,open,high,low,close,volume\n")
            f.writelines(security(rng, dates))


if __name__ == "__main__":
    main()
