"""Screens over many securities, with the tool's chain and pass rule:
serially in this process, or as batches of files read by Dask workers."""

import os
import threading
import warnings
from typing import Any, Dict, Mapping, Optional, Sequence, Union

import numpy as np

from . import _core
from ._dask import DASK_KEYWORDS, Item, items as _items, run_on_dask, run_serial
from ._bars import BarsWarning, _Bars, _zone, read_bars
from ._engine import Engine, _Index, chain_names, check_keywords, check_newest, keep_newest, labels_of, \
    rows_in_time_order
from ._resample import LEVELS
from .structure import _shortest_decimal

RESULT_COLUMNS = ["code", "result", "value", "time", "status", "reason"]
PASS_COLUMNS = ["code", "value", "time"]
_TIME_COLUMNS = ("time", "date", "datetime", "timestamp")
# The keywords of the screens themselves, ahead of the chain's in a TypeError.
_SERIAL_KEYWORDS = ("within", "minimum", "all", "sort", "progress", "data_folder", "keep_going", "level")
_DASK_KEYWORDS = _SERIAL_KEYWORDS + DASK_KEYWORDS
# What a bars file or frame that cannot be read raises (BarsError is a ValueError).
_BAD_INPUT = (ValueError, OSError, KeyError)

_BARS_COLUMNS = ("open", "high", "low", "close", "volume")


def _columns_read(fields, kind: str):
    """The columns the parameters read: of the bars (kind 'column', col:NAME)
    or of the index (kind 'index', index:NAME), in the order given."""
    names = []
    for p in range(1, 5):
        value = fields.get(f"param{p}")
        for source in (value.values() if isinstance(value, Mapping) else [value]):
            if isinstance(source, str):
                try:
                    read = _core.parse_source(source, f"param{p}")
                except ValueError:
                    continue  # the chain's own call says what is wrong with it
                if read["kind"] == kind:
                    names.append(read["name"])
    return names


def _reads_other_columns(fields) -> bool:
    """Whether a parameter names a column of the bars beyond open..volume."""
    return any(name.lower() not in _BARS_COLUMNS for name in _columns_read(fields, "column"))


def _read_at_level(path, plan, columns):
    """A bars file read and resampled to the plan's level by the code of
    `tarvel screen --level`: (the bars and the columns read at the level,
    their times as resample labels them, the zone's bias, the reader's notes,
    the code the file names). A column without a meaning at the level (not a
    price, the volume or the amount) is refused with the tool's message."""
    fields = plan["fields"]
    text, offset_at, bias = _zone(fields.get("tz"))
    newest = check_newest(fields.get("newest")) or 0
    return _core.read_bars_file_at_level(os.fspath(path), text, offset_at, bias, fields.get("time_format") or "",
                                         bool(fields.get("sort", False)), plan["level"], newest, columns)


def _frames_at_level(what: str):
    return TypeError(f"level=: {what} is a DataFrame; level= resamples bars files, as tarvel screen --level does: "
                     "resample the frame first (tarvel.resample(frame, LEVEL)) and screen that with period=LEVEL")


class _ReaderBars(_Bars):
    """Bars as the shared reader gives them: in time order and checked
    already, so they are taken as they are."""

    def __init__(self, arrays):
        self.index = None
        self.order = None
        self.has_volume = "volume" in arrays
        self.n = len(arrays["time"])
        self.time = arrays["time"]
        self.columns = {c: arrays[c] for c in ("open", "high", "low", "close")}
        self.columns["volume"] = arrays["volume"] if self.has_volume else np.zeros(self.n, np.float32)


def _load(source, plan):
    """(bars as given to the chain, their _Bars, the time of bar k, the zone's
    bias for the state or None, the code the file names or ''). Files are
    read by the tool's reader: the same bars, times and messages as
    `tarvel screen`, as arrays when the zone needs no zone database."""
    tz = plan["fields"].get("tz")
    newest = check_newest(plan["fields"].get("newest"))
    if plan["level"] is not None:
        if not isinstance(source, (str, os.PathLike)):
            raise _frames_at_level("a security")
        arrays, texts, bias, notes, code = _read_at_level(source, plan, plan["columns"])
        for note in notes:
            warnings.warn(note, BarsWarning, stacklevel=4)
        prepared = _ReaderBars(arrays)
        return arrays, prepared, lambda k: texts[k].decode(), bias, code
    if isinstance(source, (str, os.PathLike)):
        zone = "local" if tz is None else str(tz)
        if plan["fast_reader"] and _core.is_fixed_or_local(zone):
            arrays, texts, bias, notes, code = _core.read_bars_file(os.fspath(source), zone)
            for note in notes:
                warnings.warn(note, BarsWarning, stacklevel=4)
            prepared = keep_newest(_ReaderBars(arrays), newest)
            rows = rows_in_time_order(prepared)
            return arrays, prepared, lambda k: texts[int(rows[k])].decode(), bias, code
        raw = read_bars(source, tz=tz)
    else:
        raw = source
    prepared = keep_newest(_Bars(raw, tz), newest)
    rows = rows_in_time_order(prepared)
    code = raw.attrs.get("code", "") if hasattr(raw, "attrs") else ""
    return raw, prepared, lambda k: _time_at(raw, int(rows[k])), None, code


def _time_at(raw, k: int):
    """The time value of row k of a frame or a dict of arrays, as given."""
    if hasattr(raw, "columns"):
        names = {str(c).lower(): c for c in raw.columns}
        column = next((names[c] for c in _TIME_COLUMNS if c in names), None)
        return raw[column].iloc[k] if column is not None else raw.index[k]
    names = {str(c).lower(): c for c in raw.keys()}
    column = next(names[c] for c in _TIME_COLUMNS if c in names)
    return np.asarray(raw[column])[k]


_INDEX_CACHE: Dict[Any, _Index] = {}


def _index_for(index, tz, plan=None):
    """The index series, read once per worker process for a file; with a
    screen's level, resampled to it as each security is."""
    plan = plan or {"level": None, "index_columns": []}
    if index is None or isinstance(index, _Index):
        return index
    if not isinstance(index, (str, os.PathLike)):
        if plan["level"] is not None:
            raise _frames_at_level("index=")
        return _Index(index, tz)
    path = os.path.realpath(os.fspath(index))
    stat = os.stat(path)
    key = (path, stat.st_mtime_ns, stat.st_size, str(tz), plan["level"], tuple(plan["index_columns"]))
    # Threads of a worker share the cache (an _Index is only read): each
    # keeps the one it found, whatever another thread puts in its place.
    found = _INDEX_CACHE.get(key)
    if found is None and plan["level"] is not None:
        # The whole index at the level (newest= cuts the securities only).
        arrays, _, _, notes, _ = _read_at_level(index, dict(plan, fields=dict(plan["fields"], newest=None)),
                                                plan["index_columns"])
        for note in notes:
            warnings.warn(note, BarsWarning, stacklevel=4)
        found = _Index(arrays, tz)
        found.name = os.fspath(index)
        _INDEX_CACHE.clear()
        _INDEX_CACHE[key] = found
    if found is None:
        found = _Index(os.fspath(index), tz)
        _INDEX_CACHE.clear()
        _INDEX_CACHE[key] = found
    return found


# One set of engines per thread: a Dask worker runs several tasks at once in
# threads, and an engine carries one security's work from call to call.
_ENGINES = threading.local()


def _engine_for(data_folder) -> Engine:
    """This thread's engine for a screen, reset for every security: nothing
    of one security reaches the next, and its storage is reused."""
    engines = getattr(_ENGINES, "by_folder", None)
    if engines is None:
        engines = _ENGINES.by_folder = {}
    engine = engines.get(data_folder)
    if engine is None:
        engine = engines[data_folder] = Engine(data_folder)
    else:
        engine._reset()
    return engine


def _judge(item: Item, plan: Dict[str, Any], index) -> Dict[str, Any]:
    """Runs the chain on one security on a fresh state and judges the last
    export's output: refused when any call was refused; otherwise it passes
    when a value in the newest `within` bars is non-zero (NaN counts as zero),
    the newest such value, at least `minimum` when given."""
    code, source, file, given = item
    try:
        try:
            raw, prepared, time_of, bias, named = _load(source, plan)
        except _BAD_INPUT as error:
            if not plan["keep_going"]:
                raise
            return _bad_input_row(code, file, error)
        code = code if given or not named else named
        engine = _engine_for(plan["data_folder"])
        fields = dict(plan["fields"], code=code, errors="ignore")
        if bias is not None:
            fields.pop("tz", None)
            if "tz" in plan["fields"]:
                engine._state.set_zone_bias(bias)
        if index is not None:
            fields["index"] = index
        engine._run(plan["names"], raw, fields, stacklevel=2, prepared=prepared)
    except Exception as error:
        if hasattr(error, "add_note"):
            error.add_note(f"while screening {file or code}")
        raise
    labels, outputs, statuses, reasons = engine._last
    row = {"code": code, "result": "fail", "value": 0.0, "time": None, "status": statuses[-1], "reason": ""}
    n = prepared.n
    if n:
        row["time"] = time_of(n - 1)
    refused = [(label, reasons[k] or f"status {statuses[k]}") for k, label in enumerate(labels)
               if statuses[k] == -1 or reasons[k]]
    if refused:
        row.update(result="refused", reason=f"{refused[0][0]}: {refused[0][1]}")
        return row
    values = outputs[-1]
    if not n:
        return row
    row["value"] = float(values[n - 1])
    window = values[max(0, n - plan["within"]):]
    hits = np.flatnonzero((window != 0) & ~np.isnan(window))
    if hits.size:
        k = n - window.size + int(hits[-1])
        value = float(values[k])
        minimum = plan["minimum"]
        row.update(value=value, time=time_of(k),
                   result="pass" if minimum is None or value >= minimum else "fail")
    return row


def _bad_input_row(code, file, error) -> Dict[str, Any]:
    """The row of a security whose bars could not be read (keep_going): its
    reason names the file, as the tool's message does; nothing ran."""
    if isinstance(error, OSError) and error.strerror:
        reason = f"{error.filename or file or code}: {error.strerror}"
    else:
        reason = str(error.args[0]) if isinstance(error, KeyError) and error.args else str(error)
        where = file or code
        if where and not reason.startswith(where):
            reason = f"{where}: {reason}"
    return {"code": code, "result": "bad-input", "value": 0.0, "time": None, "status": -1, "reason": reason}


def _warn_skipped(rows, stacklevel: int):
    """One BarsWarning per security keep_going skipped, in the caller's
    process (a Dask worker's warning would not reach the user)."""
    for row in rows:
        if row["result"] == "bad-input":
            warnings.warn(f"skipped {row['reason']}", BarsWarning, stacklevel=stacklevel + 1)


def _judge_item(item: Item, plan: Dict[str, Any]) -> Dict[str, Any]:
    """One security's row, on a Dask worker or in this process."""
    return _judge(item, plan, _index_for(plan["index"], plan["fields"].get("tz"), plan))


def _passed(row) -> int:
    return row["result"] == "pass"


def _plan(function, own_keywords, exports, within, minimum, data_folder, keep_going, level, fields) -> Dict[str, Any]:
    names = chain_names(exports)
    if level is not None and level not in LEVELS:
        raise ValueError(f"level: expected one of {', '.join(LEVELS)}, got {level!r}")
    check_newest(fields.get("newest"))
    if "errors" in fields:
        raise TypeError(f"{function}() takes no errors=: refusals are rows with result 'refused' (see all=True)")
    if "code" in fields:
        raise TypeError(f"{function}() takes no code=: each security's code is its file name or mapping key")
    check_keywords(function, names, fields, leave_out=("errors", "code"), first=own_keywords)
    if int(within) < 1:
        raise ValueError(f"within: expected 1 or more bars, got {within}")
    fields = dict(fields)
    if level is not None and "period" not in fields:
        fields["period"] = level  # the level's own code unless period= names another
    index = fields.pop("index", None)
    if isinstance(index, os.PathLike):
        index = os.fspath(index)
    return {"names": names, "labels": labels_of(names), "fields": fields, "index": index, "within": int(within),
            "minimum": None if minimum is None else float(minimum),
            "data_folder": None if data_folder is None else os.path.abspath(os.fspath(data_folder)),
            "fast_reader": not _reads_other_columns(fields), "keep_going": bool(keep_going), "level": level,
            "columns": _columns_read(fields, "column"), "index_columns": _columns_read(fields, "index")}


def _frame(rows, all: bool, sort: str):
    import pandas as pd

    frame = pd.DataFrame(rows, columns=RESULT_COLUMNS)
    # The 32-bit values as the float64 of their shortest text: 4.5777054, not 4.577705383300781.
    frame["value"] = _shortest_decimal(frame["value"].to_numpy())
    if not all:
        frame = frame[frame["result"] == "pass"][PASS_COLUMNS]
    if sort == "value":
        frame = frame.sort_values("value", ascending=False, kind="stable")
    else:
        frame = frame.sort_values("code", kind="stable")
    return frame.reset_index(drop=True)


def _check_sort(sort):
    if sort not in ("code", "value"):
        raise ValueError(f"sort: expected 'code' or 'value', got {sort!r}")


def screen_serial(securities, exports: Union[str, Sequence[str]], *, within: int = 1,
                  minimum: Optional[float] = None, all: bool = False, sort: str = "code",
                  progress: Optional[bool] = None, data_folder=None, keep_going: bool = False,
                  level: Optional[str] = None, **fields):
    """Runs a chain on each security in turn, as `tarvel screen` does, and
    returns the securities that pass: a DataFrame with code, value and time.

    securities: a folder of bars files (its *.csv files), an iterable of bars
    files (the code is the file name) or a mapping code -> DataFrame or file.
    exports: the screen export or a chain ending in it ("kxian,bi,buy2_2").
    A security passes when its last export has a non-zero value in the newest
    `within` bars, the newest such value being at least `minimum` when given;
    value and time are that value and its bar's time. A security any of whose
    calls is refused does not pass. all=True lists every security with
    result ('pass', 'fail', 'refused'), value, time, the last export's status
    and the refusal's reason. sort='value' orders by value, highest first.
    A security whose bars cannot be read (a missing or bad file) stops the
    screen with its error; keep_going=True makes it a row with result
    'bad-input', status -1 and the reason instead (listed with all=True) and
    warns with a BarsWarning for each, as the tool's --keep-going does.
    level: "5min", "15min", "30min", "60min", "daily", "weekly" or "monthly"
    resamples each bars file (A-share sessions) and the index= file to that
    level first and screens those bars, as `tarvel screen --level` does:
    period= defaults to the level's code, newest= keeps the newest bars of
    the level, times are the level's labels; of the columns a parameter reads
    (col:NAME, index:NAME) the prices, the volume and the amount (summed)
    are taken at the level and any other raises BarsError.
    Other keywords are those of tarvel.chain (period, param1..param4 with the
    same sources, index=, tz, newest= to keep each security's newest bars ...);
    each security runs on a fresh state.
    A progress bar is drawn on standard error when it is a terminal."""
    _check_sort(sort)
    plan = _plan("screen_serial", _SERIAL_KEYWORDS, exports, within, minimum, data_folder, keep_going, level, fields)
    rows = run_serial(_items(securities, plan["index"]), _judge_item, plan, progress, "passed", _passed)
    _warn_skipped(rows, stacklevel=2)
    return _frame(rows, all, sort)


def screen(securities, exports: Union[str, Sequence[str]], *, within: int = 1, minimum: Optional[float] = None,
           all: bool = False, sort: str = "code", progress: Optional[bool] = None, client=None,
           address: Optional[str] = None, n_workers: Optional[int] = None, batch_size: Optional[int] = None,
           data_folder=None, keep_going: bool = False, level: Optional[str] = None, **fields):
    """Like screen_serial, as Dask tasks of `batch_size` securities each
    (default: about four batches per worker), each worker reading its own
    files: on `client`, on the scheduler at `address`, or on a new
    LocalCluster of `n_workers` processes (default: one per core). Gives
    exactly screen_serial's result; a worker lost on the way has its batches
    run again elsewhere. With keep_going=True a file that cannot be read
    becomes its row on the worker, so no worker reports an error for it.
    Starting a LocalCluster from a script needs the
    `if __name__ == "__main__":` guard (its workers import the script)."""
    _check_sort(sort)
    plan = _plan("screen", _DASK_KEYWORDS, exports, within, minimum, data_folder, keep_going, level, fields)
    rows = run_on_dask("tarvel.screen", _items(securities, plan["index"]), _judge_item, plan, client=client,
                       address=address, n_workers=n_workers, batch_size=batch_size, progress=progress,
                       counted="passed", count=_passed)
    _warn_skipped(rows, stacklevel=2)
    return _frame(rows, all, sort)
