"""tarvel.study: its occurrences and aggregates equal `tarvel study` on the same bars."""

import io
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import tarvel
from test_structure import SOURCE, tool

DAILY = os.path.join(SOURCE, "data", "daily")


def tool_tables(tmp_path, *args):
    occurrences = tmp_path / "occurrences.csv"
    done = subprocess.run([tool(), "study", *args, "-o", str(occurrences)], check=True, capture_output=True,
                          text=True)
    read = dict(dtype=str, keep_default_na=False)
    return pd.read_csv(occurrences, **read), pd.read_csv(io.StringIO(done.stdout), **read)


def assert_same(frame, text_table, what):
    assert list(frame.columns) == list(text_table.columns), what
    assert len(frame) == len(text_table), what
    for column in frame.columns:
        if column.endswith("time"):
            continue  # the tool writes the time as the file does, the frame holds the bars' times
        ours, theirs = frame[column], text_table[column]
        if ours.dtype.kind == "f":
            # Shortest texts that read back to the same double.
            expected = theirs.replace("", "nan").map(float).astype(ours.dtype).to_numpy()
            np.testing.assert_array_equal(ours.to_numpy(), expected, err_msg=what + " " + column)
        elif ours.dtype.kind in "iu":
            expected = theirs.replace("", "-1").astype(np.int64).to_numpy()
            np.testing.assert_array_equal(ours.to_numpy(), expected, err_msg=what + " " + column)
        else:
            assert ours.fillna("").astype(str).tolist() == theirs.tolist(), (what, column)


@pytest.mark.parametrize("chain, event, tool_args, fields", [
    ("kxian,bi", "bi:bottom", ["--event", "bi:bottom", "--horizons", "1,5,20"],
     {"event": "bi:bottom", "horizons": (1, 5, 20)}),
    ("activenum", None,
     ["--param1", "3", "--param2", "5", "--param3", "20", "--horizons", "5", "--from", "2021-01-01"],
     {"param1": 3, "param2": 5, "param3": 20, "horizons": (5,), "start": "2021-01-01", "code": "SMP001"}),
    # Zone crossings: some only today's zones show (no as-shown entry), some
    # today's zones no longer show (withdrawn).
    ("kxian,bi,zg,zd", "zg:enter", ["--param1", "zg=section:1", "--event", "zg:enter", "--horizons", "1,5,20"],
     {"param1": {"zg": "section:1"}, "event": "zg:enter", "horizons": (1, 5, 20)}),
    ("kxian,bi,zg,zd", "zd:leave", ["--param1", "zg=section:1", "--event", "zd:leave", "--horizons", "5"],
     {"param1": {"zg": "section:1"}, "event": "zd:leave", "horizons": (5,)}),
], ids=["stroke bottoms", "a screen's passes", "entering a zone", "leaving a zone"])
def test_occurrences_and_aggregates_equal_the_tools(chain, event, tool_args, fields, tmp_path):
    bars = DAILY if event else os.path.join(DAILY, "SMP001.csv")
    given = bars if event else tarvel.read_bars(bars, tz="+08:00")
    ours = tarvel.study(given, chain, tz="+08:00", **fields)
    occurrences, aggregates = tool_tables(tmp_path, chain, "--bars", bars, "--tz", "+08:00", *tool_args)
    assert len(occurrences) > 10
    if event and event.startswith("z"):
        assert set(occurrences["shown_bar"]) >= {""} and set(occurrences["withdrawn"]) == {"0", "1"}
    assert_same(ours.occurrences, occurrences, "occurrences")
    assert_same(ours.aggregates, aggregates, "aggregates")
    # The baseline has no overlap count: missing, as the tool leaves it empty.
    assert ours.aggregates.loc[ours.aggregates["set"] == "baseline", "overlapping"].isna().all()


@pytest.mark.parametrize("chain, fields, says", [
    ("kxian,bi", {}, "is no screen"),
    ("kxian,bi", {"event": "duan:bottom"}, "its calls: kxian, bi"),
    ("kxian,bi", {"event": "bi:low"}, "top or bottom"),
    ("kxian,bi,duan,macds", {"event": "macds"}, "no records at one bar"),
    ("kxian,bi,zg", {"event": "zg:enter"}, "follow zg with zd"),
    ("kxian,bi,zd", {"event": "zd:leave"}, "put zg right before zd"),
    ("kxian,bi,zg,zd", {"event": "zg"}, "say which crossing of the zone: zg:enter or zg:leave"),
    ("kxian,bi", {"event": "bi:enter"}, "crossings of a pivot zone"),
    ("kxian,bi", {"event": "bi", "start": "2019-02-30"}, "YYYY-MM-DD"),
    ("kxian,bi", {"event": "bi", "horizons": (5, 1)}, "ascending"),
])
def test_refusals_say_what_to_change(chain, fields, says):
    bars = tarvel.read_bars(os.path.join(DAILY, "SMP001.csv"), tz="+08:00")
    with pytest.raises(ValueError, match=says):
        tarvel.study(bars, chain, tz="+08:00", **fields)


def test_securities_studied_over_other_horizons_are_refused():
    bars = tarvel.read_bars(os.path.join(DAILY, "SMP001.csv"), tz="+08:00")
    log = tarvel.replay(bars, "kxian,bi", tz="+08:00").log
    from tarvel._bars import _Bars

    prepared = _Bars(bars, "+08:00")
    c = prepared.columns
    part, _ = tarvel._core.study_security(
        "SMP001", prepared.time, c["open"], c["high"], c["low"], c["close"], c["volume"], "+08:00", None, 0,
        [0 if call == "kxian" else 1 for call in log["call"]], list(log["kind"]), log["bar"].tolist(),
        log["value"].tolist(), log["shown_bar"].tolist(), log["ended_bar"].tolist(), list(log["end"]), 1, False, -1,
        [1], -(1 << 62), 1 << 62)
    assert tarvel._core.aggregate_study([part], [1])["occurrences"][0] > 0
    with pytest.raises(ValueError, match="same horizons"):
        tarvel._core.aggregate_study([part], [1, 5])


def test_a_files_code_column_names_it_as_in_the_tool(tmp_path):
    frame = pd.read_csv(os.path.join(DAILY, "SMP003.csv"))
    frame["code"] = "600000"
    market = tmp_path / "market"
    market.mkdir()
    frame.to_csv(market / "any_name.csv", index=False)
    ours = tarvel.study(str(market), "kxian,bi", event="bi:top", horizons=(5,), tz="+08:00")
    occurrences, _ = tool_tables(tmp_path, "kxian,bi", "--event", "bi:top", "--horizons", "5",
                                 "--bars", str(market), "--tz", "+08:00")
    assert set(ours.occurrences["code"]) == set(occurrences["code"]) == {"600000"}
