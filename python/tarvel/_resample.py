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
