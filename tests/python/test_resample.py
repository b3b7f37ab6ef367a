"""tarvel.resample: the same bars as `tarvel resample`, days equal to days
built from the same minutes, and the keywords that differ from the tool's
options."""

import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import tarvel
from test_structure import SOURCE, tool

MINUTE = os.path.join(SOURCE, "data", "minute", "SMP001.csv")
DAILY = os.path.join(SOURCE, "data", "daily", "SMP002.csv")


def tool_resample(path, level, *args):
    done = subprocess.run([tool(), "resample", "--bars", path, "--to", level, "--tz", "+08:00", "-q", *args],
                          check=True, capture_output=True)
    return done.stdout


def assert_same_bars(ours, theirs):
    assert list(ours.columns) == list(theirs.columns)
    np.testing.assert_array_equal(ours["time"].astype("int64").to_numpy(), theirs["time"].astype("int64").to_numpy())
    for column in ours.columns[1:]:
        np.testing.assert_array_equal(ours[column].to_numpy(np.float32), theirs[column].to_numpy(np.float32),
                                      err_msg=column)


@pytest.mark.parametrize("path,level", [(MINUTE, level) for level in tarvel._resample.LEVELS] +
                         [(DAILY, "weekly"), (DAILY, "monthly")])
def test_the_same_bars_as_the_tool(tmp_path, path, level):
    out = tmp_path / "out.csv"
    out.write_bytes(tool_resample(path, level))
    theirs = tarvel.read_bars(out, tz="+08:00")
    ours = tarvel.resample(tarvel.read_bars(path, tz="+08:00"), level)
    assert len(ours) > 0
    assert_same_bars(ours, theirs)


# The index's minute volumes (about 1e8) add up beyond a float's integers:
# the sum is rounded once, at the end.
@pytest.mark.parametrize("path", [MINUTE, os.path.join(SOURCE, "data", "index-minute.csv")])
def test_minutes_to_days_equal_days_built_from_the_same_prices(path):
    minutes = tarvel.read_bars(path, tz="Asia/Shanghai")
    day = minutes["time"].dt.normalize()
    grouped = minutes.groupby(day, sort=True)
    built = pd.DataFrame({"time": grouped["time"].first().index,
                          "open": grouped["open"].first().to_numpy(), "high": grouped["high"].max().to_numpy(),
                          "low": grouped["low"].min().to_numpy(), "close": grouped["close"].last().to_numpy(),
                          "volume": grouped["volume"].apply(lambda v: np.float32(v.astype(np.float64).sum()))
                          .to_numpy()})
    ours = tarvel.resample(minutes, "daily")  # the zone of the frame's times
    assert len(ours) == 5
    assert_same_bars(ours, built)
    assert ours.attrs["period"] == 8


def test_sessions_as_a_list_and_bars_outside_them():
    bars = pd.DataFrame({"time": ["2024-12-02 09:01", "2024-12-02 10:15", "2024-12-02 12:00"],
                         "open": [1.0, 2.0, 3.0], "high": [1.0, 2.0, 3.0], "low": [1.0, 2.0, 3.0],
                         "close": [1.0, 2.0, 3.0], "volume": [1.0, 2.0, 4.0], "amount": [10.0, 20.0, 40.0]})
    sessions = ["09:00-10:15", "10:30-11:30"]
    with pytest.raises(ValueError, match=r"row 2 \(2024-12-02 12:00\): 2024-12-02 12:00 lies on no trading "
                                         r"session .* or drop_outside=True"):
        tarvel.resample(bars, "30min", sessions=sessions, tz="+08:00")
    got = tarvel.resample(bars, "30min", sessions=sessions, tz="+08:00", drop_outside=True, period="60min")
    assert [t.strftime("%H:%M") for t in got["time"]] == ["09:30", "10:15"]
    assert got["amount"].tolist() == [10.0, 20.0]
    assert got.attrs["dropped"] == 1
    assert got.attrs["period"] == 7  # as asked, not the level's own 6


def test_the_period_names_reach_the_other_functions():
    thirty = tarvel.resample(tarvel.read_bars(MINUTE, tz="+08:00"), "30min")
    by_name = tarvel.structure(thirty, period="30min")
    by_code = tarvel.structure(thirty, period=thirty.attrs["period"])
    pd.testing.assert_frame_equal(by_name.strokes, by_code.strokes)
    with pytest.raises(ValueError, match="to: expected one of 5min"):
        tarvel.resample(thirty, "2h")
