"""How a signal did afterwards, entered where it was first shown and, beside
it, at its own bar as a chart drawn today puts it; by the same code as
``tarvel study``.

    s = tarvel.study("data/daily", "kxian,bi", event="bi:bottom", tz="+08:00")
    s.occurrences   # one row per occurrence, the columns of ``tarvel study -o``
    s.aggregates    # per set, measure and year, the table ``tarvel study`` prints
"""

from __future__ import annotations

import datetime
import os
from dataclasses import dataclass

import numpy as np

from . import _core
from ._bars import _Bars, _zone
from ._dask import is_market, items, run_on_dask, run_serial, some, wants_dask
from ._engine import chain_names, labels_of
from ._exports import TABLE
from ._replay import _times_by_bar, read_security, replay, zg_section_told

_SCREEN_FAMILIES = ("intraday_screen", "daily_screen", "activity")
_POINT_EXPORTS = ("kxian", "newkxian", "bi", "newbi", "duan", "duan2", "tongji", "buy2_2")
_ZONE_CROSSINGS = ("enter", "leave")


@dataclass(frozen=True)
class Study:
    """occurrences: one row per occurrence (code, kind, value, bar, time,
    shown_bar, shown_time, ended_bar, ended_time, end, withdrawn, then
    shown_rH..., shown_max_rise_H, shown_max_fall_H and the same for
    hindsight_). aggregates: set, measure, year, occurrences, securities,
    hit_rate, mean, median, q1, q3, stdev, diff_mean, t_welch, overlapping
    (missing for the baseline), past_data, gap, no_price."""

    occurrences: "object"
    aggregates: "object"


def _signal(names, event):
    """The signal as the tool reads --event: a dict of the call, whether it
    is a screen, the side (1 top, -1 bottom, 0 either), the zone crossing
    ('enter', 'leave' or '') and the zd call of a zone crossing (or -1)."""
    labels = labels_of(names)
    signal = {"call": len(names) - 1, "screen": True, "side": 0, "zone": "", "lower_call": -1}
    if event is None:
        if TABLE[names[-1]]["family"] not in _SCREEN_FAMILIES:
            raise ValueError(f"event: the last export, {labels[-1]}, is no screen: name the records to study "
                             f"with event= (e.g. event='{labels[-1]}:bottom'), or end the chain with a screen")
        return signal
    label, colon, side = str(event).partition(":")
    sides = {"": 0, "top": 1, "bottom": -1}
    if (side not in sides and side not in _ZONE_CROSSINGS) or (colon and not side):
        raise ValueError(f"event {event!r}: the side after ':' is top or bottom (enter or leave for a zone)")
    if label not in labels:
        raise ValueError(f"event {event!r}: the chain has no call {label} (its calls: {', '.join(labels)})")
    call = len(labels) - 1 - labels[::-1].index(label)
    name = names[call]
    if TABLE[name]["family"] in _SCREEN_FAMILIES:
        raise ValueError(f"event {event!r}: {label} is a screen; leave event out and end the chain with it")
    signal.update(call=call, screen=False)
    if name in ("zg", "zd"):
        # A zone has both edges: zg draws the upper, the zd right after it the lower.
        upper = name == "zg"
        other = call + 1 if upper else call - 1
        if not 0 <= other < len(names) or names[other] != ("zd" if upper else "zg"):
            place = f"follow {label} with zd" if upper else f"put zg right before {label}"
            raise ValueError(f"event {event!r}: a zone needs both edges: {place} in the chain (e.g. 'kxian,bi,zg,zd')")
        if side not in _ZONE_CROSSINGS:
            raise ValueError(f"event {event!r}: say which crossing of the zone: {label}:enter or {label}:leave")
        signal.update(call=call if upper else other, zone=side, lower_call=other if upper else call)
        return signal
    if side in _ZONE_CROSSINGS:
        raise ValueError(f"event {event!r}: enter and leave are crossings of a pivot zone: name zg or zd (e.g. "
                         "'kxian,bi,zg,zd' with event='zg:enter')")
    if name not in _POINT_EXPORTS:
        raise ValueError(f"event {event!r}: {label} gives no records at one bar; study fractals (kxian), stroke "
                         "ends (bi), segment ends (duan), signal bars (buy2_2, tongji) or zone crossings "
                         "(zg:enter, zg:leave)")
    signal["side"] = sides[side]
    return signal


def _day(value, keyword, otherwise):
    if value is None:
        return otherwise
    if isinstance(value, str):
        try:
            value = datetime.date.fromisoformat(value)
        except ValueError:
            raise ValueError(f"{keyword}: give a date as YYYY-MM-DD (e.g. 2020-01-31), not {value!r}") from None
    if isinstance(value, datetime.datetime):
        value = value.date()
    if not isinstance(value, datetime.date):
        raise ValueError(f"{keyword}: give a date as YYYY-MM-DD or a datetime.date, not {value!r}")
    return (value - datetime.date(1970, 1, 1)).days


def _securities(bars, fields):
    """The securities as the shared items: many (a folder, a list of files or
    frames, a mapping code -> bars), or one frame or file named by code=."""
    if is_market(bars):
        return some(items(bars))
    if isinstance(bars, (str, os.PathLike)):
        path = os.fspath(bars)
        return [(str(fields.get("code", os.path.splitext(os.path.basename(path))[0])), path, path, "code" in fields)]
    return [(str(fields.get("code", "000000")), bars, None, True)]


def study(bars, chain, *, event=None, horizons=(1, 5, 10, 20), start=None, end=None, data_folder=None,
          progress=None, client=None, address=None, n_workers=None, batch_size=None, **fields) -> Study:
    """Replays the chain over each security (a folder of bars files, each its
    own security named by its code column or else its file name; a list of
    files or of frames named by attrs['code']; a mapping code -> frame or
    file; or one frame or file, named by code=) and takes each occurrence of
    the signal as first shown and with hindsight. event: 'CALL[:bottom|:top]'
    names a call whose records are the signal ('bi:bottom' a stroke bottom),
    'zg:enter' or 'zg:leave' the close moving into or out of a pivot zone
    (the chain holds zg,zd); None studies the passes of the chain's last export, a screen. start/end
    keep the occurrences first shown on those local dates. Other keywords
    are those of tarvel.replay (param1..param4, tz, period, ...).

    The securities are studied one by one (a progress bar on a terminal, or
    progress=True), or as Dask tasks like tarvel.screen with client=,
    address= or n_workers= (a LocalCluster of that many processes) and
    batch_size=: each worker replays its securities and takes their
    occurrences, and the aggregates are taken here over every security once,
    so both give the same tables (a lost worker's securities are studied
    again elsewhere, and counted once).

    Returns Study(occurrences, aggregates), DataFrames equal to the tables of
    ``tarvel study -o`` and ``tarvel study`` on the same bars."""
    import pandas as pd

    names = chain_names(chain)
    signal = _signal(names, event)
    horizons = [int(h) for h in horizons]
    from_day = _day(start, "start", -(1 << 62))
    to_day = _day(end, "end", 1 << 62)
    if from_day > to_day:
        raise ValueError(f"start {start} is after end {end}: swap them")
    dask = wants_dask(client, address, n_workers, batch_size)
    found = _securities(bars, fields)
    fields = zg_section_told(names, {k: v for k, v in fields.items() if k != "code"}, stacklevel=3)
    plan = {"names": names, "signal": signal, "horizons": horizons,
            "from_day": from_day, "to_day": to_day, "data_folder": data_folder, "fields": fields}
    if dask:
        done = run_on_dask("tarvel.study", found, _study_item, plan, client=client, address=address,
                           n_workers=n_workers, batch_size=batch_size, progress=progress)
    else:
        done = run_serial(found, _study_item, plan, progress)
    frames = [frame for _, frame in done]
    occurrences = pd.concat(frames, ignore_index=True) if frames else pd.DataFrame()
    raw = _core.aggregate_study([part for part, _ in done], horizons)
    aggregates = pd.DataFrame({k: (pd.Series(list(v), dtype=object) if k in ("set", "measure", "year")
                                   else np.asarray(v)) for k, v in raw.items()})
    aggregates["overlapping"] = aggregates["overlapping"].where(aggregates["overlapping"] >= 0)
    return Study(occurrences=occurrences, aggregates=aggregates)


def _study_item(item, plan):
    """One security's (part for the aggregates, occurrences frame), on a Dask
    worker or in this process."""
    import pandas as pd

    code, _, file, _ = item
    fields, names = plan["fields"], plan["names"]
    try:
        code, frame = read_security(item, fields)
        tz = fields.get("tz")
        text, offset_at, bias = _zone(tz)
        labels = labels_of(names)
        log = replay(frame, names, data_folder=plan["data_folder"], **dict(fields, code=code)).log
        prepared = _Bars(frame, tz, bool(fields.get("sort", False)), fields.get("time_format"))
        c = prepared.columns
        part, columns = _core.study_security(
            code, prepared.time, c["open"], c["high"], c["low"], c["close"], c["volume"], text, offset_at, bias,
            [labels.index(label) for label in log["call"]], list(log["kind"]),
            log["bar"].to_numpy(dtype=np.int64).tolist(), log["value"].to_numpy(dtype=np.float32).tolist(),
            log["shown_bar"].to_numpy(dtype=np.int64).tolist(), log["ended_bar"].to_numpy(dtype=np.int64).tolist(),
            list(log["end"]), plan["signal"]["call"], plan["signal"]["screen"], plan["signal"]["side"],
            plan["horizons"], plan["from_day"], plan["to_day"], zone=plan["signal"]["zone"],
            lower_call=plan["signal"]["lower_call"])
    except Exception as error:
        if hasattr(error, "add_note"):
            error.add_note(f"while studying {file or code}")
        raise
    times = _times_by_bar(frame, prepared)

    def time_of(positions):
        positions = np.asarray(positions, dtype=np.int64)
        picked = times.iloc[np.where(positions >= 0, positions, 0)].reset_index(drop=True)
        return picked.where(pd.Series(positions >= 0)) if len(positions) else picked

    data = {"code": pd.Series([code] * len(columns["kind"]), dtype=object),
            "kind": pd.Series(list(columns["kind"]), dtype=object),
            "value": pd.Series(np.asarray(columns["value"]))}
    for column in ("bar", "shown_bar", "ended_bar"):
        data[column] = pd.Series(np.asarray(columns[column]))
        data["time" if column == "bar" else column.replace("_bar", "_time")] = time_of(columns[column])
    data["end"] = pd.Series(list(columns["end"]), dtype=object)
    data["withdrawn"] = pd.Series(np.asarray(columns["withdrawn"]))
    for key, values in columns.items():
        if key.startswith(("shown_r", "shown_max", "hindsight_")):
            data[key] = pd.Series(np.asarray(values))
    order = ["code", "kind", "value", "bar", "time", "shown_bar", "shown_time", "ended_bar", "ended_time", "end",
             "withdrawn"] + [k for k in data if k.startswith(("shown_r", "shown_max", "hindsight_"))]
    return part, pd.DataFrame(data, columns=order)
