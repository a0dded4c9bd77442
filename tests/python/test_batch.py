"""Batches of runs over worker processes and over a local Dask cluster."""

import threading

import numpy
import pandas
import pytest

import tarnsim
from tarnsim import (
    BatchError,
    TarnsimError,
    UnknownVariableError,
    VariableTypeError,
    VariableValueError,
)

OPTIONS = {"outputs": ["cvb", "amet"], "every": 1.0}
# Oral doses and body weights, so that no two runs give the same series.
PARAMETER_SETS = [{"dose": 2.0 * k, "bw": 0.02 + 0.0002 * k} for k in range(100)]


@pytest.fixture(scope="module")
def one_by_one():
    return [tarnsim.run_one(parameters, OPTIONS) for parameters in PARAMETER_SETS]


def long_table(results, parameter_sets):
    """The long table built by hand from runs one by one."""
    frames = [
        pandas.DataFrame(
            {
                "run": k,
                **{name: [value] * len(result["time"]) for name, value in parameters.items()},
                "status": "completed",
                **result.to_numpy(),
            }
        )
        for k, (parameters, result) in enumerate(zip(parameter_sets, results))
    ]
    return pandas.concat(frames, ignore_index=True)


def check_batch(batch, one_by_one):
    assert batch == one_by_one
    assert len({tuple(r["cvb"]) for r in batch}) == len(PARAMETER_SETS)
    table = batch.to_pandas()
    assert list(table.columns) == ["run", "dose", "bw", "status", "time", "cvb", "amet"]
    assert len(table) == len(PARAMETER_SETS) * 25
    numbers = table.drop(columns=["run", "status"])
    assert table.dtypes["run"] == numpy.int64 and (numbers.dtypes == numpy.float64).all()
    pandas.testing.assert_frame_equal(table, long_table(one_by_one, PARAMETER_SETS))
    assert table.attrs["units"] == {"time": "h", "cvb": "mg/L", "amet": "mg"}


def test_runs_on_two_processes_equal_the_runs_one_by_one_in_input_order(one_by_one):
    reports = []
    batch = tarnsim.run_many(
        PARAMETER_SETS,
        processes=2,
        progress=lambda done, total: reports.append((done, total)),
        **OPTIONS
    )
    check_batch(batch, one_by_one)
    assert reports == [(k, 100) for k in range(1, 101)]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # raised inside Debian's tornado
def test_runs_on_a_local_dask_cluster_equal_the_runs_one_by_one(one_by_one):
    import distributed

    sets = pandas.DataFrame(PARAMETER_SETS)  # parameter sets as a DataFrame, one per row
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        batch = tarnsim.run_many(sets, executor=client.get_executor(), **OPTIONS)
    check_batch(batch, one_by_one)


def test_the_long_table_of_sets_that_differ_has_the_types_of_their_runs_rows():
    # An integer dose in some sets and none in another: each run's rows decide.
    sets = [{"dose": 1, "bw": 0.02}, {"bw": 0.021}, {"dose": 3, "bw": 0.022}]
    batch = tarnsim.run_many(sets, processes=1, **OPTIONS)
    expected = long_table(batch, [{"dose": s.get("dose"), **s} for s in sets])
    pandas.testing.assert_frame_equal(batch.to_pandas(), expected)
    assert batch.to_pandas().dtypes["dose"] == object


@pytest.mark.parametrize("errors", ["raise", "keep"])
def test_a_failing_run_keeps_the_good_work_of_the_others(one_by_one, errors):
    sets = [PARAMETER_SETS[0], {"bw": 0.0}, PARAMETER_SETS[2]]
    if errors == "raise":
        with pytest.raises(BatchError, match=r"1 of 3 runs failed: run 1 \{'bw': 0.0\}") as raised:
            tarnsim.run_many(sets, processes=2, **OPTIONS)
        batch = raised.value.results
    else:
        batch = tarnsim.run_many(sets, processes=2, errors="keep", **OPTIONS)
    assert batch[0] == one_by_one[0] and batch[2] == one_by_one[2]
    assert [r.status for r in batch] == ["completed", "failed", "completed"]
    assert batch[1]["time"].tolist() == [0.0]
    [failure] = batch.failures
    assert (failure.index, failure.parameters) == (1, {"bw": 0.0})
    assert "floating point error" in failure.reason


@pytest.mark.parametrize(
    "sets",
    [
        [{"dose": 2.0 + k, "bw": 0.02 + 0.001 * k if k != 1 else 0.0} for k in range(4)],
        # A parameter missing from some sets: the table is built run by run.
        [{"dose": 2.0}, {"bw": 0.0}, {"bw": 0.021}, {"dose": 8.0}],
    ],
)
def test_the_long_table_after_a_failed_run_names_each_row_by_the_set_that_made_it(sets):
    batch = tarnsim.run_many(sets, processes=1, errors="keep", **OPTIONS)
    assert [r.status for r in batch] == ["completed", "failed", "completed", "completed"]
    table = batch.to_pandas()
    assert list(table["run"].unique()) == [0, 1, 2, 3]
    for run, rows in table.groupby("run"):
        for name in ("dose", "bw"):
            value = sets[run].get(name)
            assert rows[name].isna().all() if value is None else (rows[name] == value).all()
        assert (rows["status"] == batch[run].status).all()
        numpy.testing.assert_array_equal(rows["cvb"], batch[run]["cvb"])


def test_a_run_that_failed_before_its_first_row_keeps_its_parameters_in_the_long_table():
    # Such a run comes back from its worker with a result without rows.
    failed = tarnsim.RunResult(status="failed")
    batch = tarnsim.BatchResult(
        [tarnsim.RunResult({"time": [0.0, 1.0], "cvb": [0.5, 0.25]}), failed],
        [],
        [{"dose": 1.0}, {"dose": 2.0}],
    )
    table = batch.to_pandas()
    assert table["dose"].tolist() == [1.0, 1.0, 2.0]
    assert table["status"].tolist() == ["completed", "completed", "failed"]
    assert table[["time", "cvb"]].iloc[2].isna().all()


@pytest.mark.parametrize(
    "arguments, error, fragment",
    [
        (
            {"parameter_sets": [{"dose": 1.0}, {"dose": 2.0, "nosuch": 1.0}]},
            UnknownVariableError,
            "parameter set 1 .*no variable 'nosuch'",
        ),
        (
            {"parameter_sets": [{}, {}, {"dose": "high"}]},
            VariableTypeError,
            "parameter set 2 .*'dose' takes a number",
        ),
        (
            {"parameter_sets": [{"dose": float("nan")}]},
            VariableValueError,
            "parameter set 0 .*finite numbers",
        ),
        ({"parameter_sets": [{"cint": 0.0}]}, VariableValueError, "parameter set 0 .*cint = 0"),
        ({"parameter_sets": [{}], "until": -1}, VariableValueError, "parameter set 0 .*tstop = -1"),
        (
            {"parameter_sets": [{}, {"cint": 1000.0}], "every": 0.01},
            VariableValueError,
            "parameter set 1 .*no communication interval near cint",
        ),
        ({"parameter_sets": [{}], "outputs": ["nosuch"]}, UnknownVariableError, "nosuch"),
        ({"parameter_sets": [{}], "processes": 0}, TarnsimError, "processes"),
        ({"parameter_sets": [{}], "errors": "ignore"}, TarnsimError, "errors"),
    ],
)
def test_bad_batches_are_refused_before_any_run(arguments, error, fragment):
    reports = []
    with pytest.raises(error, match=fragment):
        tarnsim.run_many(
            **{"processes": 1, "progress": lambda *report: reports.append(report), **arguments}
        )
    assert reports == []


@pytest.mark.parametrize("progress, shown", [(None, False), (False, False), (True, True)])
def test_progress_is_shown_on_request_and_by_default_only_on_a_terminal(
    capfd, progress, shown
):
    tarnsim.run_many([{}, {}], processes=1, progress=progress, until=1)
    assert ("run_many" in capfd.readouterr().err) == shown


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
