"""tarvel: stock-chart indicator functions over numpy arrays and pandas frames.

Every export of the library is a function here, taking bars (a pandas
DataFrame with columns time/open/high/low/close/volume, or a DatetimeIndex
instead of the time column, or a dict of arrays) and the call record's other
fields as keyword arguments. Each returns ``(values, status)``: values is a
float32 numpy array, or a pandas Series aligned with the bars when the bars
came as a DataFrame; status is the export's status (-1 means refused, which
is a normal return, not an exception).

The structure engine keeps its work between calls (kxian, then bi, then duan
...): run those through an :class:`Engine`, which owns a state of its own,
or through :func:`chain`. Module-level functions each run on a fresh state.
"""

from __future__ import annotations

import os
from typing import Iterable, Mapping, Sequence

import numpy as np

from . import _core
from ._bars import PERIODS, BarsWarning, _Bars, _period_code, _standard_bias, read_bars

EXPORTS = tuple(_core.EXPORTS)

__all__ = ["Engine", "chain", "call", "screen", "screen_serial", "read_bars", "BarsWarning", "EXPORTS",
           "PERIODS"] + list(_core.EXPORTS)

def _param(value, name, bars: _Bars, outputs, chain_names=()):
    if value is None:
        return None
    if isinstance(value, str):
        if value.startswith("@") and value[1:] in outputs:
            return bars.to_time_order(outputs[value[1:]])
        if value.startswith("@") and value[1:] in chain_names:
            return None  # the exports before the named one get no parameter
        raise ValueError(f"{name}: {value!r} names no export of the chain (use '@EXPORT')")
    if np.isscalar(value):
        return np.full(bars.n, value, dtype=np.float32)
    try:
        import pandas as pd

        if isinstance(value, pd.Series) and bars.index is not None and not value.index.equals(bars.index):
            value = value.reindex(bars.index)
    except ImportError:  # pragma: no cover
        pass
    array = np.asarray(value)
    if array.dtype.kind not in "fiub":
        raise TypeError(f"{name}: expected numbers, got dtype {array.dtype}")
    if array.shape != (bars.n,):
        raise ValueError(f"{name}: expected {bars.n} values (one per bar), got shape {array.shape}")
    return bars.to_time_order(np.ascontiguousarray(array, dtype=np.float32))


class Engine:
    """One library state. Calls on one Engine see each other's work, in order;
    two Engines share nothing, so each thread may run its own."""

    def __init__(self, data_folder=None):
        """data_folder: where the big-order exports (ddx, ddy, ddz, ddetime)
        read CODE.dat; by default the folder published by the data collector
        (or by the first library that needed one)."""
        self._state = _core.State()
        if data_folder is not None:
            self._state.set_data_folder(os.path.abspath(os.fspath(data_folder)))

    def call(self, name, bars, *, period="daily", code="000000", series_flag=0, param1=None, param2=None,
             param3=None, param4=None, param1_start=0, tz=None, sort=False, _prepared=None, _outputs=None,
             _chain=()):
        """Runs one export; returns (values, status). sort=True takes rows of
        any order in time order (results come back in the rows' order)."""
        if name not in EXPORTS:
            raise ValueError(f"unknown export {name!r}; known: {', '.join(EXPORTS)}")
        prepared = _prepared if _prepared is not None else _Bars(bars, tz, sort)
        prepared.require_volume(name)
        if tz is not None:
            # The bars' zone is the host's: the big-order readers and the
            # intraday screens convert with its standard bias.
            self._state.set_zone_bias(_standard_bias(tz))
        outputs = _outputs or {}
        params = [_param(p, f"param{i + 1}", prepared, outputs, _chain)
                  for i, p in enumerate((param1, param2, param3, param4))]
        result = np.zeros(prepared.n, dtype=np.float32)
        c = prepared.columns
        status = _core.call(self._state, name, prepared.time, c["open"], c["high"], c["low"], c["close"],
                            c["volume"], _period_code(period), str(code), int(series_flag), int(param1_start),
                            params[0], params[1], params[2], params[3], result)
        return prepared.wrap(result, name), status

    def chain(self, bars, names: Sequence[str] | str, **kwargs):
        """Runs exports in order on one series. A parameter may be an export's
        output, '@NAME': the exports after NAME get its output, the ones
        before it no parameter (a null pointer). Returns (outputs, statuses): a DataFrame
        (or a dict of arrays for dict input) with one column per export, and
        a dict of statuses."""
        if isinstance(names, str):
            names = [n for n in names.split(",") if n]
        prepared = _Bars(bars, kwargs.get("tz"), kwargs.get("sort", False))
        outputs, statuses = {}, {}
        for name in names:
            values, status = self.call(name, None, _prepared=prepared, _outputs=outputs, _chain=names, **kwargs)
            outputs[name] = np.asarray(values, dtype=np.float32)
            statuses[name] = status
        if prepared.index is not None:
            import pandas as pd

            return pd.DataFrame(outputs, index=prepared.index), statuses
        return outputs, statuses


def chain(bars, names, data_folder=None, **kwargs):
    """Runs a chain of exports on a fresh Engine; see Engine.chain."""
    return Engine(data_folder).chain(bars, names, **kwargs)


def call(name, bars, data_folder=None, **kwargs):
    """Runs one export on a fresh state; returns (values, status)."""
    return Engine(data_folder).call(name, bars, **kwargs)


def _make_export(name):
    def export(bars, **kwargs):
        return call(name, bars, **kwargs)

    export.__name__ = name
    export.__doc__ = f"Runs {name} on a fresh state; returns (values, status). See tarvel.call."
    return export


for _name in EXPORTS:
    globals()[_name] = _make_export(_name)


from ._screen import screen, screen_serial  # noqa: E402
