"""tarvel.levels: the same bars, records and nesting as `tarvel levels`,
with the caller's own time values, and the keywords that differ from the
tool's options."""

import io
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import tarvel
from test_structure import SOURCE, tool

CASES = [(os.path.join(SOURCE, "data", "minute", "SMP001.csv"), ["30min", "5min", "daily"]),
         (os.path.join(SOURCE, "data", "daily", "SMP001.csv"), ["daily", "weekly", "monthly"])]


def tool_table(path, names, table):
    done = subprocess.run([tool(), "levels", "--bars", path, "--levels", ",".join(names), "--tz", "+08:00",
                           "--format", "csv", "--only", table], check=True, capture_output=True)
    return pd.read_csv(io.BytesIO(done.stdout), dtype=str, keep_default_na=False)


def as_text(times):
    """Times as the bars file writes them (minutes, or dates for daily files)."""
    text = times.dt.strftime("%Y-%m-%d %H:%M")
    return text.str.replace(" 00:00", "", regex=False) if (times.dt.hour == 0).all() else text


@pytest.mark.parametrize("path,names", CASES)
def test_the_same_tables_as_the_tool(path, names):
    ours = tarvel.levels(tarvel.read_bars(path, tz="+08:00"), names, tz="+08:00")
    assert list(ours.levels) == sorted(names, key=tarvel._resample.LEVELS.index)
    for table in ("strokes", "segments", "zones"):
        theirs = tool_table(path, names, table)
        for name, level in ours.levels.items():
            mine = getattr(level.structure, table)
            rows = theirs[theirs["timeframe"] == name].reset_index(drop=True)
            assert len(mine) == len(rows), (name, table)
            for column in ("start_time", "end_time", "first_time", "last_time"):
                if column in mine:
                    assert as_text(mine[column]).tolist() == rows[column].tolist(), (name, table, column)
            for column in ("start_bar", "end_bar", "first_bar", "last_bar"):
                if column in mine:
                    assert mine[column].astype(str).tolist() == rows[column].tolist(), (name, table, column)
    theirs = tool_table(path, names, "nesting")
    assert len(ours.nesting) == len(theirs) > 0
    assert ours.nesting["timeframe"].tolist() == theirs["timeframe"].tolist()
    assert as_text(ours.nesting["start_time"]).tolist() == theirs["start_time"].tolist()
    assert as_text(ours.nesting["end_time"]).tolist() == theirs["end_time"].tolist()
    for column in ("first_stroke", "last_stroke", "first_segment", "last_segment"):
        expected = [int(v) if v else -1 for v in theirs[column]]
        assert ours.nesting[column].tolist() == expected, column


def test_bars_and_periods_of_each_level():
    bars = tarvel.read_bars(CASES[0][0], tz="+08:00")
    ours = tarvel.levels(bars, "5min,daily", tz="+08:00", periods={"daily": 9})
    assert ours["5min"].period == 4 and ours["daily"].period == 9
    resampled = tarvel.resample(bars, "5min")
    for column in ("open", "high", "low", "close", "volume"):
        np.testing.assert_array_equal(ours["5min"].bars[column].to_numpy(np.float32),
                                      resampled[column].to_numpy(np.float32), err_msg=column)
    daily = ours["daily"].bars
    assert daily["label"].tolist()[0] == "2024-12-25"
    assert as_text(daily["time"]).tolist()[0] == "2024-12-25 15:00"
    assert as_text(daily["first_time"]).tolist()[0] == "2024-12-25 09:31"


@pytest.mark.parametrize("names,fields,message", [
    (["5min", "2h"], {}, "levels: expected names of 5min"),
    (["5min", "5min"], {}, "named twice"),
    (["5min"], {"periods": {"30min": 6}}, "periods: '30min' is not one of the levels"),
])
def test_bad_requests(names, fields, message):
    bars = tarvel.read_bars(CASES[0][0], tz="+08:00")
    with pytest.raises(ValueError, match=message):
        tarvel.levels(bars, names, tz="+08:00", **fields)
