"""Bars for one call: a pandas DataFrame or a dict of arrays turned into the
contiguous arrays the library reads, with the rules for times and columns."""

from __future__ import annotations

from typing import Mapping

import numpy as np

PERIODS = {"1min": 3, "daily": 8, "weekly": 9}
_COLUMNS = ("open", "high", "low", "close", "volume")


def _period_code(period) -> int:
    if isinstance(period, str):
        if period in PERIODS:
            return PERIODS[period]
        raise ValueError(f"period: expected one of {sorted(PERIODS)} or a code 0..255, got {period!r}")
    code = int(period)
    if not 0 <= code <= 255:
        raise ValueError(f"period: code must be 0..255, got {code}")
    return code


def _standard_bias(tz) -> int:
    """The zone's standard-time bias in minutes (UTC = local + bias), as the
    library reads it from a host machine: daylight saving never applied."""
    import datetime
    import zoneinfo

    zone = datetime.timezone.utc if tz in (None, "UTC") else zoneinfo.ZoneInfo(str(tz))
    moment = datetime.datetime(2024, 1, 15, 12, tzinfo=zone)
    standard = moment.utcoffset() - (moment.dst() or datetime.timedelta(0))
    return -int(standard.total_seconds() // 60)


def _seconds_from_datetimes(values, tz):
    import pandas as pd

    index = pd.DatetimeIndex(values)
    if index.tz is None:
        index = index.tz_localize(tz or "UTC")
    return (index.tz_convert("UTC").asi8 // 1_000_000_000).astype(np.int64)


def _float_column(name, values, n):
    array = np.asarray(values)
    if array.dtype.kind not in "fiub":
        raise TypeError(f"column {name!r}: expected numbers, got dtype {array.dtype}")
    if array.shape != (n,):
        raise ValueError(f"column {name!r}: expected {n} values, got shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float32)


class _Bars:
    """The bars of one call as contiguous arrays, plus the index to align results with."""

    def __init__(self, bars, tz=None):
        self.index = None
        try:
            import pandas as pd
        except ImportError:  # pragma: no cover - pandas is optional for numpy users
            pd = None
        if pd is not None and isinstance(bars, pd.DataFrame):
            frame = bars.rename(columns={c: str(c).lower() for c in bars.columns})
            self.index = bars.index
            n = len(frame)
            time_column = next((c for c in ("time", "date", "datetime", "timestamp") if c in frame.columns), None)
            if time_column is not None:
                times = frame[time_column]
            elif isinstance(frame.index, pd.DatetimeIndex):
                times = frame.index
            else:
                raise KeyError("bars: missing column 'time' (or a DatetimeIndex)")
            source = {c: frame[c].to_numpy() for c in _COLUMNS if c in frame.columns}
        elif isinstance(bars, Mapping):
            source = {str(k).lower(): np.asarray(v) for k, v in bars.items()}
            time_column = next((c for c in ("time", "date", "datetime", "timestamp") if c in source), None)
            if time_column is None:
                raise KeyError("bars: missing column 'time'")
            times = source[time_column]
            n = len(times)
        else:
            raise TypeError("bars: expected a pandas DataFrame or a dict of arrays")
        for column in _COLUMNS:
            if column not in source:
                raise KeyError(f"bars: missing column {column!r}")
        times = np.asarray(times)
        if times.dtype.kind == "M" or times.dtype.kind == "O" or times.dtype.kind == "U":
            seconds = _seconds_from_datetimes(times, tz)
        elif times.dtype.kind in "iu":
            seconds = times.astype(np.int64)
        else:
            raise TypeError(f"column 'time': expected datetimes or integer epoch seconds, got dtype {times.dtype}")
        if n and (seconds.min() < -(2**31) or seconds.max() >= 2**31):
            raise ValueError("column 'time': outside the 32-bit range of bar times")
        self.n = n
        self.time = np.ascontiguousarray(seconds, dtype=np.int32)
        self.columns = {c: _float_column(c, source[c], n) for c in _COLUMNS}

    def wrap(self, values, name):
        if self.index is None:
            return values
        import pandas as pd

        return pd.Series(values, index=self.index, name=name)
