"""The export table as the binding shows it: _core.exports()."""
import tarvel
from tarvel import _core

KEYS = {"name", "ordinal", "family", "description", "parameters", "statuses", "reads", "reads_volume", "min_bars",
        "max_bars", "periods", "after"}


def test_one_row_per_export_in_ordinal_order():
    rows = _core.exports()
    assert [row["name"] for row in rows] == list(tarvel.EXPORTS)
    assert [row["ordinal"] for row in rows] == list(range(1, 25))
    for row in rows:
        assert set(row) == KEYS, row["name"]
        assert row["description"], row["name"]
        assert row["statuses"][0] in (0, 1) and set(row["statuses"]) <= {0, 1, -1}, row["name"]


def test_facts_of_known_exports():
    rows = {row["name"]: row for row in _core.exports()}
    assert rows["kxian"]["statuses"] == [1]
    assert rows["kxian"]["max_bars"] == 40001
    assert rows["kxian"]["after"] == []
    assert rows["kxian"]["reads"] == ["BarCount", "Bars", "PeriodCode"]
    assert rows["macdsnum"]["after"] == ["kxian", "bi", "duan", "macds"]
    assert rows["zd"]["after"] == ["kxian", "bi", "zg"]
    assert rows["newbi"]["after"] == ["newkxian"]
    assert (rows["newkxian"]["min_bars"], rows["newkxian"]["max_bars"]) == (3, 5000)
    assert rows["tickstrong1"]["max_bars"] == 2000
    assert rows["tickstrong1"]["statuses"] == [0, -1]
    assert rows["VeryActive"]["periods"] == [3] and rows["VeryActive"]["min_bars"] == 720
    assert rows["ddx"]["periods"] == [8, 9]
    assert rows["activenum"]["periods"] == [8] and rows["activenum"]["max_bars"] is None
    assert rows["strongbuy3"]["reads"] == ["BarCount", "Bars", "Param1", "Param2", "Param3", "Param4", "PeriodCode"]
    assert rows["ddetime"]["reads"] == ["StockCode", "BarCount"]
    assert [name for name, row in rows.items() if row["reads_volume"]] == ["strongbuy3", "activenum"]
    assert rows["kxian"]["family"] == "structure" and rows["newbi"]["family"] == "structure2"


def test_check_chain_explains_a_misuse_in_one_line():
    assert _core.check_chain(["kxian", "bi", "duan", "zg", "zd", "macds", "macdsnum"]) == ""
    assert _core.check_chain(["bi"]) == "bi needs kxian earlier in the chain (kxian loads the bars)"
    assert _core.check_chain(["newkxian", "tickstrong1", "newbi"]) == ""
    assert _core.check_chain(["kxian", "bi", "zd"]) == "zd needs zg right before it (zd draws the zones of the last zg)"
    assert _core.check_chain(["kxian", "nothing"]) == "unknown export 'nothing'"


def test_last_refusal_says_why_and_clears_on_the_next_served_call():
    import numpy as np

    state = _core.State()
    n = 20
    time = np.arange(n, dtype=np.int32) * 86400 + 1262332800
    high = (np.arange(n) % 5 + 10).astype(np.float32)
    low = high - 1
    result = np.zeros(n, dtype=np.float32)

    def call(name):
        return _core.call(state, name, time, low, high, low, high, np.ones(n, np.float32), 8, "600000", 0, 0,
                          None, None, None, None, result)

    assert state.last_refusal() == ""
    assert call("bi") == 1
    assert "call kxian first" in state.last_refusal()
    assert call("kxian") == 1
    assert state.last_refusal() == ""
    assert call("activenum") == -1
    assert "at least 35 daily bars" in state.last_refusal()
