"""The example model, built out of tree against the installed kit, driven from
Python (the library named by TARNSIM_LIBRARY) and checked against its closed
form: a superposition of Bateman functions, one per oral dose."""

import math
import os

import pytest

import tarnsim

VARIABLE_STEP_METHODS = ["adams", "gear", "rkf2", "rkf5", "rosenbrock", "odepack", "cvode"]
TIGHT = 1e-11


def amounts(p, t):
    """Amounts in the gut and in the central compartment at t, counting a dose given at t."""
    gut = central = 0.0
    for i in range(p["ndoses"]):
        s = t - i * p["tau"]
        if s < 0:
            break
        gut += p["dose"] * math.exp(-p["ka"] * s)
        bateman = math.exp(-p["ke"] * s) - math.exp(-p["ka"] * s)
        central += p["dose"] * p["ka"] / (p["ka"] - p["ke"]) * bateman
    return gut, central


@pytest.fixture(name="model")
def fixture_model():
    with tarnsim.Model() as model:
        yield model


def parameters(model):
    return {name: model[name] for name in ("dose", "tau", "ndoses", "ka", "ke", "v")}


def test_the_library_is_the_example_model(model):
    assert tarnsim.library_path() == os.environ["TARNSIM_LIBRARY"]
    assert model["tstop"] == 48.0 and model["ndoses"] == 4 and model["tbelow"] == -1.0


@pytest.mark.parametrize("method", VARIABLE_STEP_METHODS)
def test_every_variable_step_method_follows_the_closed_form(model, method):
    p = parameters(model)
    result = model.run(
        outputs=["agut", "acent", "c"], algorithm=method, relative_error=TIGHT, absolute_error=TIGHT
    )
    assert result["time"][0] == 0.0 and result["time"][-1] == 48.0
    for t, gut, central, c in zip(result["time"], result["agut"], result["acent"], result["c"]):
        exact_gut, exact_central = amounts(p, t)
        exact_c = exact_central / p["v"]
        for computed, exact in ((gut, exact_gut), (central, exact_central), (c, exact_c)):
            assert abs(computed - exact) <= 1e-6 * (abs(exact) + 1e-4), (t, computed, exact)


def test_the_doses_and_the_state_event_follow_the_settings(model):
    model["ndoses"] = 2
    model["tau"] = 6.0
    model.run(outputs=["c"], algorithm="cvode", relative_error=TIGHT, absolute_error=TIGHT)
    assert model["ngiven"] == 2
    # With two doses six hours apart, c first falls below 2 mg/L after the second.
    p = parameters(model)
    tbelow = model["tbelow"]
    assert tbelow > 6.0
    assert abs(amounts(p, tbelow)[1] / p["v"] - model["cthresh"]) < 1e-6
