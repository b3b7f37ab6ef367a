#!/usr/bin/env python3
"""The study report in a real browser: Debian's chromium loads the index that
`tarvel study --report DIR` writes from the bundled samples, headless and
offline. Checks that no script error is logged, that every plot drew its
series, that the aggregate table and the occurrence count equal the CSV the
same run wrote, that the occurrence table sorts (opened with #sort=COLUMN,
which clicks the column head), and that an occurrence's link opens its
security's replay chart at the occurrence's day.

With --bench FOLDER it also times the page on the study of every fractal of
that folder (bench/make_market.py writes one; 200 securities of 5000 bars
give about 100 000 occurrences) and fails above two seconds.

    study_report_test.py --tool build/native/bin/tarvel --source . [--keep DIR] [--bench FOLDER [--jobs N]]
"""

import argparse
import csv
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chart_page_test import find_chromium, run_browser  # noqa: E402

LOAD_LIMIT_MS = 2000


class ReportPage(html.parser.HTMLParser):
    """The body's data, the aggregate table's cells and the occurrence
    table's rendered rows (their data-row and the code link's href)."""

    def __init__(self):
        super().__init__()
        self.data, self.aggregates, self.rows = None, [], []
        self._table, self._cell, self._text = None, None, ""

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "body" and self.data is None:
            self.data = {k[5:]: v for k, v in attrs.items() if k.startswith("data-")}
        elif tag == "table":
            self._table = attrs.get("id")
        elif tag == "tr" and self._table == "aggregates":
            self.aggregates.append([])
        elif tag == "tr" and self._table == "occurrence-table" and "data-row" in attrs:
            self.rows.append({"row": int(attrs["data-row"]), "href": None})
        elif tag == "td" and self._table == "aggregates":
            self._cell, self._text = True, ""
        elif tag == "a" and self._table == "occurrence-table" and self.rows and self.rows[-1]["href"] is None:
            self.rows[-1]["href"] = attrs.get("href")

    def handle_endtag(self, tag):
        if tag == "td" and self._cell:
            self.aggregates[-1].append(self._text)
            self._cell = None
        elif tag == "table":
            self._table = None

    def handle_data(self, data):
        if self._cell:
            self._text += data


def load(page, fragment, work, where, failures):
    """The page's DOM after its scripts ran, or None; logged script errors are failures."""
    for _ in range(2):  # a loaded machine may take the DOM before the last frame: once more
        profile = tempfile.mkdtemp(prefix="profile-", dir=work)
        dom = run_browser(find_chromium(), profile, page + fragment, "--dump-dom")
        if dom.returncode != 0 or "data-ready-ms=" in dom.stdout or "data-replay-day=" in dom.stdout:
            break
    if dom.returncode != 0:
        failures.append(f"{where}: chromium failed ({dom.returncode}): {dom.stderr[-2000:]}")
        return None
    logged = [line for line in dom.stderr.splitlines()
              if "Uncaught" in line or ("CONSOLE" in line and ("Error" in line or "error" in line))]
    if logged:
        failures.append(f"{where}: script errors logged: {logged}")
    return dom.stdout


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def check_report(tool, source, work, failures):
    report = os.path.join(work, "report")
    occurrences_csv, aggregates_csv = os.path.join(work, "bottoms.csv"), os.path.join(work, "aggregates.csv")
    subprocess.run([tool, "study", "kxian,bi", "--event", "bi:bottom", "--bars", os.path.join(source, "data", "daily"),
                    "--tz", "+08:00", "--horizons", "1,5,20", "-o", occurrences_csv, "--aggregates", aggregates_csv,
                    "--report", report, "--no-progress"], check=True)
    occurrences, aggregates = read_csv(occurrences_csv), read_csv(aggregates_csv)
    header, rows = occurrences[0], occurrences[1:]
    index = os.path.join(report, "index.html")

    dom = load(index, "#sort=-shown_r20", work, "report", failures)
    if dom is None:
        return
    page = ReportPage()
    page.feed(dom)
    data = page.data or {}
    where = "report"
    # Every plot: one distribution per horizon, the return path, the years.
    if data.get("plots") != "5" or data.get("drawn-plots") != data.get("plots"):
        failures.append(f"{where}: {data.get('drawn-plots')} of {data.get('plots')} plots drew their series (5 expected)")
    if data.get("occurrences") != str(len(rows)):
        failures.append(f"{where}: the page holds {data.get('occurrences')} occurrences, the CSV {len(rows)}")
    heading = re.search(r'<h1 id="heading">([^<]*)</h1>', dom)
    if not heading or f": {len(rows)} occurrences in " not in heading.group(1):
        failures.append(f"{where}: the heading {heading and heading.group(1)!r} does not count {len(rows)} occurrences")
    page.aggregates = [cells for cells in page.aggregates if cells]  # the head row has no td
    if page.aggregates != aggregates[1:]:
        wrong = next((k for k, (a, b) in enumerate(zip(page.aggregates, aggregates[1:])) if a != b), None)
        failures.append(f"{where}: the aggregate table differs from the CSV ({len(page.aggregates)} rows against "
                        f"{len(aggregates) - 1}; first difference at row {wrong})")

    # Sorted by shown_r20, largest first, empty cells last, ties in file order.
    column = header.index("shown_r20")
    expected = sorted(range(len(rows)), key=lambda r: (rows[r][column] == "", -float(rows[r][column] or 0)))
    shown = [r["row"] for r in page.rows]
    if data.get("sorted-by") != "shown_r20 descending" or not shown or shown != expected[:len(shown)]:
        failures.append(f"{where}: rows drawn after sorting by shown_r20: {shown[:8]}, expected {expected[:8]}")
    print(f"{where}: {len(rows)} occurrences, {data.get('drawn-plots')} plots drawn, {len(shown)} rows drawn, "
          f"ready in {data.get('ready-ms')} ms")

    # The first row's link: its security's chart, at the day it was shown.
    first = page.rows[0] if page.rows else None
    if not first or not first["href"]:
        failures.append(f"{where}: the first occurrence has no chart link")
        return
    row = rows[first["row"]]
    day = row[header.index("shown_bar")] or row[header.index("bar")]
    href = first["href"]
    if href != f"charts/{row[0]}.html#replay={day}":
        failures.append(f"{where}: the first occurrence links {href}, expected charts/{row[0]}.html#replay={day}")
        return
    chart, fragment = href.split("#")
    chart_dom = load(os.path.join(report, chart), "#" + fragment, work, "chart page", failures)
    opened = re.search(r'<body[^>]*data-replay-day="(\d+)"', chart_dom or "")
    if not opened or opened.group(1) != day:
        failures.append(f"chart page: opened at day {opened and opened.group(1)}, the occurrence was shown on {day}")
    else:
        print(f"chart page {chart}: opened at bar {day}")


def bench(tool, market, jobs, work, failures):
    report = os.path.join(work, "bench-report")
    started = time.monotonic()
    subprocess.run([tool, "study", "kxian", "--event", "kxian", "--bars", market, "--tz", "+08:00", "--horizons",
                    "1,5,20", "--report", report, "--no-progress", "--aggregates", os.devnull, "--jobs", str(jobs)],
                   check=True)
    written = time.monotonic() - started
    dom = load(os.path.join(report, "index.html"), "", work, "bench", failures)
    if dom is None:
        return
    page = ReportPage()
    page.feed(dom)
    data = page.data or {}
    ready = int(data.get("ready-ms", "0") or 0)
    print(f"bench: {data.get('occurrences')} occurrences, report written in {written:.1f} s, "
          f"index.html {os.path.getsize(os.path.join(report, 'index.html')) / 1e6:.1f} MB, "
          f"page ready in {ready} ms, {data.get('drawn-plots')} of {data.get('plots')} plots drawn")
    if not ready or ready > LOAD_LIMIT_MS:
        failures.append(f"bench: the page took {ready} ms to draw (limit {LOAD_LIMIT_MS})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--keep", help="write the report here and keep it")
    parser.add_argument("--bench", help="also time the page on the study of every fractal of this folder")
    parser.add_argument("--jobs", type=int, default=0, help="--bench: threads of the study (default: all cores)")
    options = parser.parse_args()
    work = options.keep or tempfile.mkdtemp(prefix="tarvel-study-browser-")
    os.makedirs(work, exist_ok=True)
    failures = []
    try:
        check_report(options.tool, options.source, work, failures)
        if options.bench:
            bench(options.tool, options.bench, options.jobs, work, failures)
    finally:
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
