#!/usr/bin/env python3
"""The chart of several levels in a real browser: Debian's chromium loads
the page `tarvel chart --levels` writes, headless and offline, and the
address moves the pointer, zooms and switches the overlay as a reader
would. Checks that no script error is logged, that there is one pane per
level holding the bars and records `tarvel levels` gives for it, that the
crosshair on one pane is drawn at the same moment on every other pane, that
zooming one pane shows the same span on the others, that the record under
the pointer lights up the finer records nested in it, and that the switch
lays the coarser levels over the finest candles.

    levels_chart_test.py --tool build/native/bin/tarvel --source . [--keep DIR]
"""

import argparse
import bisect
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chart_page_test import BodyData, find_chromium, run_browser  # noqa: E402

# The library paints on animation frames, which a headless browser gives
# only while compositing: without this a crosshair set late is never drawn.
PAINT_FLAG = "--run-all-compositor-stages-before-draw"
# A crosshair line may stand half a pixel either side of its bar's centre.
PIXELS = 1.5

CASES = [
    # The bundled one-minute sample: five days, three levels. Hover the
    # 30-minute stroke (its 5-minute strokes are nested in it); the daily
    # pane has too few bars for a stroke.
    {"name": "minute", "bars": ["minute", "SMP001.csv"], "levels": "5min,30min,daily",
     "crosshairs": [(1, 20), (0, 100), (2, 3)], "hover": (1, "stroke", 0), "zoom": (0, 100, 150)},
    # Six years of daily bars: a monthly stroke and a weekly segment with the
    # records of the next finer level inside.
    {"name": "daily", "bars": ["daily", "SMP001.csv"], "levels": "daily,weekly,monthly",
     "crosshairs": [(2, 66), (1, 300), (0, 1400)], "hover": (2, "stroke", 1), "hover2": (1, "segment", 1),
     "zoom": (1, 200, 260), "last": "0"},
]


def load(page, fragment, where, work, failures):
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    dom = run_browser(find_chromium(), profile, page + fragment, PAINT_FLAG, "--dump-dom")
    if dom.returncode != 0:
        failures.append(f"{where}: chromium failed ({dom.returncode}): {dom.stderr[-2000:]}")
        return None
    logged = [line for line in dom.stderr.splitlines()
              if "Uncaught" in line or ("CONSOLE" in line and ("Error" in line or "error" in line))]
    if logged:
        failures.append(f"{where}: script errors logged: {logged}")
    parser = BodyData()
    parser.feed(dom.stdout)
    data = parser.data or {}
    if data.get("errors"):
        failures.append(f"{where}: script errors on the page: {data['errors']}")
    if "crosshair-lines" not in data:
        failures.append(f"{where}: the page left no measurements (it did not finish)")
        return None
    return data


def moves(records, level_one_only=False):
    return [(m["start_time"], m["start_price"], m["end_time"], m["end_price"]) for m in records
            if not level_one_only or m["level"] == 1]


def check_records(data, levels, where, failures):
    panes = json.loads(data["pane-records"])
    if data.get("panes") != str(len(levels)) or len(panes) != len(levels):
        failures.append(f"{where}: {data.get('panes')} panes, {len(levels)} levels")
        return
    if int(data.get("drawn", "0")) < 1000 * len(levels):
        failures.append(f"{where}: the canvases hold almost nothing ({data.get('drawn')} pixels drawn)")
    for pane, level in zip(panes, levels):
        name = level["timeframe"]
        expected = {"timeframe": name, "bars": len(level["bars"]), "strokes": moves(level["strokes"]),
                    "segments": moves(level["segments"], True),
                    "zones": [(z["first_time"], z["last_time"], z["zg"], z["zd"]) for z in level["zones"]],
                    "fractals": len(level["fractals"])}
        drawn = {"timeframe": pane["timeframe"], "bars": pane["bars"],
                 "strokes": [(m["start_time"], m["start_price"], m["end_time"], m["end_price"]) for m in pane["strokes"]],
                 "segments": [(m["start_time"], m["start_price"], m["end_time"], m["end_price"])
                              for m in pane["segments"]],
                 "zones": [(z["first_time"], z["last_time"], z["zg"], z["zd"]) for z in pane["zones"]],
                 "fractals": pane["fractals"]}
        for key in expected:
            if drawn[key] != expected[key]:
                failures.append(f"{where}: {name} pane {key}: the page has {drawn[key]}, levels gives {expected[key]}")
    heights = json.loads(data.get("pane-heights", "[]"))
    if len(heights) != len(levels) or min(heights, default=0) < 150:
        failures.append(f"{where}: pane heights {heights}")


def holding(level, time):
    """The bar of a level that holds the moment `time` (the file's own time
    text, which sorts as time): the first one closing at or after it."""
    closes = [bar["time"] for bar in level["bars"]]
    return min(bisect.bisect_left(closes, time), len(closes) - 1)


def check_crosshair(page, levels, pane, bar, where, work, failures):
    data = load(page, f"#crosshair={pane}:{bar}", where, work, failures)
    if data is None:
        return
    lines = json.loads(data["crosshair-lines"])
    shown = [line["bar"] for line in lines]
    # Where bars are narrower than a pixel the pointer lands on a neighbour.
    if abs(shown[pane] - bar) > 1:
        failures.append(f"{where}: the pointer at bar {bar} puts the crosshair on bar {shown[pane]}")
        return
    moment = levels[pane]["bars"][shown[pane]]["time"]
    expected = [holding(level, moment) for level in levels]
    if shown != expected:
        failures.append(f"{where}: the crosshair at {moment} marks bars {shown}, the moment is in bars {expected}")
    for level, line in zip(levels, lines):
        if line["drawn"] is None or line["expected"] is None or abs(line["drawn"] - line["expected"]) > PIXELS:
            failures.append(f"{where}: on the {level['timeframe']} pane the crosshair line is drawn at x "
                            f"{line['drawn']}, its bar {line['bar']} stands at {line['expected']}")
    print(f"{where}: {moment} on bars {shown}")


def check_zoom(page, levels, pane, first, last, where, work, failures, minutes):
    data = load(page, f"#zoom={pane}:{first}:{last}", where, work, failures)
    if data is None:
        return
    spans = json.loads(data["spans"])
    text = lambda k: minutes[k]  # noqa: E731  the file's own time of file bar k
    lead = levels[pane]["bars"]
    if spans[pane] is None or (text(spans[pane][0]), text(spans[pane][1])) != (lead[first]["first_time"],
                                                                              lead[last]["time"]):
        failures.append(f"{where}: the zoomed pane shows {spans[pane]}, asked for its bars {first}..{last}")
        return
    for level, span in zip(levels, spans):
        # Every pane shows the bars that hold the moment the lead's first bar
        # opens and the moment its last bar closes.
        a, b = holding(level, lead[first]["first_time"]), holding(level, lead[last]["time"])
        want = (level["bars"][a]["first_time"], level["bars"][b]["time"])
        got = (text(span[0]), text(span[1])) if span else None
        if got != want:
            failures.append(f"{where}: the {level['timeframe']} pane shows {got}, the span is in its bars {want}")
    print(f"{where}: {[(text(s[0]), text(s[1])) for s in spans]}")


def check_hover(page, levels, nesting, hover, where, work, failures):
    pane, kind, index = hover
    data = load(page, f"#hover={pane}:{kind}:{index}", where, work, failures)
    if data is None:
        return
    name = levels[pane]["timeframe"]
    row = next(r for r in nesting if (r["timeframe"], r["kind"], r["index"]) == (name, kind, index))
    expected_strokes = None if row["first_stroke"] is None else [row["first_stroke"], row["last_stroke"]]
    expected_segments = None if row["first_segment"] is None else [row["first_segment"], row["last_segment"]]
    if expected_strokes is None and expected_segments is None:
        failures.append(f"{where}: the case names a record with nothing nested: {row}")
    hovered = json.loads(data.get("hover") or "null")
    nested = json.loads(data.get("nested") or "null")
    if hovered != {"timeframe": name, "kind": kind, "index": index}:
        failures.append(f"{where}: the pointer over {name} {kind} {index} picks {hovered}")
        return
    lit = {"timeframe": nested["timeframe"], "strokes": nested["strokes"], "segments": nested["segments"]}
    want = {"timeframe": row["finer_timeframe"], "strokes": expected_strokes, "segments": expected_segments}
    if lit != want:
        failures.append(f"{where}: lights up {lit}, the nesting table has {want}")
    points = lambda r: 0 if r is None else r[1] - r[0] + 2  # noqa: E731  ends of consecutive records
    if (nested["strokePoints"], nested["segmentPoints"]) != (points(expected_strokes), points(expected_segments)):
        failures.append(f"{where}: the lit lines have {nested['strokePoints']} and {nested['segmentPoints']} points")
    print(f"{where}: {name} {kind} {index} lights up {lit}")


def check_overlay(page, levels, where, work, failures):
    off = load(page, "", where + " (off)", work, failures)
    on = load(page, "#overlay=1", where, work, failures)
    if off is None or on is None:
        return
    if json.loads(off.get("overlay", "null")) != []:
        failures.append(f"{where}: the overlay is drawn before it is switched on: {off.get('overlay')}")
    expected = [{"timeframe": level["timeframe"], "strokes": len(level["strokes"]),
                 "segments": len(level["segments"]), "zones": len(level["zones"])} for level in levels[1:]]
    if json.loads(on.get("overlay", "null")) != expected:
        failures.append(f"{where}: the overlay draws {on.get('overlay')}, the coarser levels have {expected}")
    print(f"{where}: {expected}")


def check(tool, source, work, case, failures):
    bars = os.path.join(source, "data", *case["bars"])
    page = os.path.join(work, case["name"] + ".html")
    common = ["--bars", bars, "--tz", "+08:00"]
    subprocess.run([tool, "chart", *common, "--levels", case["levels"], "-o", page,
                    *(["--last", case["last"]] if "last" in case else [])], check=True)
    result = json.loads(subprocess.run([tool, "levels", *common, "--levels", case["levels"]], check=True,
                                       capture_output=True, text=True).stdout)
    levels, nesting = result["levels"], result["nesting"]
    with open(bars) as f:
        minutes = [line.split(",", 1)[0] for line in f.read().splitlines()[1:]]
    where = case["name"]
    data = load(page, "", where, work, failures)
    if data is None:
        return
    check_records(data, levels, where, failures)
    for pane, bar in case["crosshairs"]:
        check_crosshair(page, levels, pane, bar, f"{where} crosshair {pane}:{bar}", work, failures)
    check_zoom(page, levels, *case["zoom"], f"{where} zoom", work, failures, minutes)
    for key in ("hover", "hover2"):
        if key in case:
            check_hover(page, levels, nesting, case[key], f"{where} {key}", work, failures)
    check_overlay(page, levels, f"{where} overlay", work, failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--keep", help="write the pages here and keep them")
    options = parser.parse_args()
    work = options.keep or tempfile.mkdtemp(prefix="tarvel-levels-browser-")
    os.makedirs(work, exist_ok=True)
    failures = []
    try:
        for case in CASES:
            check(options.tool, options.source, work, case, failures)
    finally:
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
