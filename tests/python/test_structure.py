"""tarvel.structure: its tables equal the tool's `tarvel structure` output on
the same bars, and time columns keep the frame's own time type."""

import os
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

import tarvel
from tarvel.structure import KINDS

SOURCE = os.environ.get("TARVEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def tool():
    path = os.environ.get("TARVEL_TOOL") or shutil.which("tarvel")
    if not path and os.environ.get("TARVEL_NATIVE_LIBRARY"):
        path = os.path.join(os.path.dirname(os.environ["TARVEL_NATIVE_LIBRARY"]), "..", "bin", "tarvel")
    assert path and os.path.exists(path), "set TARVEL_TOOL to the built tarvel binary"
    return path


def tool_tables(csv_path, out_dir, *args):
    subprocess.run([tool(), "structure", "--bars", str(csv_path), "--tz", "+08:00", "--format", "csv",
                    "-o", str(out_dir), *args], check=True, capture_output=True, text=True)
    return {kind: pd.read_csv(os.path.join(out_dir, kind + ".csv"), dtype=str, keep_default_na=False)
            for kind in KINDS}


def assert_same(frame, text_table, kind):
    assert list(frame.columns) == list(text_table.columns), kind
    assert len(frame) == len(text_table), kind
    for column in frame.columns:
        ours, theirs = frame[column], text_table[column]
        if ours.dtype == np.float64:
            # The tool writes each float's shortest text; the frame holds that text's float64.
            np.testing.assert_array_equal(ours.to_numpy(), theirs.astype(np.float64).to_numpy(), err_msg=kind + column)
        elif ours.dtype == bool:
            assert ours.map({True: "true", False: "false"}).tolist() == theirs.tolist(), (kind, column)
        elif ours.dtype.kind in "iu":
            np.testing.assert_array_equal(ours.to_numpy(), theirs.astype(np.int64).to_numpy(), err_msg=kind + column)
        else:
            assert ours.astype(str).tolist() == theirs.tolist(), (kind, column)


def with_signals(path, tmp_path):
    """A user's CSV: the sample plus a tongji signal and a buy2_2 line."""
    frame = pd.read_csv(path)
    n = len(frame)
    phase = np.sin(np.arange(n) / 9.0)
    frame["weakness"] = np.where(phase < -0.8, -1.0, np.where(phase > 0.8, 1.0, 0.0))
    frame["line"] = frame["close"].rolling(20, min_periods=1).mean().round(2) * 0.97
    out = tmp_path / os.path.basename(path)
    frame.to_csv(out, index=False)
    return out


@pytest.mark.parametrize("sample", ["SMP001", "SMP002", "SMP003", "SMP004"])
@pytest.mark.parametrize("options", [
    {},
    {"level": "segment", "segments": "duan2", "next_level": True},
])
def test_tables_equal_the_tools_output(sample, options, tmp_path):
    csv_path = with_signals(os.path.join(SOURCE, "data", "daily", sample + ".csv"), tmp_path)
    args = ["--tongji", "col:weakness", "--buy2-2", "col:line"]
    if options.get("level"):
        args += ["--level", options["level"]]
    if options.get("segments"):
        args += ["--segments", options["segments"]]
    if options.get("next_level"):
        args += ["--next-level"]
    expected = tool_tables(csv_path, tmp_path / "out", *args)
    frame = pd.read_csv(csv_path)  # dates as the file writes them
    frame["date"] = frame["date"].astype(object)
    ours = tarvel.structure(frame, tz="+08:00", tongji=frame["weakness"], buy2_2=frame["line"], **options)
    for kind, table in ours.tables().items():
        assert_same(table, expected[kind], kind)
    assert len(ours.strokes) > 10 and len(ours.zones) > 0 and len(ours.macd_areas) > 0
    if options.get("next_level"):
        assert set(ours.segments["level"]) <= {1, 2}


def test_times_keep_the_frames_time_type(daily):
    s = tarvel.structure(daily)
    assert s.strokes["start_time"].dtype == daily["time"].dtype
    first = s.strokes.iloc[0]
    assert first["start_time"] == daily["time"].iloc[first["start_bar"]]
    # The price as the frame gives it (46.1, not float32(46.1) widened to 46.099998...).
    assert first["start_price"] == daily["high" if first["direction"] == "down" else "low"].iloc[first["start_bar"]]
    by_index = tarvel.structure(daily.set_index("time"))
    pd.testing.assert_frame_equal(by_index.zones, s.zones)


def test_a_newest_first_frame_has_the_structure_of_its_bars_in_time_order(daily):
    rng = np.random.default_rng(2)
    weakness = np.where(rng.random(len(daily)) < 0.1, -1.0, 0.0).astype(np.float32)
    expected = tarvel.structure(daily, tongji=weakness)
    with pytest.warns(tarvel.BarsWarning, match="newest bar first"):
        got = tarvel.structure(daily.iloc[::-1], tongji=weakness[::-1])
    for kind in KINDS:
        pd.testing.assert_frame_equal(getattr(got, kind), getattr(expected, kind), obj=kind)
    assert len(expected.strokes) and len(expected.signals)


def test_bad_fields_are_refused(daily):
    with pytest.raises(ValueError, match="level"):
        tarvel.structure(daily, level="pen")
    with pytest.raises(ValueError, match="tongji: expected 600 values"):
        tarvel.structure(daily, tongji=np.zeros(5))
    too_long = pd.DataFrame({"time": np.arange(40002, dtype=np.int64) * 60 + 1_600_000_000, "open": 10.0,
                             "high": 11.0, "low": 9.0, "close": 10.5, "volume": 100.0})
    with pytest.raises(ValueError, match="kxian holds at most 40001 bars"):
        tarvel.structure(too_long, period="1min")


def test_zones_say_whether_their_strokes_overlap_and_can_be_left_out(tmp_path):
    frame = pd.read_csv(os.path.join(SOURCE, "data", "daily", "SMP004.csv"))
    zones = tarvel.structure(frame, tz="+08:00").zones
    assert zones["overlapping"].dtype == bool
    assert (zones["overlapping"] == (zones["zg"] >= zones["zd"])).all()
    assert (~zones["overlapping"]).sum() == 5  # the exports keep them
    only = tarvel.structure(frame, tz="+08:00", overlapping_zones_only=True).zones
    pd.testing.assert_frame_equal(only, zones[zones["overlapping"]].reset_index(drop=True))
    expected = tool_tables(os.path.join(SOURCE, "data", "daily", "SMP004.csv"), tmp_path / "out",
                           "--overlapping-zones-only")
    assert_same(only, expected["zones"], "zones")


def test_prices_are_the_frames_own_numbers(daily):
    # Every fractal price is the bar's high or low as the frame holds it (2-decimal
    # prices), not the float32 widened (46.099998474 for 46.1).
    fractals = tarvel.structure(daily).fractals
    column = np.where(fractals["kind"] == "top", "high", "low")
    own = [daily[c].iloc[bar] for c, bar in zip(column, fractals["bar"])]
    assert fractals["price"].dtype == np.float64
    assert fractals["price"].tolist() == own


@pytest.mark.parametrize("value,shown", [(46.1, 46.1), (0.732, 0.732), (4.5777054, 4.5777054), (1e-7, 1e-7),
                                         (3.4e38, 3.4e38), (16777217.0, 16777216.0), (-0.0, -0.0)])
def test_floats_widen_through_their_shortest_text(value, shown):
    from tarvel.structure import _shortest_decimal
    got = _shortest_decimal([value])[0]
    assert got == shown and np.signbit(got) == np.signbit(shown)
    assert repr(float(got)) == repr(shown)
