#!/usr/bin/env python3
"""What bar times cost in Python: kxian on a frame of one-minute bars with
naive and zone-aware times, and VeryActive on the frame tarvel.read_bars
gives for a big generated file against `tarvel run` on the same file.
Prints the fastest of a few runs of each; run by hand, not in the tests.

    PYTHONPATH=build/native/python /usr/bin/python3 bench/python_times.py --bars 4200000

The file (one bar a minute, in +08:00) is written once to --file and kept:
a later run with the same --bars reads it again. TARVEL_TOOL names another
build's tool.
"""
import argparse
import os
import subprocess
import warnings

import numpy as np
import pandas as pd

import tarvel
from bench_timing import fastest

TOOL = os.environ.get("TARVEL_TOOL") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "native",
                                                     "bin", "tarvel")


def minute_frame(n, seed=11):
    """n one-minute bars from 2016-01-04 09:31 (naive clock readings): a
    random walk on a 0.01 tick."""
    rng = np.random.default_rng(seed)
    close = np.maximum(1.0, 20.0 + np.cumsum(rng.normal(0.0, 0.02, n))).round(2)
    open_ = np.concatenate(([close[0]], close[:-1]))
    spread = np.abs(rng.normal(0.0, 0.02, (2, n))).round(2)
    high = np.maximum(open_, close) + spread[0]
    low = np.maximum(0.01, np.minimum(open_, close) - spread[1])
    volume = rng.integers(1_000, 100_000, n).astype(np.float64)
    times = pd.date_range("2016-01-04 09:31", periods=n, freq="min")
    return pd.DataFrame({"time": times, "open": open_, "high": high, "low": low, "close": close, "volume": volume})


def write_file(path, n):
    frame = minute_frame(n)
    frame["time"] = frame["time"].dt.strftime("%Y-%m-%d %H:%M")
    frame.to_csv(path, index=False, float_format="%.2f")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bars", type=int, default=4_200_000, help="bars in the generated file")
    parser.add_argument("--file", default="/tmp/tarvel-python-times.csv")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    print("kxian on 40000 one-minute bars (fastest of %d):" % (args.repeats + 2))
    naive = minute_frame(40_000)
    cases = [("naive, tz local", naive, {}), ("naive, tz +08:00", naive, {"tz": "+08:00"}),
             ("naive, tz Asia/Shanghai", naive, {"tz": "Asia/Shanghai"})]
    for zone in ("Asia/Shanghai", "UTC"):
        aware = naive.copy()
        aware["time"] = aware["time"].dt.tz_localize(zone)
        cases.append((f"aware, {zone}", aware, {}))
    for label, frame, keywords in cases:
        took = fastest(lambda: tarvel.kxian(frame, **keywords), args.repeats + 2)
        print(f"  {label:26s} {took * 1000:8.2f} ms")

    sized = f"{args.file}.{args.bars}"
    if not os.path.exists(sized):
        print(f"writing {args.bars} bars to {sized} ...")
        write_file(sized + ".part", args.bars)
        os.replace(sized + ".part", sized)
    command = [TOOL, "run", "VeryActive", "--bars", sized, "--period", "1min", "--param1", "close", "--tz", "+08:00",
               "-q", "-o", os.devnull]
    tool = fastest(lambda: subprocess.run(command, check=False, stdout=subprocess.DEVNULL), args.repeats)
    frames = []

    def read():
        frames[:] = [tarvel.read_bars(sized, tz="+08:00")]

    def very_active():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tarvel.VeryActive(frames[0], period="1min", param1="close", tz="+08:00", errors="ignore")

    reading = fastest(read, args.repeats)
    calling = fastest(very_active, args.repeats)
    print(f"VeryActive on {args.bars} one-minute bars (fastest of {args.repeats}):")
    print(f"  tarvel run (read, call, write)   {tool:8.2f} s")
    print(f"  tarvel.read_bars                 {reading:8.2f} s")
    print(f"  tarvel.VeryActive on that frame  {calling:8.2f} s")
    print(f"  read and call against the tool   {(reading + calling) / tool:8.2f} x")
    aware = frames[0]
    for zone in ("+08:00", "Asia/Shanghai"):
        frames[:] = [aware.assign(time=aware["time"].dt.tz_localize(None))]
        took = fastest(lambda: tarvel.VeryActive(frames[0], period="1min", param1="close", tz=zone,
                                                 errors="ignore"), args.repeats)
        print(f"  the same with naive times, tz {zone:13s} {took:8.2f} s")


if __name__ == "__main__":
    main()
