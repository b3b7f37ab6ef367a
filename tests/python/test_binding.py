import threading

import numpy as np
import pandas as pd
import pytest

import tarvel
from conftest import minute_bars, random_walk

# One row per export: the chain that leads to it (the structure engine's
# calling order), the bars, the period and the parameters.
CASES = [
    ("kxian", ["kxian"], "daily", {}),
    ("bi", ["kxian", "bi"], "daily", {}),
    ("duan", ["kxian", "bi", "duan"], "daily", {}),
    ("duan2", ["kxian", "bi", "duan2"], "daily", {}),
    ("zg", ["kxian", "bi", "zg", "zd"], "daily", {"param1": "sections"}),
    ("zd", ["kxian", "bi", "duan", "zg", "zd"], "daily", {"param1": "sections"}),
    ("tongji", ["kxian", "bi", "tongji"], "daily", {"param1": "signal"}),
    ("buy2_2", ["kxian", "bi", "buy2_2"], "daily", {"param1": "macd"}),
    ("macds", ["kxian", "bi", "duan", "macds", "macdsnum"], "daily", {"param1": "macd"}),
    ("macdsnum", ["kxian", "bi", "duan", "macds", "macdsnum"], "daily", {"param1": "macd"}),
    ("fenxing", ["fenxing"], "daily", {}),
    ("newkxian", ["newkxian"], "daily", {}),
    ("newbi", ["newkxian", "newbi"], "daily", {}),
    ("tickstrong1", ["tickstrong1"], "1min", {"param1": "index", "param2": 1000, "param3": 1400}),
    ("tickstrong2", ["tickstrong2"], "1min", {"param1": "index", "param2": 1000, "param3": 1100, "param4": 1400}),
    ("tickstrongnew", ["tickstrongnew"], "1min", {"param1": "index", "param2": 1000, "param3": 1400, "param4": 1}),
    ("activenum", ["activenum"], "daily", {"param1": 10, "param2": 5, "param3": 30}),
    ("strongbuy3", ["strongbuy3"], "daily", {"param1": 10, "param2": 5, "param3": 30, "param4": 1.0}),
    ("VeryActive", ["VeryActive"], "1min", {"param1": "index"}),
    ("CommonActive", ["CommonActive"], "1min", {"param1": "index"}),

]

# The big-order exports read files from a data folder: through the C exports
# that folder comes from the machine-wide shared object, which a test must
# not create, so they are compared with the records of a file of their own
# in test_big_order_exports_read_the_given_data_folder.
BIG_ORDER = ["ddx", "ddy", "ddz", "ddetime"]


def test_every_export_is_covered():
    assert sorted([c[0] for c in CASES] + BIG_ORDER) == sorted(tarvel.EXPORTS)


def _materialise(params, frame, seed):
    rng = np.random.default_rng(seed)
    n = len(frame)
    out = {}
    for key, value in params.items():
        if value == "sections":
            out[key] = np.where((np.arange(n) // 150) % 2 == 0, 1.0, -1.0).astype(np.float32)
        elif value == "signal":
            out[key] = rng.choice([-1.0, 0.0, 0.0, 1.0], size=n).astype(np.float32)
        elif value == "macd":
            close = frame["close"].to_numpy(dtype=np.float64)
            fast = pd.Series(close).ewm(span=12, adjust=False).mean()
            slow = pd.Series(close).ewm(span=26, adjust=False).mean()
            dif = fast - slow
            out[key] = (2 * (dif - dif.ewm(span=9, adjust=False).mean())).to_numpy(dtype=np.float32)
        elif value == "index":
            out[key] = (3000 + np.cumsum(rng.normal(0, 1, n))).astype(np.float32)
        else:
            out[key] = value
    return out


@pytest.mark.parametrize("target,names,period,params", CASES, ids=[c[0] for c in CASES])
def test_binding_matches_the_c_library_bit_for_bit(native, target, names, period, params):
    frame = minute_bars(3, 5) if period == "1min" else random_walk(11, 800)
    values = _materialise(params, frame, 5)
    code = tarvel.PERIODS[period]
    # The same statuses as the C library, refusals included (errors="ignore").
    outputs = tarvel.chain(frame, names, period=period, errors="ignore", **values)
    statuses = outputs.attrs["status"]
    full = [values.get(f"param{i}") for i in range(1, 5)]
    full = [np.full(len(frame), v, np.float32) if np.isscalar(v) else v for v in full]
    expected, expected_status = native.chain(frame, names, code, params=full)
    for name in names:
        assert statuses[name] == expected_status[name], name
        np.testing.assert_array_equal(outputs[name].to_numpy().view(np.uint32), expected[name].view(np.uint32),
                                      err_msg=name)


def test_dataframe_and_numpy_inputs_agree(daily):
    from_frame = tarvel.chain(daily, ["kxian", "bi", "duan"])
    status_frame = from_frame.attrs["status"]
    arrays = {c: daily[c].to_numpy() for c in ("open", "high", "low", "close", "volume")}
    arrays["time"] = (pd.DatetimeIndex(daily["time"]).tz_convert("UTC").asi8 // 10**9).astype(np.int64)
    engine = tarvel.Engine()
    from_arrays = engine.chain(arrays, ["kxian", "bi", "duan"])
    status_arrays = engine.attrs["status"]
    assert status_frame == status_arrays
    for name in ("kxian", "bi", "duan"):
        np.testing.assert_array_equal(from_frame[name].to_numpy(), from_arrays[name])
    by_index = daily.set_index("time")
    from_index = tarvel.chain(by_index, "kxian,bi,duan")
    assert list(from_index.index) == list(by_index.index)
    np.testing.assert_array_equal(from_index["duan"].to_numpy(), from_frame["duan"].to_numpy())


def test_single_export_returns_a_series_aligned_with_the_bars(daily):
    values = tarvel.kxian(daily)
    status = values.attrs["status"]
    assert status == 1 and values.attrs["reason"] == ""
    assert isinstance(values, pd.Series) and values.index.equals(daily.index)
    assert values.dtype == np.float32
    assert set(np.unique(values.to_numpy())) <= {-1.0, 0.0, 1.0}
    assert (values != 0).sum() > 10


def test_parameters_can_name_an_earlier_output(daily):
    outputs = tarvel.chain(daily, ["kxian", "bi", "tongji"], param1="@kxian")
    direct = tarvel.chain(daily, ["kxian", "bi", "tongji"], param1=tarvel.kxian(daily).to_numpy())
    np.testing.assert_array_equal(outputs["tongji"].to_numpy(), direct["tongji"].to_numpy())


def test_two_engines_in_two_threads_equal_the_serial_results():
    series = [random_walk(seed, 3000) for seed in (21, 22)]
    names = ["kxian", "bi", "duan", "zg", "zd"]
    sections = np.where((np.arange(3000) // 300) % 2 == 0, 1.0, -1.0).astype(np.float32)
    serial = [tarvel.chain(s, names, param1=sections) for s in series]
    results = [None, None]

    def work(slot):
        engine = tarvel.Engine()
        for _ in range(20):
            results[slot] = engine.chain(series[slot], names, param1=sections)

    threads = [threading.Thread(target=work, args=(slot,)) for slot in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for slot in (0, 1):
        pd.testing.assert_frame_equal(results[slot], serial[slot])


ONE_ENGINE_TWO_THREADS = """
import sys, threading
import numpy as np
sys.path.insert(0, sys.argv[1])
import tarvel
from conftest import random_walk

series = [random_walk(seed, 20000, start="1960-01-04") for seed in (31, 32)]
names = ["kxian", "bi", "duan"]
serial = [tarvel.chain(s, names) for s in series]
engine = tarvel.Engine()
wrong = []

def work(slot):
    for round in range(6):
        mine = (slot + round) % 2
        got = engine.chain(series[mine], names)
        if not got.equals(serial[mine]) or engine.call("kxian", series[mine]).to_numpy().tolist() != \
                serial[mine]["kxian"].to_numpy().tolist():
            wrong.append((slot, round))

threads = [threading.Thread(target=work, args=(slot,)) for slot in (0, 1)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("wrong", len(wrong), "of 12")
"""


def test_one_engine_shared_by_two_threads_gives_the_serial_results(tmp_path):
    # Once the two threads' calls ran on the one state at once: wrong chains,
    # or a stroke pass that never ended. A child process with a time limit,
    # so that a hang fails this test instead of stopping the run.
    import os
    import subprocess
    import sys

    script = tmp_path / "one_engine.py"
    script.write_text(ONE_ENGINE_TWO_THREADS)
    done = subprocess.run([sys.executable, str(script), os.path.dirname(__file__)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.strip() == "wrong 0 of 12"


@pytest.mark.parametrize("mutate,error,message", [
    (lambda f: f.drop(columns=["low"]), KeyError, "missing column 'low'"),
    (lambda f: f.drop(columns=["time"]), KeyError, "missing column 'time'"),
    (lambda f: f.assign(high=["x"] * len(f)), TypeError, "column 'high': expected numbers"),
    (lambda f: f.assign(time=np.arange(len(f), dtype=float)), TypeError, "column 'time'"),
])
def test_bad_bars_raise_clear_errors(daily, mutate, error, message):
    with pytest.raises(error, match=message):
        tarvel.kxian(mutate(daily))


def test_bad_parameters_and_names_raise_clear_errors(daily):
    with pytest.raises(ValueError, match=r"param1: expected 600 values \(one per bar\)"):
        tarvel.zg(daily, param1=np.zeros(10))
    with pytest.raises(ValueError, match="unknown export 'kxain'"):
        tarvel.call("kxain", daily)
    with pytest.raises(ValueError, match="period"):
        tarvel.kxian(daily, period="hourly")
    with pytest.raises(ValueError, match="names no export of the chain"):
        tarvel.chain(daily, ["kxian", "tongji"], param1="@bi")


def test_a_refusal_raises_unless_asked_otherwise(daily):
    # Once a refusal was a normal return: a column of zeros that read like a result.
    with pytest.raises(tarvel.RefusedError) as refused:
        tarvel.activenum(daily, period="1min", param1=10, param2=5, param3=30)
    assert refused.value.export == "activenum" and refused.value.status == -1 and refused.value.reason
    values = tarvel.activenum(daily, period="1min", param1=10, param2=5, param3=30, errors="ignore")
    status = values.attrs["status"]
    assert status == -1
    assert not values.any()


def test_big_order_exports_read_the_given_data_folder(tmp_path, monkeypatch):
    import struct
    import time

    # An engine takes the machine's zone when it is made, as the library does at load.
    monkeypatch.setenv("TZ", "Asia/Shanghai")
    time.tzset()

    frame = random_walk(3, 5, start="2024-03-04", freq="D")
    # Records are stamped with local clock seconds: the bars' own local midnight.
    local = (pd.DatetimeIndex(frame["time"]).tz_localize(None).asi8 // 10**9).astype(np.int64)
    records = b"".join(struct.pack("<ifff", int(t), 1.5 + k, 2.5, 3.5) for k, t in enumerate(local))
    (tmp_path / "600123.dat").write_bytes(records)
    values = tarvel.ddx(frame, code="600123", data_folder=tmp_path)
    status = values.attrs["status"]
    assert status == 0
    assert list(values.to_numpy()) == [1.5, 2.5, 3.5, 4.5, 5.5]
    assert list(tarvel.ddy(frame, code="600123", data_folder=tmp_path)) == [2.5] * 5
    assert list(tarvel.ddz(frame, code="600123", data_folder=tmp_path)) == [3.5] * 5
    monkeypatch.delenv("TZ")
    time.tzset()
    missing = tarvel.ddx(frame, code="600999", data_folder=tmp_path, errors="ignore")
    status = missing.attrs["status"]
    assert status == -1
    stamped = tarvel.ddetime(frame.iloc[:6] if len(frame) >= 6 else random_walk(3, 6), code="600123",
                                     data_folder=tmp_path)
    status = stamped.attrs["status"]
    assert status == 0 and stamped.iloc[0] >= 2024


def test_tz_is_the_hosts_zone_for_the_intraday_screens(monkeypatch):
    import time

    monkeypatch.setenv("TZ", "UTC")  # the machine's zone differs from the bars'
    time.tzset()
    frame = minute_bars(4, 3)  # trading hours in Asia/Shanghai, zone-aware times
    index = (3000 + np.arange(len(frame)) * 0.01).astype(np.float32)
    status = tarvel.tickstrong1(frame, period="1min", tz="Asia/Shanghai", param1=index, param2=1000,
                                param3=1400).attrs["status"]
    assert status == 0, "10:00 and 14:00 are found on the host's clock"
    status = tarvel.tickstrong1(frame, period="1min", param1=index, param2=1000, param3=1400,
                                errors="ignore").attrs["status"]
    assert status == -1, "on the machine's UTC clock the bars run 01:31..07:00"
    monkeypatch.delenv("TZ")
    time.tzset()


def test_a_date_column_is_the_time_column(daily):
    renamed = daily.rename(columns={"time": "date"})
    np.testing.assert_array_equal(tarvel.kxian(renamed).to_numpy(), tarvel.kxian(daily).to_numpy())
