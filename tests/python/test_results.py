"""What a run returns: numpy arrays and DataFrames, the output grid of
``every``, one-call simulations and Monte-Carlo parameter sets."""

import pickle

import numpy
import pandas
import pytest

import tarnsim


def test_results_are_float64_arrays_by_name_and_a_dataframe_indexed_by_time(model):
    result = model.run(until=2, outputs=["cvb", "drp(2)"], every=1)
    assert list(result) == ["time", "cvb", "drp(2)"] and result.outputs == ["cvb", "drp(2)"]
    for column in result.values():
        assert isinstance(column, numpy.ndarray) and column.dtype == numpy.float64
        assert column.shape == (3,)
    assert max(result["cvb"]) == result["cvb"].max()  # what code written for lists did
    frame = result.to_pandas()
    assert list(frame.columns) == ["cvb", "drp(2)"] and frame.index.name == "time"
    assert frame.index.tolist() == [0.0, 1.0, 2.0] and (frame.dtypes == numpy.float64).all()
    assert frame["cvb"].tolist() == result["cvb"].tolist()
    copy = pickle.loads(pickle.dumps(result))
    assert copy == result and copy.messages == result.messages and copy.status == "completed"


GRIDS = [
    # cint, every, until: the whole time column.
    (0.1, 0.1, 1.0, [0.1 * k for k in range(11)]),
    (0.1, 0.3, 1.5, [0.0, 0.3, 0.6, 0.9, 1.2, 1.5]),
    (0.05, 0.15, 0.9, [0.0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9]),
    (0.1, 1.0, 2.5, [0.0, 1.0, 2.0, 2.5]),  # an end time every does not divide
    (0.1, 0.3, 1.0, [0.0, 0.3, 0.6, 0.9, 1.0]),
    (0.1, 0.25, 1.0, [0.0, 0.25, 0.5, 0.75, 1.0]),  # an interval cint does not divide
    (0.1, 1.0, 2.55, [0.0, 1.0, 2.0, 2.55]),  # an end time cint does not divide
    (0.5, 0.1, 0.5, [0.0, 0.1, 0.2, 0.3, 0.4, 0.5]),  # every shorter than cint
    (0.1, None, 0.3, [0.0, 0.1, 0.2, 0.3]),  # every communication point
]


@pytest.mark.parametrize(
    "cint, every, until, times", GRIDS, ids=[f"{c}-{e}-{u}" for c, e, u, _ in GRIDS]
)
def test_every_defines_the_rows_from_the_start_to_the_end_time(model, cint, every, until, times):
    model["cint"] = cint
    result = model.run(until=until, outputs=["amet"], every=every)
    assert result["time"].tolist() == [round(t, 10) for t in times]
    # amet grows linearly with the background exposure: each row is its own time's.
    assert result["amet"] == pytest.approx(0.0744162 * result["time"], rel=1e-5, abs=1e-12)
    assert model["cint"] == cint


def test_simulate_is_one_run_of_a_fresh_model_as_a_dataframe(model):
    options = {"until": 6, "outputs": ["cvb", "stom"], "every": 0.5, "algorithm": "cvode"}
    model["dose"] = 50.0
    expected = model.run(**options, rtol=1e-6, atol=1e-9).to_pandas()
    model.close()
    frame = tarnsim.simulate({"dose": 50.0}, rtol=1e-6, atol=1e-9, **options)
    pandas.testing.assert_frame_equal(frame, expected, check_exact=True)


def test_monte_carlo_parameter_sets_are_reproducible_from_their_seed():
    distributions = {
        "bw": tarnsim.lognormal(0.03, 0.1),
        "vmaxc": tarnsim.normal(20.0, 2.0),
        "drp(2)": tarnsim.uniform(0.1, 0.3),
    }
    first = tarnsim.sample(distributions, 500, seed=7)
    assert list(first.columns) == ["bw", "vmaxc", "drp(2)"] and len(first) == 500
    pandas.testing.assert_frame_equal(first, tarnsim.sample(distributions, 500, seed=7))
    assert not first.equals(tarnsim.sample(distributions, 500, seed=8))
    assert numpy.median(first["bw"]) == pytest.approx(0.03, rel=0.03)
    assert first["vmaxc"].mean() == pytest.approx(20.0, abs=0.3)
    assert first["drp(2)"].between(0.1, 0.3).all()


def test_parameters_drawn_with_one_seed_are_independent_of_each_other():
    distributions = {
        "bw": tarnsim.lognormal(0.03, 0.1),
        "vmaxc": tarnsim.normal(20.0, 2.0),
        "km": tarnsim.normal(20.0, 2.0),
        "drp(2)": tarnsim.uniform(0.1, 0.3),
    }
    draws = tarnsim.sample(distributions, 4000, seed=11)
    pandas.testing.assert_frame_equal(draws, tarnsim.sample(distributions, 4000, seed=11))
    # Independent draws give rank correlations of about 1/sqrt(4000) = 0.016.
    correlations = draws.corr(method="spearman").to_numpy()
    off_diagonal = correlations[~numpy.eye(len(distributions), dtype=bool)]
    assert numpy.abs(off_diagonal).max() < 0.08
