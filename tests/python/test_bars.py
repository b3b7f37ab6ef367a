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
    with pytest.raises(tarvel.BarsError, match="^row 0: cannot read time '01/06/2023': day and month cannot be told"):
        tarvel._bars._Bars(frame, tz="UTC")


@pytest.fixture
def shuffled(daily):
    rng = np.random.default_rng(3)
    return daily.iloc[rng.permutation(len(daily))].reset_index(drop=True)


def test_disordered_or_repeated_frames_are_refused(daily, shuffled):
    with pytest.raises(tarvel.BarsError, match=r"^row \d+: time '[^']*' is (before|after) .* sort=True sorts them$"):
        tarvel.kxian(shuffled)
    repeated = pd.concat([daily.iloc[:5], daily.iloc[4:5], daily.iloc[5:]]).reset_index(drop=True)
    with pytest.raises(tarvel.BarsError, match=r"^row 5: time .*duplicate bars are never merged"):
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


DAYS = ["2024-04-15", "2024-04-16", "2024-04-17", "2024-04-18", "2024-04-19"]
SHANGHAI_MIDNIGHTS = [1713110400 + 86400 * k for k in range(5)]


def five_days(form, rows):
    """Five daily bars, rows picked by position from DAYS, with their times
    in one of the forms a caller hands over, and each form's text of day k."""
    days = [DAYS[r] for r in rows]
    prices = {"open": [10.0] * 5, "high": [11.0] * 5, "low": [9.0] * 5, "close": [10.5] * 5}
    naive = pd.to_datetime(days)
    if form == "texts":
        return pd.DataFrame({"date": days, **prices}), "{}"
    if form == "naive":
        return pd.DataFrame({"time": naive, **prices}), "{} 00:00:00"
    if form == "aware":
        return pd.DataFrame({"time": naive.tz_localize("Asia/Shanghai"), **prices}), "{} 00:00:00+08:00"
    if form == "index":
        return pd.DataFrame(prices, index=naive.tz_localize("+08:00")), "{} 00:00:00+08:00"
    if form == "epoch":
        return {"time": np.array([SHANGHAI_MIDNIGHTS[r] for r in rows]), **prices}, None
    if form == "series in a dict":
        return {"time": pd.Series(naive.tz_localize("Asia/Shanghai")), **prices}, "{} 00:00:00+08:00"
    raise AssertionError(form)


FORMS = ["texts", "naive", "aware", "index", "epoch", "series in a dict"]
DISORDERS = [
    ([0, 1, 3, 2, 4], "row 3: time '{2}' is before the previous bar's ('{3}' at row 2): bars must be in time order, "
                      "oldest or newest first; sort=True sorts them"),
    ([4, 3, 1, 2, 0], "row 3: time '{2}' is after the previous bar's ('{1}' at row 2): bars must be in time order, "
                      "oldest or newest first; sort=True sorts them"),
    ([0, 1, 1, 2, 3], "row 2: time '{1}' is not after the previous bar's ('{1}' at row 1): the same time twice; "
                      "duplicate bars are never merged, keep one of them"),
    ([3, 2, 2, 1, 0], "row 2: time '{2}' is not after the previous bar's ('{2}' at row 1): the same time twice; "
                      "duplicate bars are never merged, keep one of them"),
]


def text_of(form, day_text):
    def text(k):
        return str(SHANGHAI_MIDNIGHTS[k]) if day_text is None else day_text.format(DAYS[k])

    return text


@pytest.mark.parametrize("form", FORMS)
def test_newest_first_bars_are_taken_in_reverse_in_every_form(form):
    bars, _ = five_days(form, [4, 3, 2, 1, 0])
    with pytest.warns(tarvel.BarsWarning, match="^row 0: note: newest bar first: read in reverse, oldest first$"):
        prepared = tarvel._bars._Bars(bars, tz="+08:00")
    assert prepared.time.tolist() == SHANGHAI_MIDNIGHTS
    assert prepared.in_caller_order(prepared.time).tolist() == SHANGHAI_MIDNIGHTS[::-1]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("rows, message", DISORDERS, ids=["back", "forward in newest first", "repeat",
                                                         "repeat in newest first"])
def test_disorder_is_refused_in_one_line_naming_the_row_and_its_time(form, rows, message):
    bars, day_text = five_days(form, rows)
    text = text_of(form, day_text)
    with pytest.raises(tarvel.BarsError) as error:
        tarvel._bars._Bars(bars, tz="+08:00")
    assert str(error.value) == message.format(*(text(k) for k in range(5)))


def test_a_newest_first_frame_gives_its_results_in_its_own_rows(daily):
    newest_first = daily.iloc[::-1]
    expected = tarvel.kxian(daily)
    with pytest.warns(tarvel.BarsWarning, match="newest bar first"):
        got = tarvel.kxian(newest_first)
    assert got.attrs["status"] == expected.attrs["status"]
    assert got.index.equals(newest_first.index)
    assert np.array_equal(got.to_numpy()[::-1], expected.to_numpy())
    with pytest.warns(tarvel.BarsWarning, match="newest bar first"):
        outputs = tarvel.chain(newest_first, ["kxian", "tongji"], param1="@kxian", errors="ignore")
    in_order = tarvel.chain(daily, ["kxian", "tongji"], param1="@kxian", errors="ignore")
    assert np.array_equal(outputs["tongji"].to_numpy()[::-1], in_order["tongji"].to_numpy())


def test_bars_error_is_the_packages_own():
    assert tarvel.BarsError is tarvel._core.BarsError and issubclass(tarvel.BarsError, ValueError)
    assert "BarsError" in tarvel.__all__


def clock_readings():
    """Blocks of wall-clock seconds: every 10 minutes over each of some days
    of changes of offset (gaps, repeated hours, a skipped day, half-hour
    steps, changes of standard time), then random ones from 1902 to 2037
    with the first and last seconds nanosecond datetimes hold."""
    days = ["2024-03-10", "2024-11-03", "2024-03-31", "2024-10-27", "2024-04-07", "2024-10-06", "1988-04-10",
            "1988-09-11", "2011-12-29", "2011-12-30", "2011-12-31", "2018-11-04", "2019-02-16", "2014-10-26",
            "1970-01-01", "1969-12-31"]
    blocks = [pd.Timestamp(day).value // 10**9 + 600 * np.arange(-12, 162) for day in days]
    rng = np.random.default_rng(5)
    spread = rng.integers(-(2**31) + 86400, 2**31 - 86400, 3000)
    ends = [pd.Timestamp.min.value // 10**9 + 1, pd.Timestamp.max.value // 10**9]
    return blocks + [np.sort(np.concatenate((spread, ends)))]


@pytest.mark.parametrize("tz", ["America/New_York", "Europe/London", "Australia/Lord_Howe", "Asia/Shanghai",
                                "America/Sao_Paulo", "Pacific/Apia", "Europe/Moscow", "+05:45", "-0330", "UTC"])
def test_naive_times_convert_as_the_reader_converts_them_one_by_one(tz):
    text, offset_at, bias = tarvel._bars._zone(tz)
    all_skipped = []
    for wall in clock_readings():
        by_reader, skipped = [], []
        for w in wall.tolist():
            try:
                by_reader.append(int(tarvel._core.local_to_utc(np.array([w]), text, offset_at, bias, str)[0]))
            except tarvel.BarsError:
                skipped.append(w)
        kept = wall[~np.isin(wall, skipped)]
        assert tarvel._bars._wall_to_utc(kept, tz, str).tolist() == by_reader
        for w in skipped[:2]:
            with pytest.raises(tarvel.BarsError, match=f"^0: this clock reading does not exist in {tz} "):
                tarvel._bars._wall_to_utc(np.array([w]), tz, str)
        all_skipped += skipped
    assert bool(all_skipped) == (tz in ("America/New_York", "Europe/London", "Australia/Lord_Howe",
                                        "Pacific/Apia", "America/Sao_Paulo"))


def test_a_reading_the_zone_skips_is_refused_naming_the_row():
    frame = pd.DataFrame({"time": pd.to_datetime(["2024-03-10 01:30", "2024-03-10 02:30"]), "open": [1.0, 1.0],
                          "high": [1.0, 1.0], "low": [1.0, 1.0], "close": [1.0, 1.0]})
    with pytest.raises(tarvel.BarsError) as error:
        tarvel._bars._Bars(frame, tz="America/New_York")
    assert str(error.value) == ("row 1 (2024-03-10 02:30:00): this clock reading does not exist in America/New_York "
                                "(the clocks were put forward over it)")


def test_prices_and_volume(daily):
    bad = daily.copy()
    bad.loc[7, "close"] = np.nan
    with pytest.raises(tarvel.BarsError, match=r"^row 7: close is nan"):
        tarvel.kxian(bad)
    bad = daily.copy()
    bad.loc[3, "low"] = -1.0
    with pytest.raises(tarvel.BarsError, match=r"^row 3: low -1 is negative"):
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
