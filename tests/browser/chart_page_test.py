#!/usr/bin/env python3
"""The HTML chart in a real browser: Debian's chromium loads the page that
`tarvel chart -o x.html` writes, headless and offline. Checks that no script
error is logged, that the canvases were drawn, that the page holds as many
strokes, segments and zones as `tarvel structure` finds, and that its
screenshot is not blank; and that the index of `tarvel screen --report`
counts what it lists, sorts, and links chart pages that draw, mark the bar
that passed and link back; and that a page written with --replay, moved to
a past day, draws as many strokes as the replay log shows on that day.

    chart_page_test.py --tool build/native/bin/tarvel --source . [--keep DIR]
"""

import argparse
import html.parser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars", "--window-size=1280,860"]
# Time the page's scripts get before the DOM or the screenshot is taken.
VIRTUAL_TIME_MS = "8000"
BROWSER_TIMEOUT_S = 120


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("chart_page_test: chromium is not installed (scripts/ensure-deps installs Debian's chromium)")


def run_browser(chromium, profile, page, *mode):
    flags = CHROMIUM_FLAGS + [f"--user-data-dir={profile}", f"--virtual-time-budget={VIRTUAL_TIME_MS}",
                              "--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # chromium refuses to run as root with its sandbox
    return subprocess.run([chromium, *flags, *mode, "file://" + os.path.abspath(page)], capture_output=True,
                          text=True, timeout=BROWSER_TIMEOUT_S)


class BodyData(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.data = None
        self.layers = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "body" and self.data is None:
            self.data = {k[5:]: v for k, v in attrs.items() if k.startswith("data-")}
        if tag == "label" and "data-layer" in attrs:
            self.layers.append(attrs["data-layer"])


def png_pixels(path):
    """(width, height, rows of RGB(A) bytes) of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(blob):
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        chunk = blob[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, color, _, _, interlace = header
    assert depth == 8 and color in (2, 6) and interlace == 0, f"unexpected PNG format {header}"
    channels = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if filter_type == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filter_type == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filter_type == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filter_type == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def screenshot_colours(path):
    width, height, channels, rows = png_pixels(path)
    colours = set()
    for row in rows[::4]:
        for x in range(0, width * channels, channels * 4):
            colours.add(row[x:x + 3])
    return width, height, colours


def load_page(page, where, work, failures, fragment=""):
    """The page's body data and legend entries after its scripts ran; None
    when the browser failed. Script errors and blank canvases are failures."""
    # On a loaded machine the page's last frame can come after the DOM is
    # taken (its drawn count is then missing, not low): one more load, with
    # a fresh profile, before that counts as a failure.
    for attempt in range(2):
        profile = tempfile.mkdtemp(prefix="profile-", dir=work)
        dom = run_browser(find_chromium(), profile, page + fragment, "--dump-dom")
        if dom.returncode != 0 or 'data-drawn="' in dom.stdout:
            break
    if dom.returncode != 0:
        failures.append(f"{where}: chromium failed ({dom.returncode}): {dom.stderr[-2000:]}")
        return None, []
    logged = [line for line in dom.stderr.splitlines()
              if "Uncaught" in line or ("CONSOLE" in line and ("Error" in line or "error" in line))]
    if logged:
        failures.append(f"{where}: script errors logged: {logged}")
    parser = BodyData()
    parser.feed(dom.stdout)
    data = parser.data or {}
    data["dom"] = dom.stdout
    if data.get("errors"):
        failures.append(f"{where}: script errors on the page: {data['errors']}")
    return data, parser.layers


def check_chart_data(data, records, where, failures):
    if int(data.get("drawn", "0")) < 1000:
        failures.append(f"{where}: the canvases hold almost nothing ({data.get('drawn')} pixels drawn)")
    expected = {
        "strokes": len(records["strokes"]),
        "segments": sum(1 for s in records["segments"] if s["level"] == 1),
        "zones": len(records["zones"]),
    }
    for kind, count in expected.items():
        if data.get(kind) != str(count):
            failures.append(f"{where}: the page holds {data.get(kind)} {kind}, the structure has {count}")
    # Zones whose upper edge lies below the lower are drawn apart (outline only).
    without_overlap = sum(1 for z in records["zones"] if z["zg"] < z["zd"])
    if data.get("zones-without-overlap") != str(without_overlap):
        failures.append(f"{where}: the page draws {data.get('zones-without-overlap')} zones without overlap apart, "
                        f"the structure has {without_overlap}")
    check_layout(data, where, failures)
    return expected


def check_layout(data, where, failures):
    """A volume pane a person can read, and a price scale fitted to the visible bars."""
    heights = json.loads(data.get("pane-heights", "[]"))
    if len(heights) < 2 or min(heights) <= 0:
        failures.append(f"{where}: pane heights {heights}")
        return
    if heights[1] < 0.15 * sum(heights):
        failures.append(f"{where}: the volume pane is {heights[1]} of {sum(heights)} pixels, under 15 %")
    scale = json.loads(data.get("price-scale", "null") or "null")
    if not scale:
        failures.append(f"{where}: no price scale range on the page")
        return
    shown = scale["to"] - scale["from"]
    if scale["from"] > scale["low"] or scale["to"] < scale["high"]:
        failures.append(f"{where}: the price scale {scale['from']}..{scale['to']} cuts the visible bars "
                        f"{scale['low']}..{scale['high']}")
    elif shown > 1.3 * (scale["high"] - scale["low"]):
        failures.append(f"{where}: the price scale {scale['from']}..{scale['to']} leaves wide empty bands around "
                        f"the visible bars {scale['low']}..{scale['high']}")


def check_report(tool, source, work, failures):
    """screen --report: the index's heading counts its rows and the skipped
    entries listed below them, the index sorts by a column and links each
    passing security's chart page, which draws from the report's one library
    copy, marks the bar of the row's time and links back to the index."""
    report = os.path.join(work, "report")
    daily = os.path.join(source, "data", "daily")
    market = os.path.join(work, "market")
    shutil.copytree(daily, market)
    with open(os.path.join(market, "broken.csv"), "w") as f:
        f.write("no bars here\n")
    screen = subprocess.run([tool, "screen", "kxian,bi,buy2_2", "--bars", market, "--tz", "+08:00", "--param1",
                             "buy2_2=macd", "--within", "50", "--keep-going", "--report", report],
                            capture_output=True, text=True)
    if screen.returncode != 3:
        failures.append(f"report: screen --keep-going over a bad file ended with {screen.returncode}: {screen.stderr}")
        return
    index = os.path.join(report, "index.html")
    data, _ = load_page(index, "report index", work, failures, "#sort=-value")
    if data is None:
        return
    import re
    dom = data["dom"]
    results = dom[dom.find('<table id="results">'):dom.find("</table>")]
    rows = re.findall(r'<tr><td data-sort="([^"]+)">(?:<a href="([^"]+)">)?.*?<td data-sort="([^"]+)">.*?'
                      r'<td class="num" data-sort="([^"]+)">.*?<td data-sort="([^"]+)">', results)
    values = [float(v) for _, _, _, v, _ in rows]
    if len(rows) != 4 or values != sorted(values, reverse=True):
        failures.append(f"report index: rows not sorted by value, descending: {rows}")
    heading = re.search(r"<h1>[^<]*: (\d+) of (\d+) passed, (\d+) skipped</h1>", dom)
    below = dom.find('<table id="skipped">')
    skipped = re.findall(r"<tr><td>([^<]*)</td>", dom[below:dom.find("</table>", below)]) if below >= 0 else []
    counted = tuple(int(n) for n in heading.groups()) if heading else None
    listed = (sum(1 for row in rows if row[2] == "pass"), len(rows), len(skipped))
    if counted != listed or skipped != [os.path.join(market, "broken.csv")]:
        failures.append(f"report index: the heading counts {counted} (passed, listed, skipped), "
                        f"the page lists {listed}: {skipped}")
    links = [(code, link, time) for code, link, _, _, time in rows if link]
    if not links:
        failures.append("report index: no chart linked")
    for code, link, time in links:
        page = os.path.join(report, link)
        where = f"report chart {code}"
        chart, _ = load_page(page, where, work, failures)
        if chart is None:
            continue
        records = json.loads(subprocess.run([tool, "structure", "--bars", os.path.join(daily, code + ".csv"),
                                             "--tz", "+08:00"], check=True, capture_output=True, text=True).stdout)
        counts = check_chart_data(chart, records, where, failures)
        if chart.get("pass-time") != time or chart.get("pass-drawn") != "1":
            failures.append(f"{where}: the pass marker is at {chart.get('pass-time')} (bar {chart.get('pass-bar')}, "
                            f"drawn: {chart.get('pass-drawn')}), the index row says {time}")
        back = re.search(r'<a id="report-index" href="([^"]+)">', chart["dom"])
        target = os.path.join(os.path.dirname(page), back.group(1)) if back else None
        if not target or "://" in back.group(1) or not os.path.exists(target) or not os.path.samefile(target, index):
            failures.append(f"{where}: no relative link back to the index ({back and back.group(1)})")
        print(f"{where}: {counts}, {chart.get('drawn')} pixels drawn, passed at bar {chart.get('pass-bar')} ({time})")


def check(tool, source, work, args, failures):
    bars = os.path.join(source, "data", *args["bars"])
    page = os.path.join(work, args["name"] + ".html")
    common = ["--bars", bars, "--tz", "+08:00", "--period", args.get("period", "daily")]
    subprocess.run([tool, "chart", *common, "-o", page, *args.get("chart", [])], check=True)
    records = json.loads(subprocess.run([tool, "structure", *common, *args.get("structure", [])], check=True,
                                        capture_output=True, text=True).stdout)

    where = args["name"]
    data, layers = load_page(page, where, work, failures)
    if data is None:
        return
    expected = check_chart_data(data, records, where, failures)
    for layer in args["layers"]:
        if layer not in layers:
            failures.append(f"{where}: no legend entry for {layer} (entries: {layers})")
    for layer in args.get("absent", []):
        if layer in layers:
            failures.append(f"{where}: a legend entry for {layer}, which is not drawn")

    shot = os.path.join(work, args["name"] + ".png")
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    taken = run_browser(find_chromium(), profile, page, f"--screenshot={shot}")
    if taken.returncode != 0 or not os.path.exists(shot):
        failures.append(f"{where}: no screenshot ({taken.returncode}): {taken.stderr[-2000:]}")
        return
    width, height, colours = screenshot_colours(shot)
    if width < 1000 or height < 700 or len(colours) < 8:
        failures.append(f"{where}: the screenshot looks blank ({width}x{height}, {len(colours)} colours)")
    print(f"{where}: {expected}, {data.get('drawn')} pixels drawn, {len(colours)} colours in {shot}")


CASES = [
    {"name": "daily-macd", "bars": ["daily", "SMP001.csv"], "chart": ["--macd"],
     "layers": ["candles", "volume", "fractals", "strokes", "segments", "zones", "macd", "macd-area"]},
    {"name": "daily-segment-zones-western", "bars": ["daily", "SMP003.csv"],
     "chart": ["--zones", "segment", "--western", "--last", "0"], "structure": ["--level", "segment"],
     "layers": ["candles", "volume", "strokes", "segments"], "absent": ["macd"]},
    {"name": "minute", "bars": ["minute", "SMP001.csv"], "period": "1min",
     "layers": ["candles", "volume", "strokes"], "absent": ["macd"]},
]


def shown_on(row, day):
    return row["shown_bar"] <= day and (row["ended_bar"] is None or day < row["ended_bar"])


def check_replay(tool, source, work, failures):
    """chart --replay at three days: the first of the slider, the last day a
    stroke end stood before it moved (circled there), and the newest. The
    strokes and segments drawn equal the replay log's ends shown that day (one
    fewer than the ends), and the zones equal those of `tarvel structure` on
    the bars up to that day; on the newest day the page draws today's."""
    bars = os.path.join(source, "data", "daily", "SMP001.csv")
    common = ["--bars", bars, "--tz", "+08:00"]
    page = os.path.join(work, "replay.html")
    subprocess.run([tool, "chart", *common, "-o", page, "--replay", "--last", "300"], check=True)
    with open(bars) as f:
        lines = f.readlines()
    newest = len(lines) - 2
    first = newest + 1 - 300
    log = json.loads(subprocess.run([tool, "replay", "kxian,bi,duan", *common, "--from", str(first), "--format", "json"],
                                    check=True, capture_output=True, text=True).stdout)
    moved = [row for row in log if row["call"] == "bi" and row["end"] == "moved"]
    if not moved:
        failures.append("replay: no stroke end of the sample moved in the newest 300 bars")
        return
    for day in (first, moved[0]["ended_bar"] - 1, newest):
        where = f"replay day {day}"
        data, _ = load_page(page, where, work, failures, f"#replay={day}")
        if data is None:
            continue
        ends = {call: sum(1 for row in log if row["call"] == call and row["kind"] in ("stroke_end", "segment_end")
                          and shown_on(row, day)) for call in ("bi", "duan")}
        prefix = os.path.join(work, f"prefix-{day}.csv")
        with open(prefix, "w") as f:
            f.writelines(lines[:day + 2])
        then = json.loads(subprocess.run([tool, "structure", "--bars", prefix, "--tz", "+08:00"], check=True,
                                         capture_output=True, text=True).stdout)
        expected = {"replay-day": day, "replay-strokes": max(0, ends["bi"] - 1),
                    "replay-segments": max(0, ends["duan"] - 1), "replay-zones": len(then["zones"])}
        if day == newest:
            expected.update({"strokes": expected["replay-strokes"], "segments": expected["replay-segments"]})
        for key, count in expected.items():
            if data.get(key) != str(count):
                failures.append(f"{where}: the page has {key} {data.get(key)}, the replay shows {count}")
        if day == moved[0]["ended_bar"] - 1 and int(data.get("replay-changed", "0")) < 1:
            failures.append(f"{where}: the stroke end at bar {moved[0]['bar']}, which moved the next day, is not circled")
        print(f"{where}: {expected}, {data.get('replay-changed')} circled, {data.get('drawn')} pixels drawn")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--keep", help="write the pages and screenshots here and keep them")
    options = parser.parse_args()
    work = options.keep or tempfile.mkdtemp(prefix="tarvel-browser-")
    os.makedirs(work, exist_ok=True)
    failures = []
    try:
        for case in CASES:
            if os.path.exists(os.path.join(options.source, "data", *case["bars"])):
                check(options.tool, options.source, work, case, failures)
            else:
                failures.append(f"{case['name']}: no sample {case['bars']}")
        check_report(options.tool, options.source, work, failures)
        check_replay(options.tool, options.source, work, failures)
    finally:
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
