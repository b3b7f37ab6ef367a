"""Screens over many securities: serially, or as tasks on a Dask cluster."""

from __future__ import annotations

import os
from typing import Iterable, Mapping

import numpy as np


def _load(source):
    import pandas as pd

    if isinstance(source, (str, os.PathLike)):
        return pd.read_csv(source)
    return source


def _code_of(key):
    if isinstance(key, (str, os.PathLike)):
        return os.path.splitext(os.path.basename(os.fspath(key)))[0]
    return str(key)


def _times(frame):
    import pandas as pd

    for column in ("time", "date", "datetime", "timestamp"):
        if column in frame.columns:
            return pd.to_datetime(frame[column])
    return pd.to_datetime(frame.index)


def _aligned_reference(frame, reference):
    """The reference series' closes at the bars' times (last known value)."""
    import pandas as pd

    ref = _load(reference)
    ref_times = _times(ref)
    bar_times = _times(frame)
    series = pd.Series(ref["close"].to_numpy(dtype=np.float32), index=ref_times).sort_index()
    series = series[~series.index.duplicated(keep="last")]
    return series.reindex(bar_times, method="ffill").fillna(0.0).to_numpy(dtype=np.float32)


def _screen_one(item, export, reference, kwargs):
    from . import Engine

    key, source = item
    frame = _load(source)
    call_kwargs = dict(kwargs)
    if reference is not None:
        call_kwargs["param1"] = _aligned_reference(frame, reference)
    values, status = Engine().call(export, frame, code=_code_of(key), **call_kwargs)
    values = np.asarray(values, dtype=np.float32)
    newest = float(values[-1]) if len(values) else 0.0
    return {"code": _code_of(key), "value": newest, "status": int(status),
            "passed": bool(status != -1 and newest != 0.0)}


def _screen_batch(items, export, reference, kwargs):
    return [_screen_one(item, export, reference, kwargs) for item in items]


def _items(securities):
    if isinstance(securities, Mapping):
        return list(securities.items())
    return [(path, path) for path in securities]


def _frame(rows):
    import pandas as pd

    frame = pd.DataFrame(rows, columns=["code", "value", "status", "passed"])
    return frame.sort_values("code", kind="stable").reset_index(drop=True)


def screen_serial(securities, export, *, reference=None, **kwargs):
    """Runs `export` on each security in turn. `securities` is a mapping
    code -> bars (DataFrame) or an iterable of CSV paths (the code is the file
    name). `reference` (a DataFrame or CSV path with time and close) becomes
    param1, aligned by time: the market index of the tickstrong screens, the
    reference series of VeryActive and CommonActive. Returns a DataFrame with
    code, value (the newest bar's value), status and passed."""
    return _frame([_screen_one(item, export, reference, kwargs) for item in _items(securities)])


def screen(securities, export, *, reference=None, client=None, address=None, batch_size=16, n_workers=None,
           **kwargs):
    """Like screen_serial, as Dask tasks of `batch_size` securities each: on
    `client`, on the scheduler at `address`, or on a new LocalCluster of
    `n_workers` processes. Gives exactly screen_serial's result."""
    from distributed import Client, LocalCluster

    items = _items(securities)
    batches = [items[i:i + batch_size] for i in range(0, len(items), max(1, batch_size))]
    own_cluster = own_client = None
    try:
        if client is None:
            if address is not None:
                client = own_client = Client(address)
            else:
                own_cluster = LocalCluster(n_workers=n_workers or os.cpu_count() or 1, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
                client = own_client = Client(own_cluster)
        futures = client.map(_screen_batch, batches, export=export, reference=reference, kwargs=kwargs,
                             pure=False)
        rows = [row for batch in client.gather(futures) for row in batch]
    finally:
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()
    return _frame(rows)
