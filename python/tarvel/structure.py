"""The price structure of one series as tables: fractals, strokes, segments,
pivot zones, MACD area runs and signal bars, read back from the structure
exports' per-bar outputs by the same code as ``tarvel structure``.

    s = tarvel.structure(bars)
    s.strokes          # one row per stroke: start/end time, bar and price, direction, bars
    s.zones            # level, first/last time and bar, zg (upper edge), zd (lower edge),
                       # overlapping (zg >= zd: the three strokes share a price range)
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from . import _core
from ._bars import _Bars, _period_code
from ._engine import check_newest, keep_newest, rows_in_time_order

KINDS = ("fractals", "strokes", "segments", "zones", "macd_areas", "signals")


@dataclass(frozen=True)
class Structure:
    """One pandas DataFrame per kind of record; time columns hold the bars'
    own time values (the frame's time column or index, or the dict's)."""

    fractals: "object"
    strokes: "object"
    segments: "object"
    zones: "object"
    macd_areas: "object"
    signals: "object"

    def tables(self):
        """The tables by kind, in the order the tool writes them."""
        return {kind: getattr(self, kind) for kind in KINDS}


def _bar_times(bars):
    """The bars' time values as given, indexable by bar position."""
    import pandas as pd

    if isinstance(bars, pd.DataFrame):
        lower = {str(c).lower(): c for c in bars.columns}
        for name in ("time", "date", "datetime", "timestamp"):
            if name in lower:
                return bars[lower[name]].reset_index(drop=True)
        return pd.Series(bars.index)
    lower = {str(k).lower(): k for k in bars}
    for name in ("time", "date", "datetime", "timestamp"):
        if name in lower:
            return pd.Series(np.asarray(bars[lower[name]]))
    raise KeyError("bars: missing column 'time'")


def _signal(values, name, n):
    if values is None:
        return None
    if np.isscalar(values):
        return np.full(n, values, dtype=np.float32)
    array = np.asarray(values)
    if array.shape != (n,):
        raise ValueError(f"{name}: expected {n} values (one per bar), got shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float32)


def _shortest_decimal(values):
    """32-bit prices as the float64 nearest to their shortest decimal text:
    46.1 shows as 46.1, not 46.099998 (which is float32(46.1) widened)."""
    return np.asarray(values, dtype=np.float32).astype(str).astype(np.float64)


def structure(bars, *, period="daily", code="000000", level="stroke", segments="duan", next_level=False,
              overlapping_zones_only=False, tongji=None, buy2_2=None, tz=None, newest=None) -> Structure:
    """The structure of one series.

    bars: a DataFrame with time/open/high/low/close/volume (or a DatetimeIndex),
    or a dict of arrays. period: "1min", "daily", "weekly" or a code 0..255.
    level: the turning points of the pivot zones, tongji and buy2_2 ("stroke",
    "segment" or "none"). segments: "duan" or "duan2". next_level: a second
    segment pass (segments of level 2). overlapping_zones_only: leave out the
    zones whose upper edge lies below their lower one (column overlapping is
    False for them: the three strokes share no price range). tongji: the formula's -1/0/1 signal,
    buy2_2: its reference line (a number or one value per bar); each export
    runs only when given. newest: keep only the newest N bars (bar numbers
    then count from the first bar kept; tongji and buy2_2 still take one value
    per row of the whole frame). Raises ValueError when an export refuses the
    series.
    """
    import pandas as pd

    prepared = keep_newest(_Bars(bars, tz), check_newest(newest))
    n = prepared.n
    rows = rows_in_time_order(prepared)  # the caller's row of each bar the exports read

    def per_bar(values, name):
        signal = _signal(values, name, getattr(prepared, "whole_n", n))
        return None if signal is None else np.ascontiguousarray(prepared.to_time_order(signal))

    raw = _core.structure(prepared.time, prepared.columns["open"], prepared.columns["high"],
                          prepared.columns["low"], prepared.columns["close"], prepared.columns["volume"],
                          _period_code(period), str(code), level, segments, bool(next_level),
                          overlapping_zones_only=bool(overlapping_zones_only),
                          tongji=per_bar(tongji, "tongji"), buy2_2=per_bar(buy2_2, "buy2_2"))
    times = _bar_times(bars)
    frames = {}
    for table in raw:
        data = {}
        for name, kind, values in table["columns"]:
            if kind == "bar_time":
                data[name] = times.iloc[rows[np.asarray(values, dtype=np.int64)]].reset_index(drop=True)
            elif kind == "text":
                data[name] = pd.Series(list(values), dtype=object)
            elif kind == "bool":
                data[name] = pd.Series(np.asarray(values) != 0, dtype=bool)
            elif kind == "float":
                data[name] = pd.Series(_shortest_decimal(values))
            else:
                data[name] = pd.Series(np.asarray(values))
        frames[table["kind"]] = pd.DataFrame(data, columns=[c[0] for c in table["columns"]])
    return Structure(**frames)
