"""tarvel.read_bars and the bars rules on DataFrames: the same files, bars and
messages as the tool's reader (tests/cli/bars_reader_test.cpp reads the same
fixtures and tables)."""

import csv
import io
import os
import subprocess
import sys
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import tarvel

FIXTURES = os.path.join(os.environ.get("TARVEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "tests", "fixtures", "bars")
TOOL = os.path.join(os.path.dirname(os.environ.get("TARVEL_NATIVE_LIBRARY", "")), "..", "bin", "tarvel")


def expected_cases():
    cases = {}
    with open(os.path.join(FIXTURES, "cases.csv"), encoding="utf-8") as f:
        for row in csv.DictReader(f):
            case = cases.setdefault(row["file"], {"tz": row["tz"], "code": row["code"], "rows": []})
            case["rows"].append(row)
    return cases


CASES = expected_cases()


@pytest.mark.parametrize("name", sorted(CASES))
def test_every_form_reads_to_the_same_bars(name):
    case = CASES[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tarvel.BarsWarning)
        frame = tarvel.read_bars(os.path.join(FIXTURES, name), tz=case["tz"])
    rows = case["rows"]
    assert len(frame) == len(rows)
    assert frame["time"].dt.tz is not None
    seconds = frame["time"].dt.tz_convert("UTC").astype("int64") // 10**9
    assert seconds.tolist() == [int(r["time"]) for r in rows]
    for column in ("open", "high", "low", "close"):
        assert frame[column].dtype == np.float32
        assert frame[column].tolist() == [float(np.float32(r[column])) for r in rows], column
    if rows[0]["volume"]:
        assert frame["volume"].tolist() == [float(np.float32(r["volume"])) for r in rows]
    else:
        assert "volume" not in frame.columns
    assert frame.attrs.get("code", "") == case["code"]


def test_bad_files_get_the_tools_messages():
    with open(os.path.join(FIXTURES, "errors.csv"), encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    assert rows
    for row in rows:
        path = os.path.join(FIXTURES, row["file"])
        with pytest.raises(ValueError) as error:
            tarvel.read_bars(path, tz="+08:00")
        assert str(error.value).startswith(path + ":" + row["message"]), str(error.value)


def test_notes_come_as_warnings_and_the_gbk_twin_reads_the_same():
    with pytest.warns(tarvel.BarsWarning, match="skipped a title line"):
        gbk = tarvel.read_bars(os.path.join(FIXTURES, "cn_title_gbk.csv"), tz="Asia/Shanghai")
    with pytest.warns(tarvel.BarsWarning):
        utf8 = tarvel.read_bars(os.path.join(FIXTURES, "cn_title_utf8.csv"), tz="Asia/Shanghai")
    pd.testing.assert_frame_equal(gbk, utf8)
    assert str(gbk["time"].dt.tz) == "Asia/Shanghai"
    with pytest.warns(tarvel.BarsWarning, match="newest bar first"):
        tarvel.read_bars(os.path.join(FIXTURES, "tushare.csv"), tz="+08:00")


def test_time_format_and_sort_as_the_tool_has_them():
    path = os.path.join(FIXTURES, "bad_ambiguous_date.csv")
    with pytest.raises(ValueError, match="time_format="):
        tarvel.read_bars(path, tz="UTC")
    frame = tarvel.read_bars(path, tz="UTC", time_format="%d/%m/%Y")
    assert frame["time"].iloc[0] == pd.Timestamp("2023-06-01", tz="UTC")
    with pytest.raises(ValueError, match="sort=True sorts them"):
        tarvel.read_bars(os.path.join(FIXTURES, "bad_disorder.csv"), tz="UTC")
    with pytest.warns(tarvel.BarsWarning, match="sorted"):
        frame = tarvel.read_bars(os.path.join(FIXTURES, "bad_disorder.csv"), tz="UTC", sort=True)
    assert frame["time"].is_monotonic_increasing


def test_zones_take_the_tools_forms_and_default_to_local(monkeypatch):
    path = os.path.join(FIXTURES, "minute_stamp.csv")
    shanghai = tarvel.read_bars(path, tz="Asia/Shanghai")["time"]
    for tz in ("+08:00", "+0800", "UTC+8"):
        assert (tarvel.read_bars(path, tz=tz)["time"] == shanghai).all(), tz
    monkeypatch.setenv("TZ", "Asia/Shanghai")
    time.tzset()
    try:
        assert (tarvel.read_bars(path)["time"] == shanghai).all()
        assert (tarvel.read_bars(path, tz="local")["time"] == shanghai).all()
        # Naive datetimes in a DataFrame: the same zone rules, local by default.
        frame = pd.DataFrame({"time": pd.to_datetime(["2023-06-01 09:31", "2023-06-01 09:32"]),
                              "open": [10.0, 10.02], "high": [10.05, 10.04], "low": [9.98, 10.0],
                              "close": [10.02, 10.01], "volume": [1.0, 1.0]})
        bars = tarvel._bars._Bars(frame)
        assert bars.time.tolist() == [1685583060, 1685583120]
        assert tarvel._bars._Bars(frame, tz="+08:00").time.tolist() == [1685583060, 1685583120]
        assert tarvel._bars._standard_bias("local") == -480
    finally:
        monkeypatch.delenv("TZ")
        time.tzset()
    with pytest.raises(ValueError, match="unknown time zone"):
        tarvel.read_bars(path, tz="Mars/Olympus")


def test_time_texts_in_a_frame_follow_the_readers_forms():
    frame = pd.DataFrame({"date": ["20230601", "20230602"], "open": [1.0, 1.0], "high": [2.0, 2.0],
                          "low": [0.5, 0.5], "close": [1.5, 1.5]})
    assert tarvel._bars._Bars(frame, tz="UTC").time.tolist() == [1685577600, 1685664000]
    frame["date"] = ["01/06/2023", "02/06/2023"]
    with pytest.raises(ValueError, match="row 0 .*day and month cannot be told apart"):
        tarvel._bars._Bars(frame, tz="UTC")


@pytest.fixture
def shuffled(daily):
    rng = np.random.default_rng(3)
    return daily.iloc[rng.permutation(len(daily))].reset_index(drop=True)


def test_disordered_reversed_or_repeated_frames_are_refused(daily, shuffled):
    with pytest.raises(ValueError, match=r"row \d+ \(.*\): time .* sort=True sorts them"):
        tarvel.kxian(shuffled)
    with pytest.raises(ValueError, match=r"row 1 \(.*\): time .* is before the previous bar's"):
        tarvel.kxian(daily.iloc[::-1])
    repeated = pd.concat([daily.iloc[:5], daily.iloc[4:5], daily.iloc[5:]]).reset_index(drop=True)
    with pytest.raises(ValueError, match=r"row 5 \(.*\): .*duplicate bars are never merged"):
        tarvel.kxian(repeated)
    with pytest.raises(ValueError, match="duplicate bars are never merged"):
        tarvel.kxian(repeated, sort=True)


def test_sort_gives_the_sorted_frames_results_in_the_callers_rows(daily, shuffled):
    expected = tarvel.kxian(daily)
    status = expected.attrs["status"]
    with pytest.warns(tarvel.BarsWarning, match="sorted"):
        got = tarvel.kxian(shuffled, sort=True)
    got_status = got.attrs["status"]
    assert got_status == status
    by_time = pd.Series(got.to_numpy(), index=shuffled["time"]).sort_index()
    assert np.array_equal(by_time.to_numpy(), expected.to_numpy())
    # A chain's @EXPORT and array parameters are taken in time order too.
    with pytest.warns(tarvel.BarsWarning, match="sorted"):
        outputs = tarvel.chain(shuffled, ["kxian", "tongji"], param1="@kxian", sort=True, errors="ignore")
    sorted_outputs = tarvel.chain(daily, ["kxian", "tongji"], param1="@kxian", errors="ignore")
    again = outputs.set_index(shuffled["time"]).sort_index()
    assert np.array_equal(again["tongji"].to_numpy(), sorted_outputs["tongji"].to_numpy())


def test_prices_and_volume(daily):
    bad = daily.copy()
    bad.loc[7, "close"] = np.nan
    with pytest.raises(ValueError, match=r"row 7 \(.*\): close is nan"):
        tarvel.kxian(bad)
    bad = daily.copy()
    bad.loc[3, "low"] = -1.0
    with pytest.raises(ValueError, match=r"row 3 .*low -1 is negative"):
        tarvel.kxian(bad)
    # Once a volume beyond float32 was named by what it became ("volume inf").
    bad = daily.copy()
    bad.loc[5, "volume"] = 1e300
    with pytest.raises(ValueError, match=r"row 5 .*volume 1e\+300 is beyond the range of a float"):
        tarvel.kxian(bad)
    no_volume = daily.drop(columns=["volume"])
    values = tarvel.kxian(no_volume)
    status = values.attrs["status"]
    assert np.array_equal(values.to_numpy(), tarvel.kxian(daily).to_numpy())
    with pytest.raises(ValueError, match="activenum reads the volume"):
        tarvel.activenum(no_volume, param1=3, param2=5, param3=20)


@pytest.mark.skipif(not os.access(TOOL, os.X_OK), reason="the tarvel tool is not built")
def test_the_tools_output_is_data_pandas_reads_as_is():
    path = os.path.join(FIXTURES, "cn_utf8.csv")
    run = subprocess.run([TOOL, "run", "kxian,VeryActive", "--bars", path, "--tz", "+08:00"],
                         capture_output=True, text=True)
    assert run.returncode == 4  # VeryActive refuses daily bars
    frame = pd.read_csv(io.StringIO(run.stdout))
    assert list(frame.columns) == ["time", "kxian", "VeryActive"]
    assert len(frame) == 3
    assert frame["VeryActive"].isna().all()
    assert run.stderr.startswith("tarvel: VeryActive refused the series: ")


FIFO_READER = """
import os, sys, threading, time
import tarvel

fifo = sys.argv[1]
result = {}
reader = threading.Thread(target=lambda: result.setdefault("frame", tarvel.read_bars(fifo, tz="UTC")))
reader.start()
time.sleep(0.3)
ticks = 0
started = time.monotonic()
while time.monotonic() - started < 0.3:
    ticks += 1  # runs only while the reader lets go of the interpreter
with open(fifo, "w") as f:
    f.write("date,open,high,low,close\\n2023-06-01,1,2,1,1\\n")
reader.join()
print(ticks > 0, len(result["frame"]))
"""


def test_reading_a_fifo_without_a_writer_lets_the_other_threads_run(tmp_path):
    # Once read_bars held the interpreter while it waited: every thread
    # stopped until a writer came. A child process with a time limit, so
    # that such a wait fails this test instead of stopping the run.
    fifo = tmp_path / "bars.fifo"
    os.mkfifo(fifo)
    script = tmp_path / "fifo_reader.py"
    script.write_text(FIFO_READER)
    try:
        done = subprocess.run([sys.executable, str(script), str(fifo)], capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        pytest.fail("read_bars on a FIFO without a writer stopped every other thread")
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["True", "1"]
