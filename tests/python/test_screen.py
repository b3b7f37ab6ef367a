import re
import numpy as np
import pytest

import tarvel
from conftest import random_walk, run_killing_a_busy_worker


@pytest.fixture
def folder(tmp_path):
    paths = []
    for seed in range(12):
        frame = random_walk(100 + seed, 260)
        path = tmp_path / f"{600000 + seed}.csv"
        frame.to_csv(path, index=False)
        paths.append(str(path))
    return paths


def test_serial_screen_reads_the_code_from_the_file_name(folder):
    result = tarvel.screen_serial(folder, "kxian", all=True)
    assert list(result["code"]) == [str(600000 + s) for s in range(12)]
    assert (result["status"] == 1).all()


def test_dask_screen_on_a_local_cluster_equals_the_serial_loop(folder):
    distributed = pytest.importorskip("distributed")
    serial = tarvel.screen_serial(folder, "activenum", param1=10, param2=5, param3=30)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        parallel = tarvel.screen(folder, "activenum", client=client, batch_size=3, param1=10, param2=5, param3=30)
    assert parallel.equals(serial)
    # The same through the cluster the function starts itself.
    own = tarvel.screen(folder, "activenum", n_workers=2, batch_size=5, param1=10, param2=5, param3=30)
    assert own.equals(serial)


import io
import os
import pathlib
import subprocess
import sys
import textwrap
import time

import pandas as pd

SOURCE = pathlib.Path(os.environ.get("TARVEL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
TOOL = pathlib.Path(tarvel._core.__file__).resolve().parents[2] / "bin" / "tarvel"


def _tool_screen(*args):
    if not TOOL.exists():
        pytest.skip(f"{TOOL} not built")
    done = subprocess.run([str(TOOL), "screen", *args, "--tz", "+08:00", "--all", "-q"], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return pd.read_csv(io.StringIO(done.stdout), dtype={"code": str, "time": str, "value": str})


# The tool's chain and pass rule: the same verdicts, values and times.
RULE_CASES = [
    ("kxian,bi,buy2_2", ["--param1", "buy2_2=close", "--within", "40"], dict(param1={"buy2_2": "close"}, within=40)),
    ("kxian", ["--within", "12"], dict(within=12)),
    ("kxian,bi", ["--within", "30", "--min", "0.5"], dict(within=30, minimum=0.5)),
    ("activenum", ["--param1", "3", "--param2", "5", "--param3", "20", "--within", "60"],
     dict(param1=3, param2=5, param3=20, within=60)),
    # zg without a section source, on the newest 120 bars of every file.
    ("kxian,bi,zg", ["--newest", "120", "--within", "60"], dict(newest=120, within=60)),
]


@pytest.mark.parametrize("names,tool_args,keywords", RULE_CASES, ids=[c[0] + " " + " ".join(c[1]) for c in RULE_CASES])
def test_the_screen_passes_what_the_tool_passes(folder, names, tool_args, keywords):
    expected = _tool_screen(names, "--bars", os.path.dirname(folder[0]), *tool_args)
    result = tarvel.screen_serial(os.path.dirname(folder[0]), names, all=True, tz="+08:00", **keywords)
    assert list(result["code"]) == list(expected["code"])
    assert list(result["result"]) == list(expected["result"])
    # The frame holds each value as the number the tool writes (its shortest text), not float32 widened.
    assert result["value"].tolist() == [float(v) for v in expected["value"]]
    assert list(result["time"]) == list(expected["time"])
    assert set(result["result"]) >= {"pass", "fail"} or names == "activenum"


def test_by_default_the_result_holds_only_the_passing_securities(folder):
    # Once the README said "passed" and every security came back.
    every = tarvel.screen_serial(folder, "kxian,bi", within=30, all=True)
    passed = tarvel.screen_serial(folder, "kxian,bi", within=30)
    assert list(passed.columns) == ["code", "value", "time"]
    assert 0 < len(passed) < len(every)
    assert list(passed["code"]) == list(every[every["result"] == "pass"]["code"])
    by_value = tarvel.screen_serial(folder, "kxian,bi", within=30, sort="value")
    assert list(by_value["value"]) == sorted(passed["value"], reverse=True)


def test_refused_securities_are_listed_with_the_reason(folder):
    result = tarvel.screen_serial(folder, "activenum", all=True, period="1min", param1=3, param2=5, param3=20)
    assert (result["result"] == "refused").all() and (result["status"] == -1).all()
    assert result["reason"].str.startswith("activenum: ").all()
    assert tarvel.screen_serial(folder, "activenum", period="1min", param1=3, param2=5, param3=20).empty


def test_a_bad_file_names_itself(folder, tmp_path):
    bad = tmp_path / "600999.csv"
    bad.write_text("date,open,high,low,close,volume\n2024-01-02,1,2,0.5,1.5,100\n2024-01-02,1,2,0.5,1.5,100\n")
    with pytest.raises(ValueError) as raised:
        tarvel.screen_serial([str(bad)], "kxian")
    assert "600999.csv" in str(raised.value) + "".join(getattr(raised.value, "__notes__", []))


def _with_bad_files(folder, tmp_path):
    """The folder's files, one with a bar whose high is below its low, and one that is missing."""
    bad = pathlib.Path(folder[0]).parent / "600998.csv"
    bad.write_text("date,open,high,low,close,volume\n2024-01-02,1,2,0.5,1.5,100\n2024-01-03,1,0.4,0.5,1.5,100\n")
    return sorted(folder + [str(bad)]) + [str(tmp_path / "gone" / "600999.csv")]


def test_keep_going_makes_each_unreadable_file_a_row_with_its_reason(folder, tmp_path):
    files = _with_bad_files(folder, tmp_path)
    with pytest.raises(ValueError, match="600998.csv:3: high 0.4 is below low 0.5"):
        tarvel.screen_serial(files, "kxian,bi", within=30, all=True)
    with pytest.warns(tarvel.BarsWarning) as warned:
        result = tarvel.screen_serial(files, "kxian,bi", within=30, all=True, keep_going=True)
    bad = result[result["result"] == "bad-input"]
    assert list(bad["code"]) == ["600998", "600999"] and (bad["status"] == -1).all()
    assert "600998.csv:3: high 0.4 is below low 0.5" in bad["reason"].iloc[0]
    assert bad["reason"].iloc[1].startswith(files[-1] + ": ") and "No such file" in bad["reason"].iloc[1]
    skipped = {f"skipped {r}" for r in bad["reason"]}
    assert {str(w.message) for w in warned} == skipped
    good = tarvel.screen_serial(folder, "kxian,bi", within=30, all=True)
    pd.testing.assert_frame_equal(result[result["result"] != "bad-input"].reset_index(drop=True), good)
    # Without all=True only the passing securities are listed, as before.
    with pytest.warns(tarvel.BarsWarning):
        passed = tarvel.screen_serial(files, "kxian,bi", within=30, keep_going=True)
    pd.testing.assert_frame_equal(passed, tarvel.screen_serial(folder, "kxian,bi", within=30))


def test_keep_going_on_dask_gives_the_serial_rows_and_no_worker_traceback(tmp_path, folder):
    pytest.importorskip("distributed")
    files = _with_bad_files(folder, tmp_path)
    done, _ = _run_script(tmp_path, f"""
        import warnings, tarvel
        if __name__ == "__main__":
            warnings.simplefilter("ignore", tarvel.BarsWarning)
            serial = tarvel.screen_serial({files!r}, "kxian,bi", within=30, all=True, keep_going=True)
            parallel = tarvel.screen({files!r}, "kxian,bi", within=30, all=True, keep_going=True,
                                     n_workers=2, batch_size=2)
            print(parallel.equals(serial), list(parallel["result"]).count("bad-input"))
            try:  # without keep_going the error is raised here, and no worker logs it
                tarvel.screen({files[-2:-1]!r}, "kxian", n_workers=1)
            except ValueError as error:
                print(type(error).__name__, str(error).startswith({files[-2]!r} + ":3: high 0.4"))
        """)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.split() == ["True", "2", "BarsError", "True"]
    for noise in ("Traceback", "Compute Failed", "600998.csv"):
        assert noise not in done.stderr, done.stderr[-3000:]


@pytest.mark.parametrize("function,own", [
    (tarvel.screen_serial, ["within", "minimum", "all", "sort", "progress", "data_folder", "keep_going", "level"]),
    (tarvel.screen, ["within", "minimum", "all", "sort", "progress", "data_folder", "keep_going", "level",
                     "client", "address", "n_workers", "batch_size"]),
])
def test_an_unknown_keyword_lists_every_keyword_the_screen_takes(folder, function, own):
    with pytest.raises(TypeError) as raised:
        function(folder, "kxian,bi", keep_goin=True)
    message = str(raised.value)
    assert message.startswith(f"{function.__name__}() got an unknown keyword 'keep_goin' (did you mean keep_going?)")
    listed = message.split("its keywords are: ", 1)[1].split(", ")
    assert listed[:len(own)] == own
    assert {"period", "param1", "param4", "tz", "index"} <= set(listed)
    assert "errors" not in listed and "code" not in listed  # both are refused by the screens


def test_progress_is_drawn_only_when_asked_or_on_a_terminal(folder, capsys):
    tarvel.screen_serial(folder, "kxian")
    assert capsys.readouterr().err == ""  # standard error is not a terminal here
    tarvel.screen_serial(folder, "kxian", progress=True)
    assert "12/12 files" in capsys.readouterr().err


def _run_script(tmp_path, text, timeout=120, cwd=None):
    script = tmp_path / "screen_script.py"
    script.write_text(textwrap.dedent(text))
    started = time.monotonic()
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=timeout,
                          cwd=cwd or tmp_path, env=dict(os.environ))
    return done, time.monotonic() - started


def test_a_script_without_the_main_guard_fails_at_once(tmp_path, folder):
    # Once such a script started LocalClusters without end (every worker
    # imports the main script, and each started a cluster of its own).
    done, took = _run_script(tmp_path, f"""
        import tarvel
        result = tarvel.screen({folder!r}, "kxian", n_workers=2)
        print(result)
        """)
    assert done.returncode != 0
    assert 'if __name__ == "__main__":' in done.stderr and "screen_script.py, line 3" in done.stderr
    assert "Restarting worker" not in done.stderr


def test_a_script_from_standard_input_screens_on_a_local_cluster(folder):
    # Once its workers tried to import "<stdin>" and were started again without end.
    script = f"import tarvel\nprint(len(tarvel.screen({folder!r}, 'kxian', n_workers=2, all=True)))\n"
    done = subprocess.run([sys.executable, "-"], input=script, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "12", done.stderr[-2000:]


def test_screen_refuses_to_run_while_a_worker_imports_the_main_script(tmp_path, folder):
    done, _ = _run_script(tmp_path, f"""
        import multiprocessing, sys, tarvel
        if __name__ == "__mp_main__":  # what a spawned worker runs while it imports this script
            tarvel.screen({folder!r}, "kxian", n_workers=2)
        if __name__ == "__main__":
            child = multiprocessing.get_context("spawn").Process(target=print)
            child.start()
            child.join()
            sys.exit(child.exitcode)
        """)
    assert done.returncode != 0
    assert "tarvel.screen was called while a worker process was importing" in done.stderr


def test_the_readme_example_runs_as_a_script(tmp_path):
    readme = (SOURCE / "README.md").read_text()
    section = readme.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    dask = next(b for b in blocks if "tarvel.screen(" in b)
    done, _ = _run_script(tmp_path, dask, cwd=SOURCE)
    assert done.returncode == 0, done.stderr[-3000:]


# Workers of four threads run four batches at once in one process (as Dask's
# default Client() starts them): once they shared one engine, and securities
# were refused with "bi: no bars loaded" or passed falsely.
@pytest.mark.parametrize("threads", [1, 4], ids=["one thread a worker", "four threads a worker"])
def test_a_worker_killed_in_the_middle_loses_and_repeats_nothing(tmp_path, threads):
    distributed = pytest.importorskip("distributed")
    files = []
    for seed in range(48):
        path = tmp_path / f"{700000 + seed}.csv"
        random_walk(500 + seed, 3000).to_csv(path, index=False)
        files.append(str(path))
    # A long chain, so that every batch keeps a worker busy for a while.
    names = ",".join(["kxian", "bi", "duan"] * 12 + ["buy2_2"])
    keywords = dict(param1={"buy2_2": "close"}, within=40, all=True, tz="+08:00")
    serial = tarvel.screen_serial(files, names, **keywords)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=threads, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        result = run_killing_a_busy_worker(
            client, lambda: tarvel.screen(files, names, client=client, batch_size=2, **keywords))
    assert result["code"].is_unique and len(result) == len(files)
    pd.testing.assert_frame_equal(result, serial)


def test_a_mapping_of_frames_screens_like_their_files(folder):
    # Once every frame given in a mapping failed with a NameError when its
    # row's time was taken.
    frames = {str(600000 + k): tarvel.read_bars(path, tz="+08:00") for k, path in enumerate(folder[:4])}
    by_frame = tarvel.screen_serial(frames, "kxian", all=True, tz="+08:00")
    by_file = tarvel.screen_serial(folder[:4], "kxian", all=True, tz="+08:00")
    assert list(by_frame["code"]) == list(by_file["code"])
    assert (by_frame["result"] == by_file["result"]).all()
    assert [t.isoformat()[:10] for t in by_frame["time"]] == [t[:10] for t in by_file["time"]]
