#!/usr/bin/env python3
"""Writes the bundled sample series: seeded random walks with trends and
pull-backs, so that every example runs without a download.

    python3 data/generate_samples.py        # rewrites data/*.csv
"""
import datetime
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def daily(path, seed, start_price, days):
    rng = random.Random(seed)
    price = start_price
    trend = 0.0
    day = datetime.date(2021, 1, 4)
    rows = []
    while len(rows) < days:
        if day.weekday() < 5:
            if rng.random() < 0.06:
                trend = rng.uniform(-0.012, 0.012)
            change = trend + rng.gauss(0, 0.015)
            open_ = price * (1 + rng.gauss(0, 0.004))
            close = max(0.5, price * (1 + change))
            high = max(open_, close) * (1 + abs(rng.gauss(0, 0.006)))
            low = min(open_, close) * (1 - abs(rng.gauss(0, 0.006)))
            volume = int(rng.uniform(2e5, 3e6))
            rows.append((day.isoformat(), open_, high, low, close, volume))
            price = close
        day += datetime.timedelta(days=1)
    with open(path, "w", newline="\n") as out:
        out.write("date,open,high,low,close,volume\n")
        for r in rows:
            out.write("%s,%.2f,%.2f,%.2f,%.2f,%d\n" % r)


if __name__ == "__main__":
    daily(os.path.join(HERE, "sample-daily.csv"), 20261220, 12.0, 750)
