# screen(level=): each bars file (and the index file) resampled to the level
# first, with exactly the verdicts, values, times and refusals of
# `tarvel screen --level`.
import io
import pathlib
import subprocess

import pandas as pd
import pytest

import tarvel

SOURCE = pathlib.Path(__file__).resolve().parents[2]
MINUTE = SOURCE / "data" / "minute"
DAILY = SOURCE / "data" / "daily"
INDEX = SOURCE / "data" / "index-minute.csv"
TOOL = pathlib.Path(tarvel._core.__file__).resolve().parents[2] / "bin" / "tarvel"


def _tool(*args):
    if not TOOL.exists():
        pytest.skip(f"{TOOL} not built")
    return subprocess.run([str(TOOL), "screen", *args, "--tz", "+08:00", "--all", "-q"], capture_output=True,
                          text=True, timeout=120)


def _tool_screen(*args):
    done = _tool(*args)
    assert done.returncode == 0, done.stderr
    return pd.read_csv(io.StringIO(done.stdout), dtype={"code": str, "time": str, "value": str})


def _same_rows(result, expected):
    assert list(result["code"]) == list(expected["code"])
    assert list(result["result"]) == list(expected["result"])
    assert result["value"].tolist() == [float(v) for v in expected["value"]]
    assert list(result["time"]) == list(expected["time"])


CASES = [
    (MINUTE, "5min", "kxian,bi,zg", ["--within", "40"], dict(within=40)),
    (MINUTE, "15min", "kxian,bi,buy2_2", ["--param1", "buy2_2=close", "--within", "100"],
     dict(param1={"buy2_2": "close"}, within=100)),
    (MINUTE, "30min", "kxian,bi", ["--within", "40"], dict(within=40)),
    # 40 bars of 30 minutes are too few for buy2_2: refused at the level.
    (MINUTE, "30min", "kxian,bi,buy2_2", ["--param1", "buy2_2=close"], dict(param1={"buy2_2": "close"})),
    # --newest keeps the newest bars of the level; --period overrides the level's code.
    (MINUTE, "5min", "kxian,bi", ["--newest", "120", "--within", "60", "--period", "30min"],
     dict(newest=120, within=60, period="30min")),
    # Daily bars to weeks, labelled by each week's last trading day.
    (DAILY, "weekly", "kxian,bi", ["--within", "20"], dict(within=20)),
]


@pytest.mark.parametrize("folder,level,names,tool_args,keywords", CASES,
                         ids=[f"{c[0].name} {c[1]} {c[2]} {' '.join(c[3])}" for c in CASES])
def test_the_screen_at_a_level_gives_the_tools_rows(folder, level, names, tool_args, keywords):
    expected = _tool_screen(names, "--bars", str(folder), "--level", level, *tool_args)
    result = tarvel.screen_serial(folder, names, level=level, all=True, tz="+08:00", **keywords)
    _same_rows(result, expected)
    assert set(result["result"]) != {"fail"}


# The index is resampled as the files are. At the daily level a bar is
# labelled by its date: against the index's minutes it would lie before the
# first of them and the screen would stop.
INDEX_CASES = [
    ("daily", "kxian,bi,buy2_2", ["--param1", "buy2_2=index:close"], dict(param1={"buy2_2": "index:close"})),
    ("5min", "tickstrong1", ["--param2", "1000", "--param3", "1400", "--within", "200"],
     dict(param2=1000, param3=1400, within=200)),
]


@pytest.mark.parametrize("level,names,tool_args,keywords", INDEX_CASES, ids=[c[0] for c in INDEX_CASES])
def test_the_index_is_taken_at_the_level(level, names, tool_args, keywords):
    expected = _tool_screen(names, "--bars", str(MINUTE), "--level", level, "--index", str(INDEX), *tool_args)
    result = tarvel.screen_serial(MINUTE, names, level=level, index=INDEX, all=True, tz="+08:00", **keywords)
    _same_rows(result, expected)


def test_a_column_without_a_meaning_at_the_level_is_refused_as_the_tool_refuses_it(tmp_path):
    frame = pd.read_csv(MINUTE / "SMP001.csv")
    frame["signal"] = 1
    frame["amount"] = frame["close"] * frame["volume"]
    frame.to_csv(tmp_path / "SMP001.csv", index=False)
    # The amount is summed at the level: it is read.
    read = tarvel.screen_serial(tmp_path, "kxian,bi,buy2_2", level="5min", tz="+08:00", all=True,
                                param1={"buy2_2": "col:amount"})
    assert list(read["result"]) == [_tool_screen("kxian,bi,buy2_2", "--bars", str(tmp_path), "--level", "5min",
                                                 "--param1", "buy2_2=col:amount")["result"][0]]
    # Another column is refused with the tool's message, naming Python's keyword.
    done = _tool("kxian,bi,buy2_2", "--bars", str(tmp_path), "--level", "5min", "--param1", "buy2_2=col:signal")
    assert done.returncode == 2
    message = done.stderr.splitlines()[0]
    assert "the column 'signal' is read at 5min bars" in message
    with pytest.raises(tarvel.BarsError) as raised:
        tarvel.screen_serial(tmp_path, "kxian,bi,buy2_2", level="5min", tz="+08:00",
                             param1={"buy2_2": "col:signal"})
    assert str(raised.value) == message.replace("without --level", "without level=")
    # With keep_going it is the security's bad-input row, with that reason.
    rows = None
    with pytest.warns(tarvel.BarsWarning):
        rows = tarvel.screen_serial(tmp_path, "kxian,bi,buy2_2", level="5min", tz="+08:00", all=True,
                                    keep_going=True, param1={"buy2_2": "col:signal"})
    assert list(rows["result"]) == ["bad-input"] and rows["reason"][0] == str(raised.value)


def test_level_takes_only_the_tools_levels_and_files():
    with pytest.raises(ValueError, match=r"level: expected one of 5min, 15min, .*, got '2h'"):
        tarvel.screen_serial(MINUTE, "kxian", level="2h")
    frames = {"SMP001": tarvel.read_bars(MINUTE / "SMP001.csv", tz="+08:00")}
    with pytest.raises(TypeError, match=r"level=: a security is a DataFrame.*tarvel\.resample"):
        tarvel.screen_serial(frames, "kxian", level="30min", tz="+08:00")


def test_the_dask_screen_at_a_level_equals_the_serial_one():
    distributed = pytest.importorskip("distributed")
    keywords = dict(level="15min", index=INDEX, all=True, tz="+08:00", within=40)
    serial = tarvel.screen_serial(MINUTE, "kxian,bi,zg", **keywords)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        parallel = tarvel.screen(MINUTE, "kxian,bi,zg", client=client, batch_size=1, **keywords)
    pd.testing.assert_frame_equal(parallel, serial)
    assert set(serial["result"]) == {"pass", "fail"}
