"""What each export is, from the library's own export table: its keywords
and the docstring of its function."""

from typing import Any, Dict, List

from . import _core

# Record fields and the keywords that fill them, in the order the docstrings list them.
KEYWORD_OF_FIELD = {
    "PeriodCode": "period",
    "StockCode": "code",
    "SeriesFlag": "series_flag",
    "Param1": "param1",
    "Param2": "param2",
    "Param3": "param3",
    "Param4": "param4",
    "Param1Start": "param1_start",
}
RECORD_KEYWORDS = ("period", "code", "series_flag", "param1", "param2", "param3", "param4", "param1_start")
# Keywords of every call: how the bars are read (zone, order, time format,
# the newest bars kept), the index series, what a refusal does.
CALL_KEYWORDS = ("tz", "sort", "time_format", "newest", "index", "errors")
PERIOD_NAMES = {3: "1min", 8: "daily", 9: "weekly"}


def _table() -> List[Dict[str, Any]]:
    exports = getattr(_core, "exports", None)
    if exports is not None:
        return [dict(entry) for entry in exports()]
    # An extension built without the table: names and ordinals only.
    return [{"name": name, "ordinal": k + 1, "family": "", "description": "", "statuses": [], "reads": [],
             "reads_volume": False, "min_bars": 0, "max_bars": None, "periods": None, "after": []}
            for k, name in enumerate(_core.EXPORTS)]


TABLE = {entry["name"]: entry for entry in _table()}


def keywords_of(name: str) -> List[str]:
    """The keywords an export reads first, then the rest a call takes."""
    reads = [KEYWORD_OF_FIELD[f] for f in TABLE[name].get("reads", []) if f in KEYWORD_OF_FIELD]
    return reads + [k for k in RECORD_KEYWORDS + CALL_KEYWORDS if k not in reads]


# One line each that runs on the bundled samples (from the repository root),
# after `bars` (daily) or `minute` was read as the first lines show.
_DAILY = 'bars = pd.read_csv("data/daily/SMP001.csv")'
_MINUTE = 'minute = pd.read_csv("data/minute/SMP001.csv")'
_MINUTE_CALL = 'minute, period="1min", index="data/index-minute.csv", tz="Asia/Shanghai"'
EXAMPLES = {
    "kxian": (_DAILY, 'marks = tarvel.kxian(bars, tz="Asia/Shanghai")'),
    "bi": (_DAILY, 'strokes = tarvel.chain(bars, ["kxian", "bi"], tz="Asia/Shanghai")["bi"]'),
    "duan": (_DAILY, 'segments = tarvel.chain(bars, "kxian,bi,duan", tz="Asia/Shanghai")["duan"]'),
    "duan2": (_DAILY, 'segments = tarvel.chain(bars, "kxian,bi,duan2", tz="Asia/Shanghai")["duan2"]'),
    "fenxing": (_DAILY, 'level = tarvel.fenxing(bars, tz="Asia/Shanghai")'),
    "zg": (_DAILY, 'zones = tarvel.chain(bars, "kxian,bi,duan,zg,zd", param1="section:1", tz="Asia/Shanghai")'),
    "zd": (_DAILY, 'zones = tarvel.chain(bars, "kxian,bi,duan,zg,zd", param1="section:1", tz="Asia/Shanghai")'),
    "tongji": (_DAILY, 'turns = tarvel.chain(bars, "kxian,bi,tongji", param1="@kxian", tz="Asia/Shanghai")'),
    "buy2_2": (_DAILY, 'buys = tarvel.chain(bars, "kxian,bi,buy2_2", param1="close", tz="Asia/Shanghai")'),
    "macds": (_DAILY, 'area = tarvel.chain(bars, "kxian,bi,duan,macds,macdsnum", param1="macd", '
                      'tz="Asia/Shanghai")'),
    "macdsnum": (_DAILY, 'area = tarvel.chain(bars, "kxian,bi,duan,macds,macdsnum", param1="macd", '
                         'tz="Asia/Shanghai")'),
    "newkxian": (_DAILY, 'marks = tarvel.newkxian(bars, tz="Asia/Shanghai")'),
    "newbi": (_DAILY, 'strokes = tarvel.chain(bars, "newkxian,newbi", tz="Asia/Shanghai")["newbi"]'),
    "tickstrong1": (_MINUTE, f'verdict = tarvel.tickstrong1({_MINUTE_CALL}, param2=1000, param3=1400)'),
    "tickstrong2": (_MINUTE, f'verdict = tarvel.tickstrong2({_MINUTE_CALL}, param2=1000, param3=1100, '
                             'param4=1400)'),
    "tickstrongnew": (_MINUTE, f'verdict = tarvel.tickstrongnew({_MINUTE_CALL}, param2=1000, param3=1400, '
                               'param4=1)'),
    "activenum": (_DAILY, 'score = tarvel.activenum(bars, param1=3, param2=5, param3=20, tz="Asia/Shanghai")'),
    "strongbuy3": (_DAILY, 'score = tarvel.strongbuy3(bars, param1=3, param2=5, param3=20, tz="Asia/Shanghai")'),
    "VeryActive": (_MINUTE, f'hits = tarvel.VeryActive({_MINUTE_CALL})'),
    "CommonActive": (_MINUTE, f'hits = tarvel.CommonActive({_MINUTE_CALL})'),
    "ddx": (_DAILY, 'ddx = tarvel.ddx(bars, code="SMP001", data_folder="data/bigorder", tz="Asia/Shanghai")'),
    "ddy": (_DAILY, 'ddy = tarvel.ddy(bars, code="SMP001", data_folder="data/bigorder", tz="Asia/Shanghai")'),
    "ddz": (_DAILY, 'ddz = tarvel.ddz(bars, code="SMP001", data_folder="data/bigorder", tz="Asia/Shanghai")'),
    "ddetime": (_DAILY, 'stamp = tarvel.ddetime(bars, code="SMP001", data_folder="data/bigorder", '
                        'tz="Asia/Shanghai")'),
}


def _periods_text(periods) -> str:
    if not periods:
        return "any period code"
    return ", ".join(f"{code} ({PERIOD_NAMES[code]})" if code in PERIOD_NAMES else str(code) for code in periods)


def _bars_text(low: int, high) -> str:
    if high is None:
        return f"at least {low}"
    return f"at most {high}" if low <= 0 else f"{low} to {high}"


def docstring(name: str) -> str:
    entry = TABLE[name]
    family = f" ({entry['family']})" if entry.get("family") else ""
    lines = [f"{name}{family}: {entry.get('description') or 'export ' + name}.", ""]
    if entry.get("parameters"):
        lines.append(f"Parameters: {entry['parameters']}.")
    reads = [field for field in entry.get("reads") or [] if field != "BarCount"]
    if reads:
        read_keywords = [f"{field} ({KEYWORD_OF_FIELD[field]}=)" if field in KEYWORD_OF_FIELD else
                         "the bars" if field == "Bars" else field for field in reads]
        lines.append("Reads: " + ", ".join(read_keywords) + ".")
    lines.append("Keywords: " + ", ".join(keywords_of(name)) + ", data_folder.")
    low, high = entry.get("min_bars") or 0, entry.get("max_bars")
    if low > 0 or high is not None:
        lines.append(f"Bars: {_bars_text(low, high)}.")
    if entry.get("periods") or "PeriodCode" in reads:
        lines.append("Periods: " + _periods_text(entry.get("periods")) + ".")
    after = entry.get("after") or []
    if after:
        lines.append("Calling order: after " + ", ".join(after) + " on the same state: run it in "
                     "tarvel.chain(bars, [..., " + repr(name) + "]) or on one tarvel.Engine.")
    else:
        lines.append("Calling order: works from its own record; a module-level call runs on a fresh state.")
    statuses = entry.get("statuses") or []
    if statuses:
        served = [s for s in statuses if s != -1]
        text = "Statuses: " + " or ".join(map(str, served)) + " when served"
        if -1 in statuses:
            text += "; -1 when refused"
        lines.append(text + ".")
    lines += [
        "",
        "Returns the export's values, one float32 per bar: a pandas Series aligned with the bars",
        "(a numpy array for dict input), with .attrs['status'] and .attrs['reason'] ('' when served).",
        "A refused call (status -1, or a reason from the library) raises tarvel.RefusedError with",
        "the reason; errors='warn' gives a tarvel.RefusedWarning instead, errors='ignore' neither.",
        "",
        "Example (from the repository root):",
        "",
        "    >>> import pandas as pd, tarvel",
    ]
    lines += [f"    >>> {line}" for line in EXAMPLES.get(name, ())]
    return "\n".join(lines) + "\n"
