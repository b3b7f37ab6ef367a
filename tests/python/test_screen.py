import numpy as np
import pytest

import tarvel
from conftest import random_walk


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
