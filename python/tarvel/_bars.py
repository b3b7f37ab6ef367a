"""Bars for one call: a pandas DataFrame or a dict of arrays turned into the
contiguous arrays the library reads, and bars files read into DataFrames.

The rules are the tarvel tool's, from the same C++ code: the reader of bars
files (read_bars), the time forms of text columns, the zones (local by
default, UTC, offsets such as +08:00, IANA names), and the checks every
series meets: oldest first (strictly newest first is taken in reverse with a
BarsWarning), no repeated time, finite prices above zero, high at or above
low. Breaking one raises tarvel.BarsError (a ValueError) naming the first
offending row by its position and time."""

from __future__ import annotations

import datetime
import os
import warnings
from typing import Mapping

import numpy as np

from . import _core
from ._exports import TABLE

PERIODS = {"1min": 3, "5min": 4, "15min": 5, "30min": 6, "60min": 7, "daily": 8, "weekly": 9, "monthly": 10}
_COLUMNS = ("open", "high", "low", "close", "volume")
# The exports whose rules read the volume: bars without one cannot feed them.
VOLUME_READERS = tuple(name for name, entry in TABLE.items() if entry.get("reads_volume"))
BarsError = _core.BarsError
_NAMES = {role: tuple(names) for role, names in _core.bars_column_names()}


class BarsWarning(UserWarning):
    """A note on bars that were read: a skipped title or source line, a file
    read newest-first, a price of 0."""


def _period_code(period) -> int:
    if isinstance(period, str):
        if period in PERIODS:
            return PERIODS[period]
        raise ValueError(f"period: expected one of {sorted(PERIODS)} or a code 0..255, got {period!r}")
    code = int(period)
    if not 0 <= code <= 255:
        raise ValueError(f"period: code must be 0..255, got {code}")
    return code


def _zone_text(tz) -> str:
    """The zone as the tool's --tz takes it: None is local, tzinfo objects by name."""
    if tz is None:
        return "local"
    return str(tz)


def _zoneinfo(text):
    import zoneinfo

    try:
        return zoneinfo.ZoneInfo(text)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, OSError):
        raise ValueError(f"tz: unknown time zone {text!r} (expected UTC, an offset such as +08:00, local, "
                         "or an IANA name such as Asia/Shanghai)") from None


def _iana_standard_bias(zone) -> int:
    moment = datetime.datetime(2024, 1, 15, 12, tzinfo=zone)
    standard = moment.utcoffset() - (moment.dst() or datetime.timedelta(0))
    return -int(standard.total_seconds() // 60)


def _offset_of(zone):
    """Seconds east of UTC in force in zone at a UTC time."""
    def offset(utc):
        moment = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=utc)
        return int(moment.astimezone(zone).utcoffset().total_seconds())

    return offset


def _offsets_of(zone):
    """Seconds east of UTC in force at a UTC time, remembered per hour when
    the hour holds no change of offset."""
    cache = {}
    offset = _offset_of(zone)

    def offset_at(utc):
        hour = utc // 3600
        known = cache.get(hour)
        if known is not None:
            return known
        first, last = offset(hour * 3600), offset(hour * 3600 + 3599)
        if first == last:
            cache[hour] = first
            return first
        return offset(utc)

    return offset_at


def _zone(tz):
    """(text, offset_at, bias) as the C++ side takes a zone."""
    text = _zone_text(tz)
    if _core.is_fixed_or_local(text):
        return text, None, 0
    zone = _zoneinfo(text)
    return text, _offsets_of(zone), _iana_standard_bias(zone)


def _standard_bias(tz) -> int:
    """The zone's standard-time bias in minutes (UTC = local + bias), as the
    library reads it from a host machine: daylight saving never applied."""
    text = _zone_text(tz)
    if _core.is_fixed_or_local(text):
        return _core.zone_bias(text)
    return _iana_standard_bias(_zoneinfo(text))


def _local_zone_name():
    """The machine's zone by IANA name, when it has one."""
    name = os.environ.get("TZ", "").lstrip(":")
    if not name:
        try:
            target = os.path.realpath("/etc/localtime")
        except OSError:
            target = ""
        name = target.split("zoneinfo/", 1)[1] if "zoneinfo/" in target else ""
    if name:
        try:
            _zoneinfo(name)
            return name
        except ValueError:
            return None
    return None


def _display_zone(text, bias):
    """The zone a DataFrame shows times in: the one the times were read in."""
    if text.lower() == "local":
        name = _local_zone_name()
        if name:
            return name
        bias = _core.zone_bias("local")
    elif _core.is_fixed_or_local(text):
        bias = _core.zone_bias(text)
    else:
        return text
    if bias == 0:
        return "UTC"
    return datetime.timezone(datetime.timedelta(minutes=-bias))


def _warn(notes, stacklevel=3):
    for note in notes:
        warnings.warn(note, BarsWarning, stacklevel=stacklevel)


def read_bars(path, *, tz=None, time_format=None, sort=False):
    """Reads a bars file exactly as the tarvel tool does (same forms, same
    messages) into a DataFrame: time (tz-aware, in the zone the file's local
    times were read in), open, high, low, close and volume (absent when the
    file has none), oldest first. attrs["code"] holds the security code the
    file names (ts_code, code, 股票代码, 代码), when it names one.

    tz: the zone of local times in the file: "local" (the default), "UTC",
    an offset such as "+08:00" or an IANA name. time_format: an explicit
    strftime-style format (%Y %m %d %H %M %S %z %s) for forms the reader does
    not accept by itself. sort: put bars of any order in time order.
    Notes (skipped lines, a newest-first file) come as BarsWarning; bad
    input raises ValueError (BarsError) naming the file and line."""
    import pandas as pd

    text, offset_at, bias = _zone(tz)
    data = _core.read_bars(os.fspath(path), text, offset_at, bias, time_format or "", bool(sort))
    _warn(data["notes"])
    times = pd.to_datetime(data["time"], unit="s", utc=True).tz_convert(_display_zone(text, bias))
    columns = {"time": times}
    for name in _COLUMNS:
        if name != "volume" or data["has_volume"]:
            columns[name] = data[name]
    frame = pd.DataFrame(columns)
    if data["code"]:
        frame.attrs["code"] = data["code"]
    return frame


def _time_of(times):
    """time_of(k): row k's time as the caller wrote it, for messages (made
    only when a message needs it)."""
    import pandas as pd

    at = times.iloc.__getitem__ if isinstance(times, pd.Series) else times.__getitem__

    def time_of(k):
        value = at(k)
        if isinstance(value, str):
            return value
        if isinstance(value, (np.integer, int)):
            return str(int(value))
        if isinstance(value, (np.datetime64, datetime.datetime)):
            return str(pd.Timestamp(value))
        return str(value)

    return time_of


def _where(k):
    return f"row {k}"


def _is_datetimes(times):
    import pandas as pd

    return isinstance(times.dtype, pd.DatetimeTZDtype) or times.dtype.kind == "M"


# UTC seconds that nanosecond datetimes hold with room for a day either side.
_NANOSECOND_SPAN = (-9_223_372_036 + 2 * 86400, 9_223_372_036 - 2 * 86400)


def _exact_offsets(zone):
    """Seconds east of UTC in force in zone at each of an array of UTC times:
    the same zone.utcoffset that _offset_of asks, through pandas in one
    step; times beyond pandas' nanosecond span one by one."""
    import pandas as pd

    one_by_one = _offset_of(zone)

    def offsets(utc):
        out = np.empty(len(utc), dtype=np.int64)
        inside = (utc >= _NANOSECOND_SPAN[0]) & (utc <= _NANOSECOND_SPAN[1])
        if inside.all():
            inside = slice(None)
        moments = pd.DatetimeIndex(utc[inside] * 1_000_000_000).tz_localize("UTC").tz_convert(zone)
        out[inside] = moments.tz_localize(None).asi8 // 1_000_000_000 - utc[inside]
        if not isinstance(inside, slice):
            outside = np.flatnonzero(~inside)
            out[outside] = [one_by_one(u) for u in utc[outside].tolist()]
        return out

    return offsets


def _hourly_offsets(zone):
    """The offset_at of _offsets_of over an array of UTC times at once: the
    offset at the start of each time's hour when the hour holds no change
    of offset (its first and last second agree), the exact one otherwise."""
    exact = _exact_offsets(zone)

    def offsets_at(utc):
        hour = utc // 3600
        if not len(hour):
            return np.zeros(0, dtype=np.int64)
        low, high = int(hour.min()), int(hour.max())
        if high - low < 2 * len(hour):  # bars close together: every hour of their span, no sort
            hours, inverse = np.arange(low, high + 1, dtype=np.int64), hour - low
        else:
            hours, inverse = np.unique(hour, return_inverse=True)
        first, last = exact(hours * 3600), exact(hours * 3600 + 3599)
        out = first[inverse]
        changing = np.flatnonzero((first != last)[inverse])
        if len(changing):
            out[changing] = exact(utc[changing])
        return out

    return offsets_at


def _wall_to_utc(wall, tz, describe):
    """Clock readings (seconds from 1970 on the wall clock) to UTC seconds
    in tz, as the reader converts them: of the offsets in force half a day
    before and after, the earliest UTC time that shows the reading; a
    reading the zone skips is refused. The fast form of the reader's own
    conversion one time at a time (_core.local_to_utc with _offsets_of),
    which tests/python holds it against second for second."""
    text = _zone_text(tz)
    if _core.is_fixed_or_local(text):
        if text.lower() == "local":  # the C library's zone: only it knows the machine's rules
            return _core.local_to_utc(wall, text, None, 0, describe)
        return wall + _core.zone_bias(text) * 60
    offsets_at = _hourly_offsets(_zoneinfo(text))
    probes = offsets_at(np.concatenate((wall - 43200, wall + 43200)))
    candidates = np.concatenate((wall, wall)) - probes
    shown = offsets_at(candidates) == np.concatenate((wall, wall)) - candidates
    n = len(wall)
    before, after = candidates[:n], candidates[n:]
    shown_before, shown_after = shown[:n], shown[n:]
    utc = np.where(shown_before & shown_after, np.minimum(before, after), np.where(shown_before, before, after))
    skipped = np.flatnonzero(~(shown_before | shown_after))
    if len(skipped):
        k = int(skipped[0])
        raise BarsError(f"{describe(k)}: this clock reading does not exist in {text} (the clocks were put forward "
                        "over it)")
    return utc


def _seconds_from_times(times, tz, time_format, time_of):
    """UTC seconds of a column of times in one vectorised step: zone-aware
    datetimes as they are, naive ones as clock readings in tz, time texts by
    the reader's forms, integers as epoch seconds."""
    import pandas as pd

    def describe(k):
        return f"row {k} ({time_of(k)})"

    if not _is_datetimes(times):
        values = times.to_numpy() if isinstance(times, pd.Series) else np.asarray(times)
        kind = values.dtype.kind
        if kind in "OUS" and len(values) and all(isinstance(t, str) for t in values):
            text, offset_at, bias = _zone(tz)
            return _core.parse_times([str(t) for t in values], text, offset_at, bias, time_format or "", _where)
        if kind in "iu":
            return values.astype(np.int64)
        if kind != "O":
            raise TypeError(f"column 'time': expected datetimes, time texts or integer epoch seconds, got dtype "
                            f"{values.dtype}")
        times = values  # datetime objects, read one by one
    index = pd.DatetimeIndex(times)
    if index.hasnans:
        position = int(np.flatnonzero(index.isna())[0])
        raise BarsError(f"row {position}: the time is missing (NaT)")
    if index.tz is not None:
        return index.tz_convert("UTC").asi8 // 1_000_000_000
    # Naive datetimes are clock readings in tz, converted as the tool does.
    return _wall_to_utc(index.asi8 // 1_000_000_000, tz, describe)


def _float_column(name, values, n, describe=None):
    array = np.asarray(values)
    if array.dtype.kind not in "fiub":
        raise TypeError(f"column {name!r}: expected numbers, got dtype {array.dtype}")
    if array.shape != (n,):
        raise ValueError(f"column {name!r}: expected {n} values, got shape {array.shape}")
    with np.errstate(over="ignore"):
        floats = np.ascontiguousarray(array, dtype=np.float32)
    if describe is not None and array.dtype.kind == "f" and array.dtype.itemsize > 4:
        # A finite value beyond float32 would become inf and be reported as
        # such: name the value as it was given instead.
        beyond = np.flatnonzero(np.isinf(floats) & np.isfinite(array))
        if beyond.size:
            k = int(beyond[0])
            raise BarsError(f"{describe(k)}: {name} {array[k]!r} is beyond the range of a float (about 3.4e38): "
                            "prices and volumes must be finite floats")
    return floats


def _find(columns, role):
    for name in _NAMES[role]:
        if name in columns:
            return name
    return None


class _Bars:
    """The bars of one call as contiguous arrays in time order, plus what it
    takes to align results with the caller's rows."""

    def __init__(self, bars, tz=None, sort=False, time_format=None):
        self.index = None
        self.order = None  # positions in time order when the caller's rows are not
        try:
            import pandas as pd
        except ImportError:  # pragma: no cover - pandas is optional for numpy users
            pd = None
        if pd is not None and isinstance(bars, pd.DataFrame):
            lower = {str(c).lower(): c for c in bars.columns}
            self.index = bars.index
            n = len(bars)
            time_column = _find(lower, "clock") or _find(lower, "time") or _find(lower, "date")
            if time_column is not None:
                times = bars[lower[time_column]]  # a Series: zone-aware times stay datetimes, not objects
            elif isinstance(bars.index, pd.DatetimeIndex):
                times = bars.index
            else:
                raise KeyError("bars: missing column 'time' (or 'date', '日期', or a DatetimeIndex)")
            source = {}
            for column in _COLUMNS:
                found = _find(lower, column)
                if found is not None:
                    source[column] = bars[lower[found]].to_numpy()
        elif isinstance(bars, Mapping):
            lower = {str(k).lower(): v if pd is not None and isinstance(v, (pd.Series, pd.Index)) else np.asarray(v)
                     for k, v in bars.items()}
            time_column = _find(lower, "clock") or _find(lower, "time") or _find(lower, "date")
            if time_column is None:
                raise KeyError("bars: missing column 'time'")
            times = lower[time_column]
            n = len(times)
            source = {c: lower[_find(lower, c)] for c in _COLUMNS if _find(lower, c) is not None}
        else:
            raise TypeError("bars: expected a pandas DataFrame or a dict of arrays")
        for column in _COLUMNS[:4]:
            if column not in source:
                raise KeyError(f"bars: missing column {column!r}")
        self.has_volume = "volume" in source
        if not (pd is not None and isinstance(times, (pd.Series, pd.Index))):
            times = np.asarray(times)
        time_of = _time_of(times)
        seconds = np.asarray(_seconds_from_times(times, tz, time_format, time_of), dtype=np.int64)
        if n and (seconds.min() < -(2**31) or seconds.max() >= 2**31):
            position = int(np.flatnonzero((seconds < -(2**31)) | (seconds >= 2**31))[0])
            raise BarsError(f"row {position} ({time_of(position)}): outside the 32-bit range of bar times "
                            "(1901-12-13 .. 2038-01-19)")
        columns = {c: _float_column(c, source[c], n, lambda k: f"row {k} ({time_of(k)})") for c in _COLUMNS if c in source}
        if not self.has_volume:
            columns["volume"] = np.zeros(n, dtype=np.float32)
        order, notes = _core.check_bars(seconds, columns["open"], columns["high"], columns["low"], columns["close"],
                                        columns["volume"] if self.has_volume else None, bool(sort), _where,
                                        time_of)
        _warn(notes, stacklevel=4)
        if order is not None:
            self.order = np.asarray(order, dtype=np.int64)
            seconds = seconds[self.order]
            columns = {c: np.ascontiguousarray(v[self.order]) for c, v in columns.items()}
        self.n = n
        self.time = np.ascontiguousarray(seconds, dtype=np.int32)
        self.columns = columns

    def require_volume(self, name):
        """Refuses an export that reads the volume when the bars have none."""
        if name in VOLUME_READERS and not self.has_volume:
            raise ValueError(f"{name} reads the volume, and the bars have no volume column (volume, vol or 成交量)")

    def to_time_order(self, values):
        """Values per caller row (a parameter) put in the bars' time order."""
        if self.order is None or values is None:
            return values
        return np.ascontiguousarray(values[self.order])

    def in_caller_rows(self, positions):
        """Bar positions in time order as the caller's row positions."""
        if self.order is None:
            return positions
        return self.order[positions]

    def in_caller_order(self, values):
        """Values per bar in time order, put back in the caller's row order."""
        if self.order is None:
            return values
        out = np.empty_like(values)
        out[self.order] = values
        return out

    def wrap(self, values, name):
        values = self.in_caller_order(values)
        if self.index is None:
            return values
        import pandas as pd

        return pd.Series(values, index=self.index, name=name)
