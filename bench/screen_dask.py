#!/usr/bin/env python3
"""Whole-market throughput of tarvel.screen on a Dask LocalCluster against
`tarvel screen` with as many jobs, on the same folder of bars files (made by
make_market.py). Prints, per worker count, the fastest of a few runs of each.

    PYTHONPATH=build/native/python /usr/bin/python3 bench/screen_dask.py /tmp/tarvel-market 4 8 15

The chain is that of screen_throughput.sh: kxian,bi,buy2_2 with buy2_2's
parameter 1 the closes, in +08:00. TARVEL_TOOL names another build's tool.
"""
import argparse
import os
import subprocess

import tarvel
from bench_timing import fastest
from distributed import Client, LocalCluster

CHAIN = "kxian,bi,buy2_2"
TOOL = os.environ.get("TARVEL_TOOL") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "native",
                                                     "bin", "tarvel")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("workers", type=int, nargs="+")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    files = sorted(f for f in os.listdir(args.folder) if f.endswith(".csv"))
    with open(os.path.join(args.folder, files[0])) as f:
        bars = sum(1 for _ in f) - 1
    total = len(files) * bars
    print(f"{len(files)} files of {bars} bars")
    print(f"{'workers':>7} {'dask s':>8} {'tool s':>8} {'dask/tool':>9} {'dask bars/s':>12}")
    for workers in args.workers:
        def tool():
            subprocess.run([TOOL, "screen", CHAIN, "--bars", args.folder, "--param1", "buy2_2=close", "--tz",
                            "+08:00", "-j", str(workers), "-q", "-o", os.devnull], check=True)

        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            def dask():
                tarvel.screen(args.folder, CHAIN, client=client, param1={"buy2_2": "close"}, tz="+08:00",
                              progress=False)

            dask()  # the workers import tarvel and read the files once
            dask_s = fastest(dask, args.repeats)
        tool_s = fastest(tool, args.repeats)
        print(f"{workers:>7} {dask_s:>8.2f} {tool_s:>8.2f} {dask_s / tool_s:>9.2f} {total / dask_s:>12.0f}",
              flush=True)


if __name__ == "__main__":
    main()
