import ctypes
import os

import numpy as np
import pandas as pd
import pytest


def random_walk(seed, n, start="2021-01-04", freq="B", tz="Asia/Shanghai"):
    """Daily (or other) bars of a random walk with trends and pull-backs."""
    rng = np.random.default_rng(seed)
    trend = 0.0
    price = 10.0 + 5 * rng.random()
    rows = []
    for k in range(n):
        if rng.random() < 0.05:
            trend = rng.uniform(-0.01, 0.01)
        close = max(0.5, price * (1 + trend + rng.normal(0, 0.015)))
        open_ = price
        high = max(open_, close) * (1 + abs(rng.normal(0, 0.005)))
        low = min(open_, close) * (1 - abs(rng.normal(0, 0.005)))
        rows.append((round(open_, 2), round(high, 2), round(low, 2), round(close, 2), float(rng.integers(1e5, 1e6))))
        price = close
    times = pd.date_range(start, periods=n, freq=freq, tz=tz)
    frame = pd.DataFrame(rows, columns=["open", "high", "low", "close", "volume"])
    frame.insert(0, "time", times)
    return frame


def run_killing_a_busy_worker(client, call):
    """call()'s result, run in a thread while one of the client's workers is
    killed (SIGKILL) as soon as it runs a task: Dask must run that worker's
    tasks again elsewhere."""
    import os
    import signal
    import threading
    import time

    pids = client.run(os.getpid)
    outcome = {}

    def run():
        try:
            outcome["result"] = call()
        except BaseException as error:  # reported by the assertion below
            outcome["error"] = error

    worker = threading.Thread(target=run)
    worker.start()
    deadline = time.monotonic() + 60
    busy = []
    while not busy and time.monotonic() < deadline:
        busy = [address for address, tasks in client.processing().items() if tasks]
        time.sleep(0.005)
    assert busy, "no task started"
    os.kill(pids[busy[0]], signal.SIGKILL)
    killed_while_running = worker.is_alive()
    worker.join(timeout=180)
    assert not worker.is_alive() and "error" not in outcome, outcome.get("error")
    assert killed_while_running
    return outcome["result"]


def minute_bars(seed, days, tz="Asia/Shanghai"):
    """One-minute bars of whole trading days, 09:31-11:30 and 13:01-15:00."""
    stamps = []
    for day in pd.bdate_range("2024-03-04", periods=days):
        for hour, minute in [(9, 31 + k) for k in range(29)] + [(10, k) for k in range(60)] + \
                [(11, k) for k in range(31)] + [(13, 1 + k) for k in range(59)] + [(14, k) for k in range(60)] + [(15, 0)]:
            stamps.append(day + pd.Timedelta(hours=hour, minutes=minute))
    frame = random_walk(seed, len(stamps))
    frame["time"] = pd.DatetimeIndex(stamps).tz_localize(tz)
    return frame


@pytest.fixture
def daily():
    return random_walk(7, 600)


class HostBar(ctypes.Structure):
    _fields_ = [("Time", ctypes.c_int32), ("Open", ctypes.c_float), ("High", ctypes.c_float),
                ("Low", ctypes.c_float), ("Close", ctypes.c_float), ("Volume", ctypes.c_float),
                ("Reserved", ctypes.c_uint8 * 8)]


class HostCallRecord(ctypes.Structure):
    _fields_ = [("Reserved0", ctypes.c_uint8 * 12), ("StockCode", ctypes.c_char_p), ("SeriesFlag", ctypes.c_uint32),
                ("BarCount", ctypes.c_int32), ("Bars", ctypes.POINTER(HostBar)), ("Reserved1", ctypes.c_uint8 * 4),
                ("Param1Start", ctypes.c_int32), ("Param1", ctypes.POINTER(ctypes.c_float)),
                ("Param2", ctypes.POINTER(ctypes.c_float)), ("Param3", ctypes.POINTER(ctypes.c_float)),
                ("Param4", ctypes.POINTER(ctypes.c_float)), ("Result", ctypes.POINTER(ctypes.c_float)),
                ("PeriodCode", ctypes.c_uint8)]


class NativeLibrary:
    """libtarvel.so through its exported C functions, as a host would call it."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)

    def chain(self, frame, names, period, code=b"000000", params=(None, None, None, None), param1_start=0,
              series_flag=0):
        n = len(frame)
        bars = (HostBar * n)()
        seconds = (pd.DatetimeIndex(frame["time"]).tz_convert("UTC").asi8 // 1_000_000_000).astype(np.int32)
        for k in range(n):
            bars[k].Time = int(seconds[k])
            bars[k].Open, bars[k].High, bars[k].Low, bars[k].Close, bars[k].Volume = (
                float(np.float32(frame[c].iloc[k])) for c in ("open", "high", "low", "close", "volume"))
        keep = []
        record = HostCallRecord()
        record.StockCode = code
        record.SeriesFlag = series_flag
        record.BarCount = n
        record.Bars = bars
        record.Param1Start = param1_start
        for i, p in enumerate(params):
            if p is not None:
                array = np.ascontiguousarray(p, dtype=np.float32)
                keep.append(array)
                setattr(record, f"Param{i + 1}", array.ctypes.data_as(ctypes.POINTER(ctypes.c_float)))
        record.PeriodCode = period
        outputs, statuses = {}, {}
        for name in names:
            result = np.zeros(n, dtype=np.float32)
            record.Result = result.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
            function = getattr(self.lib, name)
            function.restype = ctypes.c_int32
            statuses[name] = function(ctypes.byref(record))
            outputs[name] = result
        return outputs, statuses


@pytest.fixture(scope="session")
def native():
    path = os.environ.get("TARVEL_NATIVE_LIBRARY")
    if not path:
        pytest.skip("TARVEL_NATIVE_LIBRARY not set (run through ctest)")
    return NativeLibrary(path)
