"""tarvel.replay and tarvel.study over many securities: on a real Dask
LocalCluster they give the serial run's tables, every security once, also
when a worker is killed in the middle."""

import os
import pickle
import pandas as pd
import pytest

import tarvel
from conftest import random_walk, run_killing_a_busy_worker

distributed = pytest.importorskip("distributed")

BOTTOMS = dict(event="bi:bottom", horizons=(1, 5, 20), tz="+08:00")
PASSES = dict(param1=3, param2=5, param3=20, horizons=(1, 5), tz="+08:00")
ENTERING = dict(event="zg:enter", param1={"zg": "section:1"}, horizons=(1, 5), tz="+08:00")


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    market = tmp_path_factory.mktemp("market")
    for seed in range(10):
        random_walk(300 + seed, 400).to_csv(market / f"{600000 + seed}.csv", index=False)
    return str(market)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


def assert_same_study(ours, serial):
    pd.testing.assert_frame_equal(ours.occurrences, serial.occurrences)
    pd.testing.assert_frame_equal(ours.aggregates, serial.aggregates)


def test_replay_of_a_folder_on_dask_equals_the_serial_replay(folder, client):
    chain = dict(param1={"zg": "section:1"}, tz="+08:00")
    serial = tarvel.replay(folder, "kxian,bi,duan,zg,zd", **chain)
    assert list(serial.log["code"].unique()) == [str(600000 + s) for s in range(10)]
    assert serial.log.columns[0] == "code" and serial.summary.columns[0] == "code"
    on_dask = tarvel.replay(folder, "kxian,bi,duan,zg,zd", client=client, batch_size=3, **chain)
    pd.testing.assert_frame_equal(on_dask.log, serial.log)
    pd.testing.assert_frame_equal(on_dask.summary, serial.summary)


def test_each_securitys_rows_are_its_own_replay(folder):
    # A list of frames named by attrs["code"] gives each security's rows as
    # the replay of that frame alone.
    frames = [tarvel.read_bars(os.path.join(folder, f"{600000 + s}.csv"), tz="+08:00") for s in (3, 7)]
    for frame, code in zip(frames, ("600003", "600007")):
        frame.attrs["code"] = code
    many = tarvel.replay(frames, "strongbuy3", param1=3, param2=5, param3=20, tz="+08:00", first=300)
    alone = tarvel.replay(frames[1], "strongbuy3", param1=3, param2=5, param3=20, tz="+08:00", first=300)
    rows = many.log[many.log["code"] == "600007"].drop(columns="code").reset_index(drop=True)
    pd.testing.assert_frame_equal(rows, alone.log)
    assert len(many.log) == 2 * 100


@pytest.mark.parametrize("chain, keywords", [("kxian,bi", BOTTOMS), ("activenum", PASSES),
                                             ("kxian,bi,zg,zd", ENTERING)],
                         ids=["stroke bottoms", "a screen's passes", "entering a zone"])
def test_study_on_dask_equals_the_serial_study(folder, client, chain, keywords):
    serial = tarvel.study(folder, chain, **keywords)
    assert serial.occurrences["code"].nunique() == 10 and len(serial.occurrences) > 50
    assert_same_study(tarvel.study(folder, chain, client=client, batch_size=4, **keywords), serial)


def test_study_on_its_own_local_cluster_equals_the_serial_study(folder):
    serial = tarvel.study(folder, "kxian,bi", **BOTTOMS)
    assert_same_study(tarvel.study(folder, "kxian,bi", n_workers=2, **BOTTOMS), serial)


def test_a_bad_file_on_a_worker_is_raised_here_naming_itself(folder, client, tmp_path):
    bad = tmp_path / "600099.csv"
    bad.write_text("date,open,high,low,close\n2021-01-04,1,2,0.5,1\n2021-01-04,1,2,0.5,1\n")
    files = [os.path.join(folder, "600000.csv"), str(bad)]
    with pytest.raises(ValueError, match="the same time twice") as raised:
        tarvel.study(files, "kxian,bi", client=client, **BOTTOMS)
    assert "600099.csv" in str(raised.value) + "".join(getattr(raised.value, "__notes__", []))


def test_dask_keywords_are_refused_for_one_series(folder):
    one = tarvel.read_bars(os.path.join(folder, "600000.csv"), tz="+08:00")
    with pytest.raises(TypeError, match="many securities"):
        tarvel.replay(one, "kxian,bi", n_workers=2)
    with pytest.raises(ValueError, match="batch_size: give client="):
        tarvel.study(folder, "kxian,bi", batch_size=2, **BOTTOMS)


def test_a_security_part_pickles_whole_and_refuses_a_cut_state(folder):
    # A study's parts cross from the workers to the caller by pickle.
    frame = tarvel.read_bars(os.path.join(folder, "600001.csv"), tz="+08:00")
    log = tarvel.replay(frame, "kxian,bi", tz="+08:00").log
    from tarvel._bars import _Bars

    c = _Bars(frame, "+08:00").columns
    part, _ = tarvel._core.study_security(
        "600001", _Bars(frame, "+08:00").time, c["open"], c["high"], c["low"], c["close"], c["volume"], "+08:00",
        None, 0, [0 if call == "kxian" else 1 for call in log["call"]], list(log["kind"]), log["bar"].tolist(),
        log["value"].tolist(), log["shown_bar"].tolist(), log["ended_bar"].tolist(), list(log["end"]), 1, False, -1,
        [1, 5], -(1 << 62), 1 << 62)
    state = part.__getstate__()
    again = pickle.loads(pickle.dumps(part))
    assert again.code == "600001" and again.__getstate__() == state
    for broken, says in [(state[:-5], "cut short"), (b"\xff" * 8 + state[8:], "more entries than bytes"),
                         (state + b"\0", "beyond its fields")]:
        with pytest.raises(ValueError, match=says):
            tarvel._core.SecurityStudy.__new__(tarvel._core.SecurityStudy).__setstate__(broken)


def test_a_worker_killed_in_the_middle_of_a_study_loses_and_repeats_no_security(tmp_path):
    files = []
    for seed in range(32):
        path = tmp_path / f"{700000 + seed}.csv"
        random_walk(800 + seed, 2000).to_csv(path, index=False)
        files.append(str(path))
    keywords = dict(event="duan:bottom", horizons=(1, 5, 20), tz="+08:00")
    serial = tarvel.study(files, "kxian,bi,duan", **keywords)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        result = run_killing_a_busy_worker(
            client, lambda: tarvel.study(files, "kxian,bi,duan", client=client, batch_size=2, **keywords))
    # Every security once: its occurrences are the serial run's, and the
    # baseline counts each security's bars once.
    counts = result.occurrences.groupby("code").size()
    assert len(counts) == len(files)
    pd.testing.assert_series_equal(counts, serial.occurrences.groupby("code").size())
    assert_same_study(result, serial)


def test_zgs_own_section_is_said_once_here_also_on_dask(folder, client):
    # A worker's warning never reaches the caller: once zg's section:1 went unsaid on Dask.
    with pytest.warns(tarvel.ChainWarning, match="section:1") as told:
        tarvel.study(folder, "kxian,bi,duan,zg,zd", event="duan:bottom", horizons=(5,), client=client, tz="+08:00")
    chain_warnings = [w for w in told if issubclass(w.category, tarvel.ChainWarning)]
    assert len(chain_warnings) == 1 and chain_warnings[0].filename == __file__
