"""Work over many securities: the securities a caller names (a folder, a list
of files or frames, a mapping code -> bars), and the Dask plumbing that
screen, replay and study share: batches of securities sent to the workers,
results back in the order given, a lost worker's batches run again (so every
security comes back once), a worker's error raised where the call was made."""

import math
import os
import sys
import time as _time
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple

# One security: (code, bars or path, file name or None, whether the code was
# given: a file's own code column names it otherwise, as in the tool).
Item = Tuple[str, Any, Optional[str], bool]

# The keywords that put a call on Dask.
DASK_KEYWORDS = ("client", "address", "n_workers", "batch_size")


def code_of(path) -> str:
    return os.path.splitext(os.path.basename(os.fspath(path)))[0]


def is_market(securities) -> bool:
    """Whether `securities` names many securities rather than one series: a
    folder, a list or tuple, or a mapping whose values are frames or files
    (a mapping of arrays is one series' columns)."""
    if isinstance(securities, (str, os.PathLike)):
        return os.path.isdir(os.fspath(securities))
    if isinstance(securities, (list, tuple)):
        return True
    if isinstance(securities, Mapping):
        import pandas as pd

        return all(isinstance(v, (pd.DataFrame, str, os.PathLike)) for v in securities.values())
    return False


def items(securities, index=None) -> List[Item]:
    """A folder (its *.csv and *.txt files, any case, sorted; not the index
    file), an iterable of bars files or frames (a frame named by its
    attrs["code"], as read_bars sets it), or a mapping code -> bars."""
    if isinstance(securities, (str, os.PathLike)):
        folder = os.fspath(securities)
        if not os.path.isdir(folder):
            raise ValueError(f"securities: {folder} is not a folder (give a folder, a list of files or a mapping "
                             "code -> bars)")
        skip = os.path.realpath(os.fspath(index)) if isinstance(index, (str, os.PathLike)) else None
        # scandir knows most entries' kinds without a stat call each.
        with os.scandir(folder) as entries:
            files = sorted(os.path.join(folder, entry.name) for entry in entries
                           if entry.name.lower().endswith((".csv", ".txt")) and entry.is_file())
        if skip is not None:
            files = [f for f in files if os.path.realpath(f) != skip]
        if not files:
            raise ValueError(f"securities: no *.csv or *.txt file in {folder}")
        return [(code_of(f), f, f, False) for f in files]
    if isinstance(securities, Mapping):
        return [(str(code), bars, os.fspath(bars) if isinstance(bars, (str, os.PathLike)) else None, True)
                for code, bars in securities.items()]
    found = []
    for k, entry in enumerate(securities):
        if isinstance(entry, (str, os.PathLike)):
            found.append((code_of(entry), entry, os.fspath(entry), False))
            continue
        code = getattr(entry, "attrs", {}).get("code")
        if not code:
            raise ValueError(f"securities: entry {k} is a frame without attrs['code']: give a mapping code -> frame")
        found.append((str(code), entry, None, True))
    return found


def some(found: List[Item]) -> List[Item]:
    """The securities, refused when there are none (no table to give)."""
    if not found:
        raise ValueError("securities: none given (give a folder of bars files, a list of files or frames, or a "
                         "mapping code -> bars)")
    return found


def wants_dask(client, address, n_workers, batch_size) -> bool:
    """Whether a call that runs serially by default was asked to run on Dask."""
    if client is not None or address is not None or n_workers is not None:
        return True
    if batch_size is not None:
        raise ValueError("batch_size: give client=, address= or n_workers= too (batches are Dask tasks)")
    return False


class Progress:
    """A bar on standard error, drawn only when it is a terminal (or when asked)."""

    def __init__(self, total: int, enabled: Optional[bool], counted: Optional[str] = None):
        self.total = total
        self.enabled = sys.stderr.isatty() if enabled is None else bool(enabled)
        self.counted = counted
        self.drawn = 0.0

    def update(self, done: int, count: int = 0, final: bool = False):
        if not self.enabled or (not final and _time.monotonic() - self.drawn < 0.1):
            return
        self.drawn = _time.monotonic()
        width = 30
        filled = width if self.total == 0 else done * width // self.total
        tail = f", {count} {self.counted}" if self.counted else ""
        sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{self.total} files{tail}")
        if final:
            sys.stderr.write("\n")
        sys.stderr.flush()


def _importing_main_in_a_child() -> bool:
    """True in a process that multiprocessing started and that is still
    importing the parent's main script (run there as '__mp_main__')."""
    import multiprocessing

    if getattr(multiprocessing.current_process(), "_inheriting", False):
        return True
    frame = sys._getframe(1)
    while frame is not None:
        if frame.f_globals.get("__name__") == "__mp_main__":
            return True
        frame = frame.f_back
    return False


def _unguarded_main_line() -> Optional[int]:
    """The line of the main script's top-level code that led here, when it
    lies outside every `if __name__ ...:` block (each worker of a new
    LocalCluster would run it again while importing the script)."""
    import ast

    main = sys.modules.get("__main__")
    path = getattr(main, "__file__", None)
    if not path or not os.path.isfile(path):
        return None
    frame, line = sys._getframe(1), None
    while frame is not None:
        if frame.f_code.co_name == "<module>" and frame.f_globals is vars(main):
            line = frame.f_lineno
        frame = frame.f_back
    if line is None:
        return None
    try:
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read(), path)
    except (OSError, SyntaxError, UnicodeDecodeError, ValueError):
        return None
    for node in ast.walk(tree):
        if isinstance(node, ast.If) and any(isinstance(n, ast.Name) and n.id == "__name__"
                                            for n in ast.walk(node.test)):
            if node.lineno <= line <= (node.end_lineno or node.lineno):
                return None
    return line


def check_not_importing_main(function: str):
    guard = f"Put the code that starts the {function.rpartition('.')[2]} under `if __name__ == \"__main__\":`."
    if _importing_main_in_a_child():
        script = getattr(sys.modules.get("__mp_main__"), "__file__", None) or "the main script"
        raise RuntimeError(
            f"{function} was called while a worker process was importing {script}: a LocalCluster's workers "
            f"start by importing the main script, so each would start a cluster of its own. {guard}")
    line = _unguarded_main_line()
    if line is not None:
        script = sys.modules["__main__"].__file__
        raise RuntimeError(
            f"{function} was called from {script}, line {line}, outside an `if __name__ == \"__main__\":` "
            "block: a LocalCluster's workers start by importing the main script, so each would run it and "
            f"start a cluster of its own. {guard}")


def _workers(client) -> int:
    try:
        return max(1, len(client.scheduler_info()["workers"]))
    except Exception:  # pragma: no cover - a scheduler that does not say
        return 1


class _Failed:
    """A security's error, carried back as a batch's last entry, to be raised
    where the call was made: a failed task would have its worker log the
    error with the task's arguments."""

    def __init__(self, error: BaseException):
        self.error = error


def _run_batch(batch: Sequence[Item], work: Callable[[Item, Dict[str, Any]], Any], plan: Dict[str, Any]) -> list:
    """A Dask task: `work` on each security of the batch; an error ends it."""
    results = []
    for item in batch:
        try:
            results.append(work(item, plan))
        except Exception as error:
            results.append(_Failed(error))
            break
    return results


def run_serial(found: Sequence[Item], work, plan, progress: Optional[bool] = None,
               counted: Optional[str] = None, count: Callable[[Any], int] = lambda result: 0) -> list:
    """`work` on each security in turn, in this process."""
    bar = Progress(len(found), progress, counted)
    results, total = [], 0
    for k, item in enumerate(found):
        results.append(work(item, plan))
        total += count(results[-1])
        bar.update(k + 1, total)
    bar.update(len(found), total, final=True)
    return results


def run_on_dask(function: str, found: Sequence[Item], work, plan, *, client=None, address: Optional[str] = None,
                n_workers: Optional[int] = None, batch_size: Optional[int] = None, progress: Optional[bool] = None,
                counted: Optional[str] = None, count: Callable[[Any], int] = lambda result: 0) -> list:
    """`work(item, plan)` for every security as Dask tasks of `batch_size`
    securities (default: about four batches per worker) on `client`, on the
    scheduler at `address`, or on a new LocalCluster of `n_workers` processes
    (default: one per core); the results in the order of `found`. A worker
    lost on the way has its batches run again elsewhere, and each batch's
    result is taken once, so every security comes back once. `work` and
    `plan` must pickle; `work` must be a module's function."""
    from distributed import Client, LocalCluster, as_completed

    if client is None and address is None:
        check_not_importing_main(function)
    own_cluster = own_client = None
    main, hidden = sys.modules.get("__main__"), None
    try:
        if client is None:
            if address is not None:
                client = own_client = Client(address)
            else:
                path = getattr(main, "__file__", None)
                if path is not None and not os.path.isfile(path):
                    # A script from standard input or -c: its workers could not import it
                    # and would be started again without end; they need nothing of it.
                    hidden = main.__file__
                    del main.__file__
                workers = n_workers or len(os.sched_getaffinity(0)) or 1
                own_cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
                client = own_client = Client(own_cluster)
        size = batch_size or max(1, math.ceil(len(found) / (4 * _workers(client))))
        batches = [list(found[i:i + size]) for i in range(0, len(found), size)]
        futures = client.map(_run_batch, batches, work=work, plan=plan, pure=False)
        bar = Progress(len(found), progress, counted)
        done = total = 0
        # Each batch is fetched once, as it completes: a market's rows are
        # not sent a second time by a gather at the end.
        place = {future.key: k for k, future in enumerate(futures)}
        taken = [None] * len(futures)
        for future in as_completed(futures):
            if future.status == "error":
                break
            batch = future.result()
            if batch and isinstance(batch[-1], _Failed):
                client.cancel(futures)
                raise batch[-1].error
            taken[place[future.key]] = batch
            done += len(batch)
            total += sum(count(result) for result in batch)
            bar.update(done, total)
        missing = [future for future, batch in zip(futures, taken) if batch is None]
        for future, batch in zip(missing, client.gather(missing) if missing else []):
            taken[place[future.key]] = batch
        results = [result for batch in taken for result in batch]
        bar.update(done, total, final=True)
    finally:
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()
        if hidden is not None:
            main.__file__ = hidden
    return results
