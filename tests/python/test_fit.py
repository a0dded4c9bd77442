"""Calibration against synthetic data of the one-compartment example and the
methanol model: recovery of the parameters that made the data."""

import os

import numpy
import pandas
import pytest

import tarnsim
from tarnsim.fit import FAILED_RESIDUAL

EXAMPLE = os.environ.get("TARNSIM_EXAMPLE_LIBRARY", "")
TRUE = {"ka": 1.0, "ke": 0.2, "v": 10.0}
START = {"ka": 0.5, "ke": (0.01, 0.1, 1.0), "v": 20.0}


@pytest.fixture(scope="module")
def example():
    if not os.path.exists(EXAMPLE):
        pytest.fail("TARNSIM_EXAMPLE_LIBRARY must name the one-compartment example's library")
    return EXAMPLE


def synthetic(library, doses, output, until, every, noise=0.0, seed=0, settings=None):
    """Long data of runs at tight tolerances, one experiment per dose, with
    log-normal noise of the given spread."""
    rng = numpy.random.default_rng(seed)
    frames = []
    for experiment, dose in enumerate(doses):
        with tarnsim.Model(library) as model:
            model.update({**(settings or {}), "dose": dose})
            result = model.run(until=until, outputs=[output], every=every,
                               relative_error=1e-10, absolute_error=1e-12)
        values = result[output][1:] * numpy.exp(rng.normal(0.0, noise, len(result[output]) - 1))
        frames.append(pandas.DataFrame({"experiment": experiment, "time": result["time"][1:],
                                        "output": output, "value": values}))
    return pandas.concat(frames, ignore_index=True)


def experiments(doses):
    return pandas.DataFrame({"experiment": range(len(doses)), "dose": doses})


@pytest.mark.parametrize("log", [True, False])
@pytest.mark.parametrize("shape", ["long", "wide"])
def test_noise_free_data_give_back_the_parameters(example, log, shape):
    data = synthetic(example, [100.0], "c", until=48, every=2, settings=TRUE)
    if shape == "wide":
        data = data.pivot(index="time", columns="output", values="value").reset_index()
    start = START if log else {**START, "ke": (-1.0, 0.1, 1.0)}
    result = tarnsim.fit(data, start, log=log, processes=2, library=example)
    for name, value in TRUE.items():
        assert result.estimates[name] == pytest.approx(value, rel=1e-6)
    assert result.objective < 1e-12
    assert result.runs > 0 and result.success
    assert all(result.identifiable.values())


def test_several_doses_and_noise_recover_the_parameters_within_two_standard_errors(example):
    doses = [50.0, 200.0]
    data = synthetic(example, doses, "c", until=48, every=2, noise=0.1, seed=3)
    result = tarnsim.fit(data, START, experiments=experiments(doses), error="log", processes=2,
                         library=example)
    for name, value in TRUE.items():
        assert abs(result.estimates[name] - value) <= 2 * result.standard_errors[name]
        assert 0 < result.standard_errors[name] < 0.2 * value
    assert result.correlation.loc["ka", "ka"] == pytest.approx(1.0)
    assert -1 < result.correlation.loc["ke", "v"] < 1
    # The data's spread, from log residuals: about the noise that was added.
    assert numpy.std(result.residuals["residual"]) == pytest.approx(0.1, rel=0.35)
    assert set(result.fitted.columns) == {"experiment", "time", "output", "fitted"}


def test_a_parameter_the_data_do_not_depend_on_is_not_identifiable(example):
    data = synthetic(example, [100.0], "c", until=24, every=2, settings=TRUE)
    result = tarnsim.fit(data, {**START, "cthresh": 1.0}, processes=2, library=example)
    assert result.identifiable == {"ka": True, "ke": True, "v": True, "cthresh": False}
    assert numpy.isnan(result.standard_errors["cthresh"])
    assert numpy.isnan(result.correlation.loc["cthresh", "ka"])
    assert result.estimates["ke"] == pytest.approx(TRUE["ke"], rel=1e-6)
    assert "not identifiable" in result.summary()


def test_parameters_that_only_act_together_are_not_identifiable(example):
    # Only dose/v reaches the concentration: one of the two is free.
    data = synthetic(example, [100.0], "c", until=24, every=2, settings=TRUE)
    result = tarnsim.fit(data, {"dose": 80.0, "v": 12.0}, processes=2, library=example)
    assert result.identifiable == {"dose": False, "v": False}
    assert result.estimates["dose"] / result.estimates["v"] == pytest.approx(10.0, rel=1e-6)


def test_a_run_that_fails_counts_as_a_large_residual(example):
    # The second experiment divides by a volume of 0: every run of it fails.
    data = synthetic(example, [100.0, 100.0], "c", until=24, every=2, settings=TRUE)
    settings = pandas.DataFrame({"experiment": [0, 1], "v": [10.0, 0.0]})
    result = tarnsim.fit(data, {"ka": 0.5, "ke": 0.1}, experiments=settings, processes=2,
                         library=example)
    assert result.estimates["ke"] == pytest.approx(TRUE["ke"], rel=1e-6)
    failed = result.residuals[result.residuals["experiment"] == 1]
    assert (failed["residual"] == FAILED_RESIDUAL).all()
    assert failed["fitted"].isna().all()


def test_curves_run_the_model_at_the_estimates(example):
    import matplotlib

    matplotlib.use("Agg")
    data = synthetic(example, [100.0], "c", until=12, every=1, settings=TRUE)
    result = tarnsim.fit(data, START, processes=1, library=example)
    curves = result.curves(every=0.5)
    assert list(curves.columns) == ["experiment", "time", "output", "value"]
    on_data = curves.set_index("time").loc[data["time"], "value"].to_numpy()
    numpy.testing.assert_allclose(on_data, data["value"], rtol=1e-7)
    ax = result.plot()
    assert len(ax.lines) == 2


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(parameters={}), "at least one parameter"),
        (dict(parameters={"ke": (0.5, 0.1, 1.0)}), "low <= initial <= high"),
        (dict(parameters={"ke": -0.1}), "log scale needs positive"),
        (dict(parameters={"ke": 0.1}, error="quadratic"), "error is one of"),
        (dict(parameters={"ke": 0.1}, weights="w"), "weights names no column"),
        (dict(parameters={"ke": 0.1}, weights=[1.0, -1.0]), "one finite, non-negative"),
        (dict(parameters={"ke": 0.1}, experiments=pandas.DataFrame({"experiment": [5]})),
         "no row for"),
    ],
)
def test_refusals(example, arguments, message):
    data = pandas.DataFrame({"time": [1.0, 2.0], "output": "c", "value": [5.0, 6.0]})
    with pytest.raises(tarnsim.TarnsimError, match=message):
        tarnsim.fit(data, processes=1, library=example, **arguments)


def test_methanol_parameters_from_three_oral_doses():
    true = {"vmaxc": 15.0, "km": 45.0}
    doses = [10.0, 100.0, 1000.0]
    data = synthetic(None, doses, "cvb", until=12, every=1, noise=0.1, seed=1)
    result = tarnsim.fit(data, {"vmaxc": 30.0, "km": 20.0}, experiments=experiments(doses),
                         error="log", processes=2)
    for name, value in true.items():
        assert abs(result.estimates[name] - value) <= 2 * result.standard_errors[name]
