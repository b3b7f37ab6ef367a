"""Calls and chains of exports on one library state, with the tool's
parameter sources and refusal rules."""

import difflib
import os
import threading
import warnings
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import _core
from ._bars import _Bars, _period_code, _standard_bias
from ._errors import ChainWarning, RefusedError, RefusedWarning, check_errors_keyword
from ._exports import CALL_KEYWORDS, RECORD_KEYWORDS, TABLE, keywords_of

EXPORTS: Tuple[str, ...] = tuple(_core.EXPORTS)

SOURCES_HELP = ("a number, an array or Series of one value per bar, '@EXPORT' or '-@EXPORT' (an earlier "
                "output of the chain), 'macd[:F:S:G]', 'section:K', 'index[:COLUMN]' (with index=), "
                "'col:NAME' (a column of the bars), or a dict {export: source}")


def _unknown_export(name: str) -> ValueError:
    close = difflib.get_close_matches(name, EXPORTS, n=1)
    hint = f" (did you mean {close[0]}?)" if close else ""
    return ValueError(f"unknown export {name!r}{hint}; known: {', '.join(EXPORTS)}")


def check_keywords(function: str, names: Sequence[str], given: Mapping[str, Any], extra: Sequence[str] = (),
                   leave_out: Sequence[str] = (), first: Sequence[str] = ()) -> None:
    """A TypeError naming every keyword the call takes (its own `first`, then
    the export's less `leave_out`, then `extra`), for one it does not."""
    known = list(keywords_of(names[0])) if len(names) == 1 else list(RECORD_KEYWORDS + CALL_KEYWORDS)
    known = list(first) + [k for k in known if k not in leave_out and k not in first]
    known += [k for k in extra if k not in known]
    for keyword in given:
        if keyword not in known:
            close = difflib.get_close_matches(keyword, known, n=1)
            hint = f" (did you mean {close[0]}?)" if close else ""
            raise TypeError(f"{function}() got an unknown keyword {keyword!r}{hint}; "
                            f"its keywords are: {', '.join(known)}")


def chain_names(names: Union[str, Sequence[str]]) -> List[str]:
    if isinstance(names, str):
        names = names.split(",")
    names = [str(n).strip() for n in names]
    if not names or any(not n for n in names):
        raise ValueError(f"chain: empty export name in {names!r}")
    for name in names:
        if name not in TABLE:
            raise _unknown_export(name)
    return names


def labels_of(names: Sequence[str]) -> List[str]:
    """The exports' names; a name's second call is 'name#2', as in the tool."""
    labels, seen = [], {}
    for name in names:
        seen[name] = seen.get(name, 0) + 1
        labels.append(name if seen[name] == 1 else f"{name}#{seen[name]}")
    return labels


def check_chain(names: Sequence[str]) -> Tuple[int, str]:
    """(position, reason) of the first export the calling order fails, or (-1, '')."""
    checker = getattr(_core, "check_chain", None)
    if checker is None:
        return -1, ""
    reason = checker(list(names))
    if not reason:
        return -1, ""
    for k in range(len(names)):
        if checker(list(names[: k + 1])):
            return k, reason
    return len(names) - 1, reason


def _last_refusal(state, status: int, name: str, bars: int) -> str:
    """The library's reason in the package's words: the keywords that fill the
    record fields it names, newest= for a series longer than the export takes."""
    last = getattr(state, "last_refusal", None)
    if last is None:
        return f"{name} returned -1 (refused)" if status == -1 else ""
    reason = last()
    max_bars = TABLE[name].get("max_bars")
    return _core.host_reason(reason, -1 if max_bars is None else int(max_bars), bars) if reason else reason


def check_newest(newest) -> Optional[int]:
    """newest=: None (every bar) or a count of 1 or more."""
    if newest is None:
        return None
    if isinstance(newest, bool) or not isinstance(newest, (int, np.integer)):
        raise TypeError(f"newest: expected a number of bars (1 or more) or None, got {newest!r}")
    if newest < 1:
        raise ValueError(f"newest: expected 1 or more bars, got {newest}")
    return int(newest)


class _NewestBars(_Bars):
    """The newest `count` bars of a series: the arrays the exports read, and
    the caller's rows they come from (results align with those rows only;
    a parameter of one value per row of the whole frame is cut alike)."""

    def __init__(self, whole: _Bars, count: int):
        drop = max(0, whole.n - count)
        # The caller's rows of the kept bars, in time order.
        self.kept = np.arange(drop, whole.n) if whole.order is None else np.asarray(whole.order[drop:])
        rows = np.sort(self.kept)
        self.whole_n = whole.n
        self.whole_index = whole.index
        self.has_volume = whole.has_volume
        self.n = whole.n - drop
        self.time = np.ascontiguousarray(whole.time[drop:])
        self.columns = {c: np.ascontiguousarray(v[drop:]) for c, v in whole.columns.items()}
        self.index = None if whole.index is None else whole.index[rows]
        self.order = None if whole.order is None else np.searchsorted(rows, self.kept)

    def to_time_order(self, values):
        if values is None:
            return values
        return np.ascontiguousarray(values[self.kept])


def keep_newest(prepared: _Bars, newest: Optional[int]) -> _Bars:
    """The newest bars of the series (all when newest is None or not fewer)."""
    if newest is None or prepared.n <= newest or isinstance(prepared, _NewestBars):
        return prepared
    return _NewestBars(prepared, newest)


def rows_in_time_order(prepared: _Bars) -> np.ndarray:
    """The caller's row of each bar the exports read, in time order."""
    if isinstance(prepared, _NewestBars):
        return prepared.kept
    return np.arange(prepared.n) if prepared.order is None else np.asarray(prepared.order)


class _Column:
    """Case-insensitive columns of the bars (or index) as given."""

    def __init__(self, raw):
        self.raw = raw
        keys = list(raw.columns) if hasattr(raw, "columns") else list(raw.keys())
        self.names = {str(k).lower(): k for k in keys}

    def get(self, name: str, what: str, option: str, text: str) -> np.ndarray:
        key = self.names.get(name.lower())
        if key is None:
            raise ValueError(f"{option} {text!r}: the {what} have no column {name!r} "
                             f"(columns: {', '.join(map(str, self.names.values()))})")
        values = np.asarray(self.raw[key])
        if values.dtype.kind not in "fiub":
            raise TypeError(f"{option} {text!r}: column {name!r} holds no numbers (dtype {values.dtype})")
        return values.astype(np.float32)


def _read_index(index, tz):
    if isinstance(index, (str, os.PathLike)):
        from . import _bars

        reader = getattr(_bars, "read_bars", None)
        if reader is not None:
            return reader(index, tz=tz)
        import pandas as pd

        return pd.read_csv(index)
    return index


class _Index:
    """The index series of index[:COLUMN] sources: times and columns."""

    def __init__(self, index, tz):
        raw = _read_index(index, tz)
        self.bars = _Bars(raw, tz)
        self.columns = _Column(raw)
        self.name = os.fspath(index) if isinstance(index, (str, os.PathLike)) else "index"

    def aligned(self, column: str, bars: _Bars, option: str, text: str) -> np.ndarray:
        """The column at the bars' times: the index bar of the same time or the latest before it."""
        values = self.bars.to_time_order(self.columns.get(column, "index bars", option, text))
        if bars.n == 0:
            return np.zeros(0, np.float32)
        position = np.searchsorted(self.bars.time, bars.time, side="right") - 1
        if position.min() < 0:
            first = int(np.argmax(position < 0))
            raise ValueError(f"{option} {text!r}: bar {first} (time {int(bars.time[first])} UTC seconds) is older "
                             f"than the first bar of {self.name}")
        return values[position]


class _Call:
    """One chain's calls on one series: resolves each call's parameters."""

    def __init__(self, names, prepared: _Bars, raw, fields, index: Optional[_Index]):
        self.names = names
        self.labels = labels_of(names)
        self.prepared = prepared
        self.raw = raw
        self.fields = fields
        self.index = index
        self.outputs: List[np.ndarray] = []
        self.told_zg = False
        for p in range(1, 5):
            self._check(f"param{p}", fields.get(f"param{p}"))

    def _check(self, option, value):
        if isinstance(value, Mapping):
            for export, source in value.items():
                if export not in self.names:
                    raise ValueError(f"{option}: {export!r} is not in the chain {','.join(self.names)}")
                self._check_reference(option, source, export)
        else:
            self._check_reference(option, value, None)

    def _check_reference(self, option, value, user):
        if not isinstance(value, str):
            return
        source = _core.parse_source(value, option)
        if source["kind"] != "chain":
            return
        name = source["name"]
        if name not in self.names:
            raise ValueError(f"{option}: {value!r} names no export of the chain (use '@EXPORT' with one of "
                             f"{', '.join(self.names)})")
        if user is not None and self.names.index(name) >= self.names.index(user):
            raise ValueError(f"{option}: {user}={value!r}: {name} is not called before {user}")

    def source(self, k: int, p: int):
        value = self.fields.get(f"param{p}")
        if isinstance(value, Mapping):
            value = value.get(self.names[k], None)
        if value is None and p == 1 and self.names[k] == "zg":
            # zg reads where each section of zones begins; without a source
            # the usual one: a single section from the first bar.
            if not self.told_zg:
                warnings.warn(ChainWarning("zg has no param1: it takes one section from the first bar "
                                           "('section:1'); param1={'zg': SOURCE} gives it another"), stacklevel=6)
                self.told_zg = True
            return "section:1"
        if value is None and p == 1 and self.index is not None:
            value = "index"
        return value

    def resolve(self, k: int, option: str, value) -> np.ndarray:
        n = self.prepared.n
        if isinstance(value, str):
            # The tool's reader of sources (tools/records), so that both read a text alike.
            source = _core.parse_source(value, option)
            kind = source["kind"]
            if kind == "constant":
                return np.full(n, source["value"], dtype=np.float32)
            if kind == "chain":
                earlier = [j for j in range(k) if self.names[j] == source["name"]]
                out = self.outputs[earlier[-1]].copy() if earlier else np.zeros(n, np.float32)
                return -out if source["negate"] else out
            if kind == "macd":
                return _core.macd_source(self.prepared.columns["close"], value, option)
            if kind == "section":
                out = np.zeros(n, np.float32)
                if n:
                    out[0] = source["value"]
                return out
            if kind == "index":
                if self.index is None:
                    raise ValueError(f"{option} {value!r}: needs index= (a DataFrame or a bars file)")
                return self.index.aligned(source["name"], self.prepared, option, value)
            column = source["name"]
            if isinstance(self.raw, _Bars) or column.lower() in self.prepared.columns:
                return self._prepared_column(column, option, value)
            return self.prepared.to_time_order(_Column(self.raw).get(column, "bars", option, value))
        if np.isscalar(value):
            if not isinstance(value, (int, float, np.number)) or isinstance(value, bool):
                raise TypeError(f"{option}: expected {SOURCES_HELP}; got {value!r}")
            return np.full(n, value, dtype=np.float32)
        try:
            import pandas as pd

            rows = getattr(self.prepared, "whole_index", self.prepared.index)
            if isinstance(value, pd.Series) and rows is not None and not value.index.equals(rows):
                value = value.reindex(rows)
        except ImportError:  # pragma: no cover
            pass
        array = np.asarray(value)
        if array.dtype.kind not in "fiub":
            raise TypeError(f"{option}: expected numbers, got dtype {array.dtype}; a parameter is {SOURCES_HELP}")
        rows = getattr(self.prepared, "whole_n", n)  # with newest=, one value per row of the whole frame
        if array.shape != (rows,):
            raise ValueError(f"{option}: expected {rows} values (one per bar), got shape {array.shape}")
        return self.prepared.to_time_order(np.ascontiguousarray(array, dtype=np.float32))

    def _prepared_column(self, column, option, text):
        if column.lower() in self.prepared.columns:
            return self.prepared.columns[column.lower()]
        raise ValueError(f"{option} {text!r}: the bars have no column {column!r}")

    def params(self, k: int):
        """Param1..3 point at zeros without a source, Param4 is null; Param1Start
        is 0 with a parameter 1 and -1 without, as a host formula gives them."""
        arrays, has1 = [], False
        for p in range(1, 5):
            value = self.source(k, p)
            if value is None:
                arrays.append(None if p == 4 else np.zeros(self.prepared.n, np.float32))
                continue
            has1 = has1 or p == 1
            arrays.append(self.resolve(k, f"param{p}", value))
        start = self.fields.get("param1_start")
        return arrays, int(start) if start is not None else (0 if has1 else -1)


def _report(export: str, status: Optional[int], reason: str, errors: str, stacklevel: int) -> None:
    if errors == "raise":
        raise RefusedError(export, status, reason)
    if errors == "warn":
        warnings.warn(RefusedWarning(export, status, reason), stacklevel=stacklevel)


class Engine:
    """One library state. Calls on one Engine see each other's work, in order
    (kxian, then bi, then duan ...); two Engines share nothing, so each thread
    may run its own. The GIL is released while an export runs.

    An Engine may be shared by threads: it holds a lock across each call and
    each whole chain, so a second thread waits until the first is done (one
    thread's chain never sees another's calls in between). For work in
    parallel, give each thread an Engine of its own (or use the module-level
    functions, which take a fresh one each time and wait for nothing).

    ``attrs`` holds the status and reason of the last call or chain (the same
    dict as the result's ``.attrs``, also for dict input)."""

    def __init__(self, data_folder: Union[str, "os.PathLike[str]", None] = None) -> None:
        """data_folder: where the big-order exports (ddx, ddy, ddz, ddetime)
        read CODE.dat; by default the folder published by the data collector."""
        self._state = _core.State()
        # Held across a call or a chain: the state carries work from export
        # to export, and another thread's call in between would corrupt it.
        # Reentrant, so that a warning handler may use the same Engine.
        self._lock = threading.RLock()
        self.attrs: Dict[str, Any] = {}
        self._data_folder = None if data_folder is None else os.path.abspath(os.fspath(data_folder))
        if self._data_folder is not None:
            self._state.set_data_folder(self._data_folder)

    def _reset(self) -> None:
        """The state as this Engine began, in the same storage."""
        with self._lock:
            self._state.reset()
            if self._data_folder is not None:
                self._state.set_data_folder(self._data_folder)

    def call(self, name: str, bars, **fields):
        """Runs one export on this state and returns its values: a float32
        Series aligned with the bars (a numpy array for dict input), with
        .attrs['export'], ['status'] and ['reason']. See help(tarvel.NAME)
        for each export's keywords; errors='raise' (default), 'warn' or
        'ignore' says what a refusal does."""
        if name not in TABLE:
            raise _unknown_export(name)
        check_keywords(name, [name], fields)
        with self._lock:
            prepared = self._run([name], bars, fields, stacklevel=4, single=True)
            values = prepared.wrap(self._last[1][0], name)
            if hasattr(values, "attrs"):
                values.attrs = dict(self.attrs)
        return values

    def chain(self, bars, names: Union[str, Sequence[str]], **fields):
        """Runs exports in order on one series and this state, as a host's
        formula does: a DataFrame with one column per call (a dict of arrays
        for dict input; a second call of NAME is column 'NAME#2'), with
        .attrs['status'] and .attrs['reason'] per column. The calling order
        is checked first; a refusal raises tarvel.RefusedError unless
        errors='warn' or 'ignore'. A parameter may be a source per export:
        param1={'zg': 'section:1', 'macds': 'macd'}."""
        names = chain_names(names)
        check_keywords("chain", names, fields)
        with self._lock:
            outputs = self._frame(self._run(names, bars, fields, stacklevel=4))
            if hasattr(outputs, "attrs"):
                outputs.attrs = {"status": dict(self.attrs["status"]), "reason": dict(self.attrs["reason"])}
        return outputs

    def _run(self, names: List[str], bars, fields, stacklevel: int, single: bool = False,
             prepared: Optional[_Bars] = None):
        errors = fields.get("errors", "raise")
        check_errors_keyword(errors)
        tz = fields.get("tz")
        newest = check_newest(fields.get("newest"))
        if prepared is None:
            prepared = bars if isinstance(bars, _Bars) else \
                _Bars(bars, tz, bool(fields.get("sort", False)), fields.get("time_format"))
        prepared = keep_newest(prepared, newest)
        index = fields.get("index")
        if index is not None and not isinstance(index, _Index):
            index = _Index(index, tz)
        plan = _Call(names, prepared, bars, fields, index)
        period = _period_code(fields.get("period", "daily"))
        code = str(fields.get("code", "000000"))
        series_flag = int(fields.get("series_flag", 0))
        if tz is not None:
            # The bars' zone is the host's: the big-order readers and the
            # intraday screens convert with its standard bias.
            self._state.set_zone_bias(_standard_bias(tz))
        labels = plan.labels
        statuses: Dict[str, int] = {}
        reasons: Dict[str, str] = {}
        early, early_reason = check_chain(names) if len(names) > 1 else (-1, "")
        if early >= 0:
            _report(names[early], None, early_reason, errors, stacklevel + 1)
        c = prepared.columns
        for name in names:
            prepared.require_volume(name)
        for k, name in enumerate(names):
            params, start = plan.params(k)
            result = np.zeros(prepared.n, dtype=np.float32)
            status = _core.call(self._state, name, prepared.time, c["open"], c["high"], c["low"], c["close"],
                                c["volume"], period, code, series_flag, start, params[0], params[1], params[2],
                                params[3], result)
            reason = _last_refusal(self._state, status, name, prepared.n)
            if not reason and k == early:
                reason = early_reason
            plan.outputs.append(result)
            statuses[labels[k]] = int(status)
            reasons[labels[k]] = reason
            self.attrs = {"export": name, "status": int(status), "reason": reason} if single else \
                {"status": statuses, "reason": reasons}
            if reason and k != early:
                _report(name, int(status), reason, errors, stacklevel + 1)
        self._last = (labels, plan.outputs, [statuses[label] for label in labels],
                      [reasons[label] for label in labels])
        return prepared

    def _frame(self, prepared: _Bars):
        labels = self._last[0]
        outputs = [prepared.in_caller_order(values) for values in self._last[1]]
        if prepared.index is None:
            return dict(zip(labels, outputs))
        import pandas as pd

        return pd.DataFrame(dict(zip(labels, outputs)), index=prepared.index)
