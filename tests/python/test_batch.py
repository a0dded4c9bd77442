"""Batches of runs over worker processes and over a local Dask cluster."""

import threading

import pytest

import tarnsim
from tarnsim import RunError, TarnsimError, UnknownVariableError

OPTIONS = {"outputs": ["cvb", "amet"], "every": 1.0}
# Oral doses and body weights, so that no two runs give the same series.
PARAMETER_SETS = [{"dose": 2.0 * k, "bw": 0.02 + 0.0002 * k} for k in range(100)]


@pytest.fixture(scope="module")
def one_by_one():
    return [tarnsim.run_one(parameters, OPTIONS) for parameters in PARAMETER_SETS]


def test_runs_on_two_processes_equal_the_runs_one_by_one_in_input_order(one_by_one):
    reports = []
    results = tarnsim.run_many(
        PARAMETER_SETS,
        processes=2,
        progress=lambda done, total: reports.append((done, total)),
        **OPTIONS
    )
    assert results == one_by_one
    assert len({tuple(r["cvb"]) for r in results}) == len(PARAMETER_SETS)
    assert reports == [(k, 100) for k in range(1, 101)]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # raised inside Debian's tornado
def test_runs_on_a_local_dask_cluster_equal_the_runs_one_by_one(one_by_one):
    import distributed

    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        results = tarnsim.run_many(PARAMETER_SETS, executor=client.get_executor(), **OPTIONS)
    assert results == one_by_one


def test_a_failing_run_raises_with_its_partial_result():
    with pytest.raises(RunError, match="floating point error") as raised:
        tarnsim.run_many([{"dose": 1.0}, {"bw": 0.0}], processes=2, **OPTIONS)
    assert raised.value.result["time"] == [0.0]


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"parameter_sets": [{"nosuch": 1.0}], "processes": 1}, UnknownVariableError),
        ({"parameter_sets": [{}], "processes": 0}, TarnsimError),
    ],
)
def test_bad_batches_raise_clear_errors(arguments, error):
    with pytest.raises(error):
        tarnsim.run_many(**arguments)


def test_no_batch_starts_while_a_run_of_this_process_is_in_progress():
    with tarnsim.Model() as model:
        reached, release = threading.Event(), threading.Event()
        model.on_discrete_event(1001, lambda section: (reached.set(), release.wait(60)))
        future = model.start(until=1e5)
        try:
            assert reached.wait(60)
            with pytest.raises(TarnsimError, match="in progress"):
                tarnsim.run_many([{}], processes=1)
        finally:
            model.stop()
            release.set()
        future.result(60)
