#!/usr/bin/env python3
"""Whole-market replay and study: `tarvel replay` and `tarvel study` over a
folder of generated daily bars files (made by make_market.py when missing),
and the same through tarvel.replay and tarvel.study on a Dask LocalCluster
of as many workers as the tool has jobs. Prints the fastest of a few runs of
each, and each time scaled to a market of 4000 securities (linear in the
securities: each one is replayed on its own; the bars are not scaled, so
give the bars of the figure you want, 5000 for the goals).

    PYTHONPATH=build/native/python /usr/bin/python3 bench/replay_market.py /tmp/tarvel-replay 60 5000 --jobs 6

Runs: the chain kxian,bi,duan,zg,zd replayed (zg one section from bar 0, as
the tool gives it); the screen activenum (3, 5, 30) replayed; the study of
that screen's passes; the study of buy2_2's signal bars (kxian,bi,buy2_2,
buy2_2's parameter 1 the closes), horizons 1, 5, 10, 20; all in +08:00.
Goals at 4000 x 5000: the chain and the screen replayed in under a minute
with the tool, the studies in under two minutes each, Dask within 2x of the
tool. --no-dask times the tool alone (no pandas or Dask needed).
TARVEL_TOOL names another build's tool.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from bench_timing import fastest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.environ.get("TARVEL_TOOL") or os.path.join(HERE, "..", "build", "native", "bin", "tarvel")
MARKET = 4000

SCREEN = dict(param1=3, param2=5, param3=30)
SCREEN_ARGS = ["--param1", "3", "--param2", "5", "--param3", "30"]
# (what, tool arguments, the Python call's function name, its arguments and keywords, goal seconds at 4000 securities)
RUNS = [
    ("replay kxian,bi,duan,zg,zd", ["replay", "kxian,bi,duan,zg,zd"], "replay", ("kxian,bi,duan,zg,zd",),
     dict(param1={"zg": "section:1"}), 60),
    ("replay activenum", ["replay", "activenum", *SCREEN_ARGS], "replay", ("activenum",), SCREEN, 60),
    ("study activenum", ["study", "activenum", *SCREEN_ARGS, "--horizons", "1,5,10,20"], "study", ("activenum",),
     dict(SCREEN, horizons=(1, 5, 10, 20)), 120),
    ("study buy2_2", ["study", "kxian,bi,buy2_2", "--param1", "buy2_2=close", "--event", "buy2_2", "--horizons",
                      "1,5,10,20"], "study", ("kxian,bi,buy2_2",),
     dict(param1={"buy2_2": "close"}, event="buy2_2", horizons=(1, 5, 10, 20)), 120),
]


def ensure_market(folder, securities, bars):
    found = [f for f in os.listdir(folder) if f.endswith(".csv")] if os.path.isdir(folder) else []
    if len(found) == securities:
        with open(os.path.join(folder, sorted(found)[0])) as f:
            if sum(1 for _ in f) - 1 == bars:
                return
    print(f"writing {securities} securities of {bars} bars into {folder}", file=sys.stderr)
    for name in found:
        os.remove(os.path.join(folder, name))
    subprocess.run([sys.executable, os.path.join(HERE, "make_market.py"), "--out", folder, "--securities",
                    str(securities), "--bars", str(bars)], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("securities", type=int)
    parser.add_argument("bars", type=int)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)),
                        help="the tool's jobs and the cluster's workers (default: every core)")
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--no-dask", action="store_true", help="time the tool alone")
    args = parser.parse_args()
    ensure_market(args.folder, args.securities, args.bars)
    scale = MARKET / args.securities
    print(f"{args.securities} securities of {args.bars} bars, {args.jobs} jobs; load {os.getloadavg()[0]:.1f}; "
          f"'at {MARKET}': times {scale:.1f}")
    print(f"{'run':<28} {'tool s':>8} {'at 4000':>8} {'goal':>5} {'dask s':>8} {'at 4000':>8} {'dask/tool':>9}")
    client = cluster = None
    if not args.no_dask:
        import tarvel
        from distributed import Client, LocalCluster

        cluster = LocalCluster(n_workers=args.jobs, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    scratch = tempfile.TemporaryDirectory()
    try:
        for what, tool_args, function, call_args, keywords, goal in RUNS:
            command = [TOOL, *tool_args, "--bars", args.folder, "--tz", "+08:00", "--jobs", str(args.jobs),
                       "--no-progress", "-o", os.devnull]
            if tool_args[0] == "study":  # the tool writes the two tables to two places
                command[-1] = os.path.join(scratch.name, "occurrences.csv")
                command += ["--aggregates", os.path.join(scratch.name, "aggregates.csv")]
            tool_s = fastest(lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL), args.repeats)
            line = f"{what:<28} {tool_s:>8.2f} {tool_s * scale:>8.1f} {goal:>5}"
            if client is not None:
                call = getattr(tarvel, function)

                def dask():
                    call(args.folder, *call_args, client=client, tz="+08:00", **keywords)

                dask_s = fastest(dask, args.repeats)
                line += f" {dask_s:>8.2f} {dask_s * scale:>8.1f} {dask_s / tool_s:>9.2f}"
            print(line, flush=True)
    finally:
        scratch.cleanup()
        if client is not None:
            client.close()
            cluster.close()


if __name__ == "__main__":
    main()
