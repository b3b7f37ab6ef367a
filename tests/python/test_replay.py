"""tarvel.replay: its log and summary equal `tarvel replay` on the same bars."""

import io
import json
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import tarvel
from test_structure import SOURCE, tool


def tool_table(*args):
    done = subprocess.run([tool(), "replay", *args], check=True, capture_output=True, text=True)
    return pd.read_csv(io.StringIO(done.stdout), dtype=str, keep_default_na=False)


def assert_same(frame, text_table, what):
    assert list(frame.columns) == list(text_table.columns), what
    assert len(frame) == len(text_table), what
    for column in frame.columns:
        ours, theirs = frame[column], text_table[column]
        if ours.dtype == np.float32 or ours.dtype == np.float64:
            expected = theirs.replace("", "nan").astype(ours.dtype).to_numpy()
            np.testing.assert_array_equal(ours.to_numpy(), expected, err_msg=what + " " + column)
        elif ours.dtype.kind in "iu":
            # The tool leaves a missing bar empty; the frame holds -1.
            expected = theirs.replace("", "-1").astype(np.int64).to_numpy()
            np.testing.assert_array_equal(ours.to_numpy(), expected, err_msg=what + " " + column)
        else:
            assert ours.fillna("").astype(str).tolist() == theirs.tolist(), (what, column)


@pytest.mark.parametrize("chain, tool_args, fields", [
    ("kxian,bi,duan,zg,zd,macds,macdsnum", ["--param1", "zg=section:1", "--param1", "macds=macd"],
     {"param1": {"zg": "section:1", "macds": "macd"}}),
    ("kxian,bi,tongji,buy2_2", ["--param1", "tongji=col:weakness", "--param1", "buy2_2=macd"],
     {"param1": {"tongji": "col:weakness", "buy2_2": "macd"}}),
    ("strongbuy3", ["--param1", "3", "--param2", "5", "--param3", "20", "--from", "1200"],
     {"param1": 3, "param2": 5, "param3": 20, "first": 1200}),
])
def test_log_and_summary_equal_the_tools(chain, tool_args, fields, tmp_path):
    frame = pd.read_csv(os.path.join(SOURCE, "data", "daily", "SMP002.csv"))
    phase = np.sin(np.arange(len(frame)) / 9.0)
    frame["weakness"] = np.where(phase < -0.8, -1.0, np.where(phase > 0.8, 1.0, 0.0))
    path = tmp_path / "SMP002.csv"
    frame.to_csv(path, index=False)
    frame["date"] = frame["date"].astype(object)  # times as the file writes them
    ours = tarvel.replay(frame, chain, tz="+08:00", **fields)
    args = [chain, "--bars", str(path), "--tz", "+08:00", *tool_args]
    assert_same(ours.log, tool_table(*args), "log")
    assert_same(ours.summary, tool_table(*args, "--summary"), "summary")
    assert len(ours.log) > 0


def test_the_newest_stroke_end_moves_in_the_fixture():
    bars = tarvel.read_bars(os.path.join(SOURCE, "tests", "fixtures", "bars", "stroke_end_moves.csv"), tz="+08:00")
    r = tarvel.replay(bars, "kxian,bi", tz="+08:00")
    moved = r.log[(r.log["kind"] == "stroke_end") & (r.log["end"] == "moved")].iloc[0]
    assert (moved["bar"], moved["shown_bar"], moved["ended_bar"], moved["moved_to"]) == (13, 18, 19, 19)
    assert moved["time"] == bars["time"].iloc[13]
    assert pd.isna(r.log[r.log["end"] == ""]["ended_time"]).all()


def test_bad_input_is_refused(daily):
    with pytest.raises(ValueError, match="unknown export"):
        tarvel.replay(daily, "kxian,bix")
    with pytest.raises(ValueError, match="first bar to replay"):
        tarvel.replay(daily, "kxian", first=len(daily))
    with pytest.raises(TypeError, match="unknown keyword"):
        tarvel.replay(daily, "kxian,bi", parm1=3)


def test_first_may_be_a_time_and_json_holds_the_csvs_rows():
    path = os.path.join(SOURCE, "data", "daily", "SMP001.csv")
    bars = tarvel.read_bars(path, tz="+08:00")
    by_time = tarvel.replay(bars, "kxian,bi", tz="+08:00", first=bars["time"].iloc[1400])
    by_index = tarvel.replay(bars, "kxian,bi", tz="+08:00", first=1400)
    pd.testing.assert_frame_equal(by_time.log, by_index.log)
    done = subprocess.run([tool(), "replay", "kxian,bi", "--bars", path, "--tz", "+08:00", "--from", "1400",
                           "--format", "json"], check=True, capture_output=True, text=True)
    rows = json.loads(done.stdout)
    assert len(rows) == len(by_index.log)
    still = [row for row in rows if row["end"] == ""]
    assert still and all(row["ended_bar"] is None and row["ended_time"] is None for row in still)
    assert [row["bar"] for row in rows] == by_index.log["bar"].tolist()


def test_a_folder_gives_the_tools_rows_with_their_codes(tmp_path):
    market = tmp_path / "market"
    market.mkdir()
    for name in ("SMP001", "SMP003"):
        frame = pd.read_csv(os.path.join(SOURCE, "data", "daily", f"{name}.csv"))
        frame.iloc[-300:].to_csv(market / f"{name}.csv", index=False)
    ours = tarvel.replay(str(market), "kxian,bi,duan", tz="+08:00")
    args = ["kxian,bi,duan", "--bars", str(market), "--tz", "+08:00", "--no-progress"]
    log = tool_table(*args)
    assert set(log["code"]) == {"SMP001", "SMP003"}
    # The frame holds the bars' times as read_bars gives them; the tool, the file's text.
    times = [c for c in ours.log.columns if c.endswith("time")]
    assert_same(ours.log.drop(columns=times), log.drop(columns=times), "log")
    assert_same(ours.summary, tool_table(*args, "--summary"), "summary")


def test_a_folders_repeated_texts_are_categories_equal_to_the_tools_text(tmp_path):
    # A screen's log repeats a few texts on every row (its call, pass or
    # fail, the reason it refused a short prefix): categories, whose values
    # are the tool's cells, also where the securities' categories differ.
    market = tmp_path / "market"
    market.mkdir()
    for name, bars in (("SMP001", 60), ("SMP003", 400)):
        frame = pd.read_csv(os.path.join(SOURCE, "data", "daily", f"{name}.csv"))
        frame.iloc[-bars:].to_csv(market / f"{name}.csv", index=False)
    ours = tarvel.replay(str(market), "activenum", param1=3, param2=5, param3=30, tz="+08:00")
    for column in ("code", "call", "kind", "end", "reason"):
        assert isinstance(ours.log[column].dtype, pd.CategoricalDtype), column
    assert {"refused", "pass", "fail"} <= set(ours.log["kind"])
    log = tool_table("activenum", "--param1", "3", "--param2", "5", "--param3", "30", "--bars", str(market), "--tz",
                     "+08:00", "--no-progress")
    times = [c for c in ours.log.columns if c.endswith("time")]
    assert_same(ours.log.drop(columns=times), log.drop(columns=times), "log")
