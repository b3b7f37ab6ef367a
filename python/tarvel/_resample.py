"""Bars of a longer period from finer ones, by the code of `tarvel resample`."""

from __future__ import annotations

import datetime
import os

import numpy as np

from . import _core
from ._bars import _Bars, _display_zone, _period_code, _time_of, _zone

LEVELS = ("5min", "15min", "30min", "60min", "daily", "weekly", "monthly")
_AMOUNT_NAMES = ("amount", "成交额")


def _time_values(bars):
    """The time values of a frame as _Bars finds them (None for a dict)."""
    import pandas as pd

    if not isinstance(bars, pd.DataFrame):
        return None
    lower = {str(c).lower(): c for c in bars.columns}
    for name in ("time", "date", "datetime", "timestamp", "日期", "时间"):
        if name in lower:
            return bars[lower[name]]
    return bars.index if isinstance(bars.index, pd.DatetimeIndex) else None


def _zone_of_times(bars):
    """The zone tz-aware times are in, as tz= takes it; None for other times."""
    import pandas as pd

    times = _time_values(bars)
    tz = getattr(getattr(times, "dt", times), "tz", None) if times is not None else None
    if tz is None or not isinstance(getattr(times, "dtype", None), pd.DatetimeTZDtype):
        return None
    if isinstance(tz, datetime.timezone):
        minutes = int(tz.utcoffset(None).total_seconds() // 60)
        if minutes == 0:
            return "UTC"
        sign = "+" if minutes > 0 else "-"
        return f"{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"
    return getattr(tz, "key", None) or getattr(tz, "zone", None) or str(tz)


def _amount(bars, prepared):
    if isinstance(bars, dict):
        lower = {str(k).lower(): k for k in bars}
        source = next((bars[lower[n]] for n in _AMOUNT_NAMES if n in lower), None)
    else:
        lower = {str(c).lower(): c for c in bars.columns}
        source = next((bars[lower[n]].to_numpy() for n in _AMOUNT_NAMES if n in lower), None)
    if source is None:
        return None
    values = np.ascontiguousarray(np.asarray(source, dtype=np.float32))
    if values.shape != (prepared.n,):
        raise ValueError(f"amount: expected {prepared.n} values, got shape {values.shape}")
    return prepared.to_time_order(values)


def _sessions_text(sessions):
    if sessions is None:
        return None, ""
    if isinstance(sessions, (str, os.PathLike)):
        path = os.fspath(sessions)
        with open(path, encoding="utf-8") as table:
            return table.read(), path
    return "\n".join(str(line) for line in sessions), "sessions"


def resample(bars, to, *, sessions=None, drop_outside=False, complete_only=False, period=None, tz=None, sort=False):
    """Bars of a longer period: open of the first bar, highest high, lowest
    low, close of the last, volume (and amount, when the bars have one)
    summed; the same bars as ``tarvel resample``.

    to: "5min", "15min", "30min", "60min", "daily", "weekly" or "monthly".
    Minute levels are labelled by their end time and never span a break
    between sessions; days, weeks and months by the date of their last
    trading day. Daily bars (times at midnight) resample to daily, weekly
    and monthly. sessions: the market's sessions instead of the A-share ones
    (09:30-11:30 with the opening auction, 13:00-15:00), as a list of
    "HH:MM-HH:MM" texts ("09:30-11:30 auction" when a bar labelled at the
    opening joins the first minute) or the path of a table file with one a
    line. A bar on no session raises ValueError naming it, unless
    drop_outside. complete_only: minute levels leave out spans that miss a
    bar. tz: the zone whose clock the sessions are on (default: the zone of
    tz-aware times, else local). period: the code attrs["period"] carries
    (default: the level's own, 5min 4, 15min 5, 30min 6, 60min 7, daily 8,
    weekly 9, monthly 10): pass it on as ``period=`` to the other functions.

    Returns a DataFrame (time tz-aware, open, high, low, close, volume when
    the bars have one, amount when they have one); attrs: "period", "level",
    "code" (when the bars carry one), "dropped", "incomplete"."""
    import pandas as pd

    if to not in LEVELS:
        raise ValueError(f"to: expected one of {', '.join(LEVELS)}, got {to!r}")
    if tz is None:
        tz = _zone_of_times(bars)
    prepared = _Bars(bars, tz, sort=sort)
    text, offset_at, bias = _zone(tz)
    time_of = _time_of(np.asarray(_time_values(bars)) if _time_values(bars) is not None else np.asarray(prepared.time))

    def describe_row(k):
        return f"row {k} ({time_of(k)})"

    def describe(k):
        return describe_row(int(prepared.order[k]) if prepared.order is not None else k)

    table, table_name = _sessions_text(sessions)
    raw = _core.resample(prepared.time, prepared.columns["open"], prepared.columns["high"], prepared.columns["low"],
                         prepared.columns["close"], prepared.columns["volume"], _amount(bars, prepared), to, text,
                         offset_at, bias, table, table_name, bool(drop_outside), bool(complete_only), describe)
    columns = {"time": pd.to_datetime(raw["time"].astype(np.int64), unit="s", utc=True)
               .tz_convert(_display_zone(text, bias))}
    for name in ("open", "high", "low", "close"):
        columns[name] = raw[name]
    if prepared.has_volume:
        columns["volume"] = raw["volume"]
    if "amount" in raw:
        columns["amount"] = raw["amount"]
    frame = pd.DataFrame(columns)
    frame.attrs["period"] = raw["period"] if period is None else _period_code(period)
    frame.attrs["level"] = to
    code = getattr(bars, "attrs", {}).get("code") if hasattr(bars, "attrs") else None
    if code:
        frame.attrs["code"] = code
    frame.attrs["dropped"] = int(raw["dropped"])
    frame.attrs["incomplete"] = int(raw["incomplete"])
    return frame


class Levels:
    """The bars and structure of several levels of one security and their
    nesting, as ``tarvel levels`` finds them.

    levels: {name: Level} finest first, each with ``.bars`` (a DataFrame:
    time, label, first_time, open, high, low, close, volume), ``.structure``
    (a tarvel.Structure) and ``.period``. Every time is the caller's own time
    value of the last finest bar in a bar (the moment it closes).
    nesting: one row per stroke and segment of each level but the finest:
    timeframe, kind, index, start_time, end_time, finer_timeframe, and the
    first and last of the finer level's strokes and segments inside (-1 when
    none). A finer record is inside when the bars of both its ends close
    within the span; one that straddles either edge is not."""

    def __init__(self, levels, nesting):
        self.levels = levels
        self.nesting = nesting

    def __getitem__(self, name):
        return self.levels[name]


class Level:
    def __init__(self, period, bars, structure):
        self.period = period
        self.bars = bars
        self.structure = structure


def levels(bars, names, *, sessions=None, drop_outside=False, complete_only=False, periods=None, code="000000",
           tz=None, sort=False) -> Levels:
    """Several levels of one security from its finest bars: each level's
    bars (as ``resample`` makes them) and structure records (as
    ``structure`` finds them, with the level's period code; periods=
    {"30min": 7} names another), and the nesting of every level's strokes
    and segments over the next finer level's records. names: a list such as
    ["5min", "30min", "daily"] in any order (taken finest first) or a
    comma-separated text. sessions, drop_outside, complete_only, tz, sort:
    as for ``resample``."""
    import pandas as pd

    from .structure import Structure, _shortest_decimal

    if isinstance(names, str):
        names = names.split(",")
    names = [str(n) for n in names]
    for name in names:
        if name not in LEVELS:
            raise ValueError(f"levels: expected names of {', '.join(LEVELS)}, got {name!r}")
    if len(set(names)) != len(names):
        raise ValueError(f"levels: a level is named twice in {names}")
    names = sorted(names, key=LEVELS.index)
    periods = dict(periods or {})
    for name in periods:
        if name not in names:
            raise ValueError(f"periods: {name!r} is not one of the levels {names}")
    level_periods = [_period_code(periods[n]) if n in periods else _period_code(n) for n in names]
    if tz is None:
        tz = _zone_of_times(bars)
    prepared = _Bars(bars, tz, sort=sort)
    text, offset_at, bias = _zone(tz)
    given_times = _time_values(bars)
    time_of = _time_of(np.asarray(given_times) if given_times is not None else np.asarray(prepared.time))

    def describe(k):
        return f"row {int(prepared.order[k]) if prepared.order is not None else k} " \
               f"({time_of(int(prepared.order[k]) if prepared.order is not None else k)})"

    table, table_name = _sessions_text(sessions)
    raw = _core.levels(prepared.time, prepared.columns["open"], prepared.columns["high"], prepared.columns["low"],
                       prepared.columns["close"], prepared.columns["volume"], names, level_periods, str(code), text,
                       offset_at, bias, table, table_name, bool(drop_outside), bool(complete_only), describe)
    from .structure import _bar_times

    finest_times = _bar_times(bars)
    rows = np.arange(prepared.n) if prepared.order is None else np.asarray(prepared.order)

    def at_finest(positions):
        return finest_times.iloc[rows[np.asarray(positions, dtype=np.int64)]].reset_index(drop=True)

    result = {}
    for entry in raw["levels"]:
        last = np.asarray(entry["last"], dtype=np.int64)
        frame = pd.DataFrame({
            "time": at_finest(last),
            "label": pd.Series(list(entry["label"]), dtype=object),
            "first_time": at_finest(entry["first"]),
            **{name: pd.Series(_shortest_decimal(entry[name])) for name in ("open", "high", "low", "close", "volume")},
        })
        frames = {}
        for kind_table in entry["tables"]:
            data = {}
            for name, kind, values in kind_table["columns"]:
                if kind == "bar_time":
                    data[name] = at_finest(last[np.asarray(values, dtype=np.int64)])
                elif kind == "text":
                    data[name] = pd.Series(list(values), dtype=object)
                elif kind == "bool":
                    data[name] = pd.Series(np.asarray(values) != 0, dtype=bool)
                elif kind == "float":
                    data[name] = pd.Series(_shortest_decimal(values))
                else:
                    data[name] = pd.Series(np.asarray(values))
            frames[kind_table["kind"]] = pd.DataFrame(data, columns=[c[0] for c in kind_table["columns"]])
        result[entry["level"]] = Level(int(entry["period"]), frame, Structure(**frames))
    n = raw["nesting"]
    level_of = np.asarray(n["level"], dtype=np.int64)
    nesting = pd.DataFrame({
        "timeframe": pd.Series([names[k] for k in level_of], dtype=object),
        "kind": pd.Series(["segment" if s else "stroke" for s in n["segment"]], dtype=object),
        "index": np.asarray(n["index"]),
        "start_time": at_finest(n["span_first"]),
        "end_time": at_finest(n["span_last"]),
        "finer_timeframe": pd.Series([names[k - 1] for k in level_of], dtype=object),
        **{c: np.asarray(n[c]) for c in ("first_stroke", "last_stroke", "first_segment", "last_segment")},
    })
    return Levels(result, nesting)
