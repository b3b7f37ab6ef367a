"""What the host showed on each day: a chain called on every prefix of the
bars, each time on a fresh library state, by the same code as
``tarvel replay``.

    r = tarvel.replay(bars, "kxian,bi", tz="Asia/Shanghai")
    r.log        # one row per record from the call that first showed it to the one that changed it
    r.summary    # per call and kind: how often and how late the records changed

Over a folder, a list of files or frames or a mapping code -> bars, each
security is replayed on its own and its rows get a code column first, as
``tarvel replay --bars DIR`` writes them; with client=, address= or
n_workers= the securities are Dask tasks.
"""

from __future__ import annotations

import os
import warnings
from dataclasses import dataclass
from typing import Mapping

import numpy as np

from . import _core
from ._bars import _Bars, _period_code, _standard_bias, read_bars
from ._dask import DASK_KEYWORDS, is_market, items, run_on_dask, run_serial, some, wants_dask
from ._engine import _Call, _Index, chain_names, check_keywords
from ._errors import ChainWarning

# Sources the replay computes on each prefix itself; the others (columns,
# the aligned index, arrays) are values per bar, which no later bar changes.
_PREFIX_SOURCES = ("constant", "section", "macd", "chain")

LOG_COLUMNS = ("call", "kind", "bar", "time", "last_bar", "last_time", "value", "price", "shown_bar", "shown_time",
               "ended_bar", "ended_time", "end", "moved_to", "reason")


@dataclass(frozen=True)
class Replay:
    """log: the event log, the columns of ``tarvel replay`` (bar columns are
    positions in time order, -1 for none; time columns the bars' own time
    values, missing for none; call, kind, end, reason and a market's code
    categorical). summary: the columns of ``--summary``."""

    log: "object"
    summary: "object"


def _times_by_bar(bars, prepared: _Bars):
    """The bars' own time values, indexable by bar position in time order."""
    from .structure import _bar_times

    times = _bar_times(bars)
    if prepared.order is not None:
        times = times.iloc[prepared.order].reset_index(drop=True)
    return times


def _first_bar(first, times) -> int:
    if first is None:
        return 0
    if isinstance(first, (int, np.integer)) and not isinstance(first, bool):
        return int(first)
    later = np.flatnonzero((times >= first).to_numpy())
    if len(later) == 0:
        raise ValueError(f"first: no bar at or after {first!r}")
    return int(later[0])


def replay(bars, chain, *, first=None, data_folder=None, progress=None, client=None, address=None,
           n_workers=None, batch_size=None, **fields) -> Replay:
    """Calls the chain on bars 0..t for every t from `first` (a bar position,
    or a time: the first bar at or after it; default the first bar) to the
    newest, on a fresh state each time, as a host does when bar t is the
    newest. Parameters are those of tarvel.chain (param1..param4 as sources
    or values per bar, index=, period, code, series_flag, param1_start, tz,
    sort, time_format); macd, section:K and @EXPORT are computed on each
    prefix, so nothing sees a later bar. An array you pass is taken bar by
    bar: it must not hold values computed from later bars.

    bars: one series (a DataFrame or a dict of arrays), or many securities:
    a folder of bars files (each named by its code column, else its file
    name), a list of files or of frames (named by attrs['code']), or a
    mapping code -> frame or file. Many securities are replayed one by one
    (a progress bar on a terminal, or progress=True), or as Dask tasks like
    tarvel.screen with client=, address= or n_workers= (a LocalCluster of
    that many processes) and batch_size=; both give the same rows, in the
    order of the securities, with a code column first.

    Returns Replay(log, summary), DataFrames equal to ``tarvel replay``'s
    output and its ``--summary`` on the same bars."""
    dask = wants_dask(client, address, n_workers, batch_size)
    if not is_market(bars):
        if dask or progress is not None:
            raise TypeError("replay: client=, address=, n_workers=, batch_size= and progress= take many "
                            "securities (a folder, a list of files or frames, a mapping code -> bars), not one series")
        return _replay_series(bars, chain, first, data_folder, fields)
    names = chain_names(chain)
    if "code" in fields:
        raise TypeError("replay() takes no code= for many securities: each one's code is its code column, file "
                        "name or mapping key")
    check_keywords("replay", names, fields, first=("first", "data_folder", "progress") + DASK_KEYWORDS)
    fields = zg_section_told(names, fields, stacklevel=3)
    index = fields.get("index")
    if isinstance(index, os.PathLike):
        fields["index"] = os.fspath(index)
    plan = {"names": names, "first": first, "data_folder": data_folder, "fields": fields}
    found = some(items(bars, fields.get("index")))
    if dask:
        done = run_on_dask("tarvel.replay", found, _replay_item, plan, client=client, address=address,
                           n_workers=n_workers, batch_size=batch_size, progress=progress)
    else:
        done = run_serial(found, _replay_item, plan, progress)
    return Replay(log=with_codes([(code, r.log) for code, r in done]),
                  summary=with_codes([(code, r.summary) for code, r in done]))


def zg_section_told(names, fields, stacklevel):
    """The fields with zg's parameter 1 given as the section it takes
    without one, said once here with a ChainWarning, as one series' call
    says it: a warning on a Dask worker would never reach the caller."""
    fields = dict(fields)
    given = fields.get("param1")
    if "zg" not in names or not (given is None or (isinstance(given, Mapping) and given.get("zg") is None)):
        return fields
    warnings.warn(ChainWarning("zg has no param1: it takes one section from the first bar ('section:1'); "
                               "param1={'zg': SOURCE} gives it another"), stacklevel=stacklevel)
    fields["param1"] = dict(given or {}, zg="section:1")
    return fields


def read_security(item, fields):
    """(code, frame) of one security: a file read by read_bars with the call's
    tz, time_format and sort; a file's code column names it unless the code
    was given (a mapping's key)."""
    code, source, _, given = item
    if isinstance(source, (str, os.PathLike)):
        source = read_bars(source, **{k: fields[k] for k in ("tz", "time_format", "sort") if k in fields})
    named = getattr(source, "attrs", {}).get("code") if not given else None
    return (named or code), source


def with_codes(parts):
    """One frame of every security's rows, a code column first (categorical,
    as the log's repeated texts are), each column joined once."""
    import pandas as pd
    from pandas.api.types import union_categoricals

    frames = [frame for _, frame in parts]
    if not frames:
        return pd.concat(frames, ignore_index=True)  # refused as pandas refuses nothing to join
    labels, codes = pd.factorize(pd.Series([code for code, _ in parts], dtype=object))
    lengths = [len(frame) for frame in frames]
    data = {"code": pd.Categorical.from_codes(np.repeat(labels, lengths), categories=codes)}
    for column in frames[0].columns:
        pieces = [frame[column] for frame in frames]
        if all(isinstance(piece.dtype, pd.CategoricalDtype) for piece in pieces):
            data[column] = union_categoricals(pieces, sort_categories=True)
        else:
            data[column] = pd.concat(pieces, ignore_index=True)
    return pd.DataFrame(data)


def _replay_item(item, plan):
    """One security's (code, Replay), on a Dask worker or in this process."""
    code, _, file, _ = item
    try:
        code, frame = read_security(item, plan["fields"])
        fields = dict(plan["fields"], code=code)
        index = fields.get("index")
        if index is not None and not isinstance(index, _Index):
            from ._screen import _index_for  # read once per process

            fields["index"] = _index_for(index, fields.get("tz"))
        return code, _replay_series(frame, plan["names"], plan["first"], plan["data_folder"], fields)
    except Exception as error:
        if hasattr(error, "add_note"):
            error.add_note(f"while replaying {file or code}")
        raise


def _replay_series(bars, chain, first, data_folder, fields) -> Replay:
    """The replay of one series (see replay)."""
    import pandas as pd

    names = chain_names(chain)
    check_keywords("replay", names, fields)
    tz = fields.get("tz")
    prepared = _Bars(bars, tz, bool(fields.get("sort", False)), fields.get("time_format"))
    for name in names:
        prepared.require_volume(name)
    index = fields.get("index")
    if index is not None and not isinstance(index, _Index):
        index = _Index(index, tz)
    plan = _Call(names, prepared, bars, fields, index)
    params = []
    for k in range(len(names)):
        row = []
        for p in range(1, 5):
            value = plan.source(k, p)
            if isinstance(value, str) and _core.parse_source(value, f"param{p}")["kind"] in _PREFIX_SOURCES:
                row.append(value)
            elif value is None:
                row.append(None)
            else:
                row.append(plan.resolve(k, f"param{p}", value))
        params.append(row)
    start = fields.get("param1_start")
    times = _times_by_bar(bars, prepared)
    folder = "" if data_folder is None else os.path.abspath(os.fspath(data_folder))
    c = prepared.columns
    raw = _core.replay(prepared.time, c["open"], c["high"], c["low"], c["close"], c["volume"],
                       _period_code(fields.get("period", "daily")), str(fields.get("code", "000000")),
                       int(fields.get("series_flag", 0)), None if start is None else int(start), names, params,
                       folder, None if tz is None else _standard_bias(tz), _first_bar(first, times))

    events = raw["events"]

    def time_of(column):
        bars_at = np.asarray(events[column], dtype=np.int64)
        picked = times.iloc[np.where(bars_at >= 0, bars_at, 0)].reset_index(drop=True)
        return picked.where(pd.Series(bars_at >= 0)) if len(bars_at) else picked

    data = {}
    for column in LOG_COLUMNS:
        if column.endswith("_time") or column == "time":
            data[column] = time_of("bar" if column == "time" else column.replace("_time", "_bar"))
        elif column in ("call", "kind", "end", "reason"):
            # A few texts repeated on every row: categories, which a Dask
            # worker sends back as codes instead of a string per row.
            data[column] = pd.Categorical(list(events[column]))
        else:
            data[column] = pd.Series(np.asarray(events[column]))
    log = pd.DataFrame(data)  # in the order of LOG_COLUMNS; columns= would pass every column through objects
    summary = pd.DataFrame({k: (pd.Series(list(v), dtype=object) if k in ("call", "kind") else np.asarray(v))
                            for k, v in raw["summary"].items()})
    return Replay(log=log, summary=summary)
