"""tarvel: stock-chart indicator functions over pandas frames and numpy arrays.

Every export of the library is a function here, ``tarvel.NAME(bars, **fields)``:
bars are a pandas DataFrame with columns time (or a DatetimeIndex), open,
high, low, close, volume, or a dict of arrays; the keywords fill the rest of
the call record (see ``help(tarvel.kxian)`` and the others). A call returns
the export's values, a float32 Series aligned with the bars (a numpy array
for dict input), with ``.attrs["status"]`` and ``.attrs["reason"]``. A call
the export refuses raises :class:`RefusedError` (a ValueError) saying why
and what to change; ``errors="warn"`` gives a :class:`RefusedWarning`
instead and ``errors="ignore"`` neither. Bars that break the bars rules (out
of time order, a repeated time, a bad price) raise :class:`BarsError` (a
ValueError) naming the row; notes on bars come as :class:`BarsWarning`.

The structure engine keeps its work between calls (kxian, then bi, then
duan ...): run those through :func:`chain` or on one :class:`Engine`, which
owns a state of its own. Module-level functions each run on a fresh state.
:func:`screen` runs a chain over many securities on a Dask cluster,
:func:`screen_serial` in this process; :func:`replay` and :func:`study` take
many securities too, in this process or on Dask (``client=``, ``address=``,
``n_workers=``).
"""

from typing import Any as _Any, Dict as _Dict

try:  # a missing extension gets a message that says what to build; one that fails to load says why itself
    from . import _core
except ImportError as _missing:
    if _missing.name != __name__:
        raise
    import sys as _sys
    raise ImportError(
        f"tarvel's compiled part tarvel._core for Python {_sys.version_info[0]}.{_sys.version_info[1]} is not in "
        f"{__path__[0]}: build it with `cmake --preset native && cmake --build --preset native` and set "
        "PYTHONPATH=build/native/python, or install the package (README.md, Installing)") from None

from . import _bars
from ._bars import PERIODS, BarsError, BarsWarning, read_bars
from ._engine import EXPORTS, Engine, check_keywords as _check_keywords
from ._errors import ChainWarning, RefusedError, RefusedWarning
from ._exports import TABLE as _TABLE, docstring as _docstring, keywords_of as _keywords_of

# The build's own version (CMake's project version) where the extension carries it.
__version__: str = getattr(_core, "__version__", "0.2.0")


def call(name: str, bars, data_folder=None, **fields):
    """Runs one export on a fresh state; see Engine.call and help(tarvel.NAME)."""
    return Engine(data_folder).call(name, bars, **fields)


def chain(bars, names, data_folder=None, **fields):
    """Runs a chain of exports on a fresh state; see Engine.chain."""
    return Engine(data_folder).chain(bars, names, **fields)


def exports() -> "list[_Dict[str, _Any]]":
    """The export table: per export its name, ordinal, family, description,
    statuses, the record fields it reads (and whether it reads the bars'
    volume), its bar limits, period codes and the stages that must come
    before it."""
    return [dict(entry) for entry in _TABLE.values()]


def _export(name: str):
    def export(bars, data_folder=None, **fields):
        _check_keywords(name, [name], fields, extra=("data_folder",))
        return Engine(data_folder).call(name, bars, **fields)

    export.__name__ = export.__qualname__ = name
    export.__module__ = __name__
    export.__doc__ = _docstring(name)
    return export


CommonActive = _export("CommonActive")
VeryActive = _export("VeryActive")
ddetime = _export("ddetime")
ddz = _export("ddz")
ddy = _export("ddy")
ddx = _export("ddx")
newbi = _export("newbi")
newkxian = _export("newkxian")
buy2_2 = _export("buy2_2")
tickstrongnew = _export("tickstrongnew")
strongbuy3 = _export("strongbuy3")
tickstrong2 = _export("tickstrong2")
tickstrong1 = _export("tickstrong1")
activenum = _export("activenum")
zd = _export("zd")
zg = _export("zg")
tongji = _export("tongji")
macdsnum = _export("macdsnum")
macds = _export("macds")
fenxing = _export("fenxing")
duan2 = _export("duan2")
duan = _export("duan")
bi = _export("bi")
kxian = _export("kxian")

from ._resample import Levels, levels, resample  # noqa: E402
from ._screen import screen, screen_serial  # noqa: E402
from .structure import Structure, structure  # noqa: E402
from ._replay import Replay, replay  # noqa: E402
from ._study import Study, study  # noqa: E402

__all__ = ["Engine", "RefusedError", "RefusedWarning", "BarsError", "BarsWarning", "ChainWarning", "Structure", "Replay",
           "Study", "Levels", "call", "chain", "exports", "levels", "read_bars", "replay", "resample", "screen",
           "screen_serial", "structure", "study",
           "EXPORTS", "PERIODS"] + list(EXPORTS)
