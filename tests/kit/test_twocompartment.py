"""The two-compartment infusion example, written with the model kit and built
out of tree against the installed kit: its equations against their exact
solution, and the standard variables the kit gives it as hosts see them."""

import os
import subprocess

import numpy
import pytest
from scipy.linalg import expm

import tarnsim
from closed_form import TIGHT, VARIABLE_STEP_METHODS, agrees

LIBRARY = os.environ["TARNSIM_TWOCOMPARTMENT_LIBRARY"]
PARAMETERS = ("rate", "tinf", "cl", "q", "vc", "vp")


@pytest.fixture(name="model")
def fixture_model():
    with tarnsim.Model(library=LIBRARY) as model:
        yield model


def exact_amounts(p, t):
    """Central and peripheral amounts at t: the linear system's solution by
    its matrix exponential, with the infusion on until tinf."""
    k10, k12, k21 = p["cl"] / p["vc"], p["q"] / p["vc"], p["q"] / p["vp"]
    a = numpy.array([[-(k10 + k12), k21], [k12, -k21]])
    infusion = numpy.array([p["rate"], 0.0])

    def infused(s):
        return numpy.linalg.solve(a, (expm(a * s) - numpy.eye(2)) @ infusion)

    if t <= p["tinf"]:
        return infused(t)
    return expm(a * (t - p["tinf"])) @ infused(p["tinf"])


@pytest.mark.parametrize("method", VARIABLE_STEP_METHODS)
def test_every_variable_step_method_follows_the_exact_solution(model, method):
    p = {name: model[name] for name in PARAMETERS}
    result = model.run(outputs=["acent", "aperi", "c"], algorithm=method, rtol=TIGHT, atol=TIGHT)
    assert result["time"][0] == 0.0 and result["time"][-1] == 12.0 and len(result["time"]) == 49
    for t, central, peripheral, c in zip(*result.to_numpy().values()):
        exact_central, exact_peripheral = exact_amounts(p, t)
        assert agrees(central, exact_central) and agrees(peripheral, exact_peripheral)
        assert agrees(c, exact_central / p["vc"])
    assert model["infusion"] == 0.0


def test_a_new_infusion_and_end_time_are_taken(model):
    model.update({"rate": 20.0, "tinf": 5.5})
    result = model.run(outputs=["acent"], until=8.0, every=0.5, rtol=TIGHT, atol=TIGHT)
    p = {name: model[name] for name in PARAMETERS}
    assert result["time"][-1] == 8.0
    assert all(agrees(a, exact_amounts(p, t)[0]) for t, a in zip(result["time"], result["acent"]))


def test_values_the_run_computes_are_not_computed_before_it(model):
    assert model["c"] is None and model["infusion"] is None and model["cssitg"] is None
    model.run(until=1.0)
    assert model["c"] > 0 and model["infusion"] == 50.0


@pytest.mark.parametrize(
    "name, value, unit, group",
    [
        ("tstop", 12.0, "h", "parameter"),
        ("cint", 0.25, "h", "parameter"),
        ("ialg", 9, "1", "parameter"),
        ("nstp", 10, "1", "parameter"),
        ("maxt", 1e9, "h", "parameter"),
        ("mint", 1e-9, "h", "parameter"),
        ("wesitg", False, "1", "parameter"),
        ("cieitg", True, "1", "parameter"),
        ("zzrnfl", False, "", "internal"),
        ("zzticg", 0.0, "h", "internal"),
    ],
)
def test_the_kit_gives_the_standard_variables_their_defaults_and_metadata(
    model, name, value, unit, group
):
    symbol = model.symbol(name)
    assert (model[name], symbol.unit, symbol.group) == (value, unit, group)
    assert bool(symbol.description) == (group != "internal" or name == "zzticg")


def test_the_command_line_lists_the_model_and_runs_it_to_tstop():
    cli = os.environ["TARNSIM_CLI"]
    listing = subprocess.run(
        [cli, "--library", LIBRARY, "list"], capture_output=True, text=True, check=True
    ).stdout
    names = [line.split()[1] for line in listing.splitlines()[1:]]
    assert names[:3] == ["t", "acent", "aperi"] and "tstop" in names and "zzstopflag" not in names
    run = subprocess.run(
        [cli, "--library", LIBRARY, "run", "--end", "3", "--every", "1", "-o", "c"],
        capture_output=True,
        text=True,
        check=True,
    )
    assert [float(line.split()[0]) for line in run.stdout.splitlines()[1:]] == [0, 1, 2, 3]
