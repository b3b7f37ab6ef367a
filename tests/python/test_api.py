"""The package's face: its names, docstrings, keywords, refusals and the
parameter sources it shares with the tool."""

import ast
import io
import os
import pathlib
import pickle
import re
import subprocess
import warnings

import numpy as np
import pandas as pd
import pytest

import tarvel
from conftest import random_walk

SOURCE = pathlib.Path(os.environ.get("TARVEL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
TOOL = pathlib.Path(tarvel._core.__file__).resolve().parents[2] / "bin" / "tarvel"


def test_the_namespace_holds_the_api_and_nothing_borrowed():
    names = set(dir(tarvel))
    for borrowed in ("np", "os", "Iterable", "Mapping", "Sequence", "annotations", "pd"):
        assert borrowed not in names, borrowed
    assert set(tarvel.__all__) <= names
    assert set(tarvel.EXPORTS) <= set(tarvel.__all__)
    public = {n for n in names if not n.startswith("_")}
    assert public == set(tarvel.__all__), public ^ set(tarvel.__all__)
    assert issubclass(tarvel.RefusedError, ValueError) and issubclass(tarvel.RefusedWarning, UserWarning)


def test_the_version_is_the_packages():
    assert re.fullmatch(r"\d+\.\d+\.\d+", tarvel.__version__)
    setup = (SOURCE / "setup.py").read_text()
    literal = re.search(r'version="([^"]+)"', setup)
    project = re.search(r"project\(tarvel VERSION (\S+)", (SOURCE / "CMakeLists.txt").read_text())
    assert tarvel.__version__ == (literal.group(1) if literal else project.group(1))


def test_the_stubs_declare_what_the_extension_has():
    stub = ast.parse((SOURCE / "python" / "tarvel" / "_core.pyi").read_text())
    declared = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {t.id for node in stub.body if isinstance(node, ast.AnnAssign) for t in [node.target]}
    actual = {n for n in dir(tarvel._core) if not n.startswith("__")}
    assert declared == actual
    state = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "State")
    methods = {n.name for n in state.body if isinstance(n, ast.FunctionDef)} - {"__init__"}
    assert methods == {n for n in dir(tarvel._core.State) if not n.startswith("__")}
    assert (SOURCE / "python" / "tarvel" / "py.typed").exists()


@pytest.mark.parametrize("name", tarvel.EXPORTS)
def test_each_docstring_answers_what_the_readme_answers(name, monkeypatch):
    entry = next(e for e in tarvel.exports() if e["name"] == name)
    text = tarvel.__dict__[name].__doc__
    assert entry["description"] and entry["description"] in text
    for field in entry["reads"]:
        if field not in ("BarCount", "Bars"):
            assert field in text, field
    if entry["max_bars"] is not None:
        assert str(entry["max_bars"]) in text
    if entry["min_bars"] > 0:
        assert str(entry["min_bars"]) in text
    assert "Statuses: " in text and "RefusedError" in text
    for stage in entry["after"]:
        assert stage in text.split("Calling order:")[1].splitlines()[0]
    # The example runs as written, from the repository root.
    example = [line[8:] for line in text.splitlines() if line.startswith("    >>> ")]
    assert len(example) >= 2
    monkeypatch.chdir(SOURCE)
    monkeypatch.setenv("TZ", "Asia/Shanghai")
    exec("\n".join(example), {})


def test_an_unknown_keyword_names_the_exports_keywords(daily):
    # Once: "Engine.call() got an unexpected keyword argument 'perod'".
    with pytest.raises(TypeError, match=r"kxian\(\) got an unknown keyword 'perod' \(did you mean period\?\); "
                                        r"its keywords are: period, .*tz"):
        tarvel.kxian(daily, perod="daily")
    with pytest.raises(TypeError, match="zg.*param1"):
        tarvel.Engine().call("zg", daily, param=1)
    with pytest.raises(TypeError, match=r"chain\(\) got an unknown keyword 'param5'"):
        tarvel.chain(daily, "kxian,bi", param5=1)
    with pytest.raises(ValueError, match=r"unknown export 'kxain' \(did you mean kxian\?\)"):
        tarvel.chain(daily, "kxain,bi")


def test_a_refusal_raises_warns_or_passes_with_its_reason(daily):
    with pytest.raises(tarvel.RefusedError) as raised:
        tarvel.VeryActive(daily, param1=1.0)
    error = raised.value
    assert (error.export, error.status) == ("VeryActive", -1) and error.reason and error.reason in str(error)
    copy = pickle.loads(pickle.dumps(error))  # as it comes back from a Dask worker
    assert (copy.export, copy.status, copy.reason) == (error.export, error.status, error.reason)
    with pytest.warns(tarvel.RefusedWarning) as caught:
        values = tarvel.VeryActive(daily, param1=1.0, errors="warn")
    assert caught[0].message.export == "VeryActive" and caught[0].message.reason == error.reason
    assert caught[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        values = tarvel.VeryActive(daily, param1=1.0, errors="ignore")
    assert values.attrs == {"export": "VeryActive", "status": -1, "reason": error.reason}
    assert not values.any()
    with pytest.raises(ValueError, match="errors: expected one of 'raise', 'warn', 'ignore'"):
        tarvel.kxian(daily, errors="skip")


def test_a_chain_out_of_calling_order_is_refused_before_it_runs(daily):
    with pytest.raises(tarvel.RefusedError, match="bi refused the call: bi needs kxian") as raised:
        tarvel.chain(daily, "bi,duan")
    assert raised.value.export == "bi" and raised.value.status is None
    with pytest.raises(tarvel.RefusedError, match="^zd "):
        tarvel.chain(daily, "kxian,bi,zd")
    out = tarvel.chain(daily, "bi,duan", errors="ignore")
    assert "kxian" in out.attrs["reason"]["bi"]


@pytest.mark.xfail(not hasattr(tarvel._core.State, "last_refusal"), strict=True,
                   reason="the library's refusal reasons (State.last_refusal) are not in this build")
def test_a_stage_without_its_prerequisite_is_refused_by_the_library(daily):
    # Once tarvel.bi(df) returned zeros with status 1, as if no stroke existed.
    with pytest.raises(tarvel.RefusedError, match="kxian"):
        tarvel.bi(daily)


def test_dict_input_gives_arrays_and_the_engine_keeps_the_statuses(daily):
    arrays = {c: daily[c].to_numpy() for c in ("open", "high", "low", "close", "volume")}
    arrays["time"] = (pd.DatetimeIndex(daily["time"]).tz_convert("UTC").asi8 // 10**9).astype(np.int64)
    engine = tarvel.Engine()
    marks = engine.call("kxian", arrays)
    assert type(marks) is np.ndarray and engine.attrs == {"export": "kxian", "status": 1, "reason": ""}
    np.testing.assert_array_equal(marks, tarvel.kxian(daily).to_numpy())


def _tool(*args):
    if not TOOL.exists():
        pytest.skip(f"{TOOL} not built")
    done = subprocess.run([str(TOOL), *args], capture_output=True, text=True, cwd=SOURCE, timeout=60)
    assert done.returncode in (0, 4), done.stderr
    return pd.read_csv(io.StringIO(done.stdout), comment="#")


# The tool's --paramN sources and the same in Python: one design, the same floats.
SOURCE_CASES = [
    ("kxian,bi,duan,zg,zd,macds,macdsnum", ["--param1", "zg=section:1", "--param1", "macds=macd"],
     {"param1": {"zg": "section:1", "macds": "macd"}}, "daily"),
    ("kxian,bi,duan,macds,macdsnum", ["--param1", "macd:6:13:5"], {"param1": "macd:6:13:5"}, "daily"),
    ("kxian,bi,tongji", ["--param1", "tongji=-@kxian"], {"param1": {"tongji": "-@kxian"}}, "daily"),
    ("kxian,bi,buy2_2", ["--param1", "buy2_2=close"], {"param1": {"buy2_2": "close"}}, "daily"),
    ("kxian,bi,buy2_2", ["--param1", "buy2_2=col:open"], {"param1": {"buy2_2": "col:open"}}, "daily"),
    ("tickstrong1", ["--index", "data/index-minute.csv", "--period", "1min", "--param2", "1000", "--param3", "1400"],
     {"index": "data/index-minute.csv", "period": "1min", "param2": 1000, "param3": 1400}, "minute"),
    ("VeryActive", ["--index", "data/index-minute.csv", "--param1", "index:high", "--period", "1min"],
     {"index": "data/index-minute.csv", "param1": "index:high", "period": "1min"}, "minute"),
]


@pytest.mark.parametrize("names,tool_args,fields,kind", SOURCE_CASES, ids=[" ".join(c[1]) for c in SOURCE_CASES])
def test_parameter_sources_give_the_tools_values(names, tool_args, fields, kind, monkeypatch):
    monkeypatch.chdir(SOURCE)
    bars_file = f"data/{kind}/SMP001.csv"
    expected = _tool("run", names, "--bars", bars_file, "--tz", "+08:00", *tool_args)
    bars = pd.read_csv(bars_file)
    out = tarvel.chain(bars, names, tz="Asia/Shanghai", errors="ignore", **fields)
    for name in names.split(","):
        np.testing.assert_array_equal(out[name].to_numpy(), expected[name].to_numpy(dtype=np.float32), err_msg=name)


# Python reads a source with the tool's own reader, so the two cannot drift
# apart: the texts they once read differently are refused by both alike.
@pytest.mark.parametrize("text,message", [
    ("inf", "'inf': not a finite number"),
    ("-inf", "'-inf': not a finite number"),
    ("--@kxian", "'--@kxian': expected @EXPORT or -@EXPORT, with one minus at most"),
    ("macd:2147483647:26:9", "'macd:2147483647:26:9': the fast span 2147483647 is longer than the"),
])
def test_sources_the_tool_refuses_python_refuses_with_the_same_reason(text, message, daily, monkeypatch):
    with pytest.raises(ValueError, match=re.escape("param1 " + message)):
        tarvel.chain(daily, "kxian,bi,tongji", param1={"tongji": text})
    if TOOL.exists():
        monkeypatch.chdir(SOURCE)
        done = subprocess.run([str(TOOL), "run", "kxian,bi,tongji", "--bars", "data/daily/SMP001.csv",
                               f"--param1=tongji={text}"], capture_output=True, text=True, timeout=60)
        assert done.returncode == 2 and ("--param1 " + message) in done.stderr, done.stderr


def test_macd_spans_beyond_the_bars_are_refused_and_the_plain_macd_is_not(daily):
    short = daily.iloc[:20]
    with pytest.raises(ValueError, match=re.escape("the slow span 26 is longer than the 20 bars: pass spans of 1 to 20")):
        tarvel.chain(short, "kxian,bi,duan,macds", param1={"macds": "macd:12:26:9"})
    tarvel.chain(short, "kxian,bi,duan,macds", param1={"macds": "macd"}, errors="ignore")
    with pytest.raises(ValueError, match="the fast span 2147483647 is longer than the 20 bars"):
        tarvel._core.macd_histogram(short["close"].to_numpy(np.float32), 2147483647, 26, 9)


def test_parameter_sources_that_cannot_be_resolved_say_why(daily):
    cases = [
        ({"param1": "macd:12:26"}, ValueError, "macd:FAST:SLOW:SIGNAL"),
        ({"param1": "section:x"}, ValueError, "section:K"),
        ({"param1": "index"}, ValueError, "needs index="),
        ({"param1": "turnover"}, ValueError, "the bars have no column 'turnover'"),
        ({"param1": {"duan": "section:1"}}, ValueError, "'duan' is not in the chain"),
        ({"param1": {"kxian": "@bi"}}, ValueError, "bi is not called before kxian"),
        ({"param1": object()}, TypeError, "a parameter is a number"),
    ]
    for fields, error, message in cases:
        with pytest.raises(error, match=re.escape(message)):
            tarvel.chain(daily, "kxian,bi", **fields)
    late_index = daily.iloc[10:]
    with pytest.raises(ValueError, match="bar 0 .* is older than the first bar of index"):
        tarvel.chain(daily, "kxian,bi,tongji", index=late_index, param1={"tongji": "index"})


def test_zg_without_a_section_source_takes_one_section_from_the_first_bar(daily):
    with pytest.warns(tarvel.ChainWarning, match="zg has no param1: it takes one section from the first bar"):
        natural = tarvel.chain(daily, "kxian,bi,duan,zg,zd", tz="Asia/Shanghai")
    spelt = tarvel.chain(daily, "kxian,bi,duan,zg,zd", tz="Asia/Shanghai", param1={"zg": "section:1"})
    pd.testing.assert_frame_equal(natural, spelt)
    assert natural.attrs["reason"]["zg"] == ""
    with pytest.warns(tarvel.ChainWarning):
        assert tarvel.chain(daily, "kxian,bi,zg,zd", tz="Asia/Shanghai")["zg"].any()
    # A source for every export reaches zg as before: no section start, a refusal naming the keyword.
    with pytest.raises(tarvel.RefusedError, match=r"param1=\{'zg': 'section:1'\}"):
        tarvel.chain(daily, "kxian,bi,zg", param1=0)


def test_newest_keeps_the_newest_bars_before_any_export_runs(daily):
    names = "kxian,bi,duan,zg,zd,macds"
    fields = dict(tz="Asia/Shanghai", param1={"zg": "section:1", "macds": "macd"})
    trimmed = tarvel.chain(daily, names, newest=400, **fields)
    alone = tarvel.chain(daily.tail(400), names, **fields)
    pd.testing.assert_frame_equal(trimmed, alone)  # the same rows of the caller's frame, the same values
    # A parameter of one value per row of the whole frame is cut alike.
    line = daily["close"].to_numpy() * 0.9
    cut = tarvel.chain(daily, "kxian,bi,buy2_2", newest=150, param1={"buy2_2": line}, tz="Asia/Shanghai")
    whole_tail = tarvel.chain(daily.tail(150), "kxian,bi,buy2_2", param1={"buy2_2": line[-150:]}, tz="Asia/Shanghai")
    pd.testing.assert_frame_equal(cut, whole_tail)
    assert len(tarvel.kxian(daily, newest=10_000)) == len(daily)
    as_dict = {c: daily[c].to_numpy() for c in daily.columns}
    np.testing.assert_array_equal(tarvel.kxian(as_dict, newest=150), tarvel.kxian(daily.tail(150)).to_numpy())
    # Sorted first, then trimmed: a shuffled frame keeps its newest bars, in its own row order.
    shuffled = daily.sample(frac=1.0, random_state=3)
    from_shuffled = tarvel.chain(shuffled, names, newest=400, sort=True, **fields)
    pd.testing.assert_frame_equal(from_shuffled.sort_index(), alone)
    for bad, error in ((0, ValueError), (-5, ValueError), (1.5, TypeError), (True, TypeError), ("10", TypeError)):
        with pytest.raises(error, match="newest"):
            tarvel.kxian(daily, newest=bad)
    with pytest.raises(TypeError, match="newest"):  # the keyword lists of every call name it
        tarvel.kxian(daily, newst=3)


def test_refusals_name_the_keywords_that_fill_the_record(daily):
    minute = pd.read_csv(SOURCE / "data" / "minute" / "SMP001.csv")
    with pytest.raises(tarvel.RefusedError) as refused:
        tarvel.tickstrong1(minute, period="1min", param2=1000, param3=1400, tz="+08:00")
    assert "pass the index bars with index=" in refused.value.reason
    assert "Param1Start 0" not in refused.value.reason
    too_long = pd.DataFrame({"time": np.arange(40002, dtype=np.int64) * 60 + 1_600_000_000, "open": 10.0,
                             "high": 11.0, "low": 9.0, "close": 10.5})
    with pytest.raises(tarvel.RefusedError, match=r"newest=40001 keeps the newest 40001 bars"):
        tarvel.kxian(too_long, period="1min")
    with pytest.raises(ValueError, match=r"\(newest=40001 keeps the newest 40001 bars\)"):
        tarvel.structure(too_long, period="1min")
    assert len(tarvel.structure(too_long, period="1min", newest=40001).fractals) >= 0


def test_structure_of_the_newest_bars_is_that_of_a_frame_of_them(daily):
    trimmed = tarvel.structure(daily, newest=200, tz="Asia/Shanghai")
    alone = tarvel.structure(daily.tail(200).reset_index(drop=True), tz="Asia/Shanghai")
    for kind, table in trimmed.tables().items():
        pd.testing.assert_frame_equal(table, alone.tables()[kind], obj=kind)
    assert len(trimmed.strokes) > 0
