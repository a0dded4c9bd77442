"""The example model, built out of tree against the installed kit, driven from
Python (Model(library=...)) and checked against its closed form; and beside
the kit's methanol model (TARNSIM_LIBRARY) in one program."""

import os

import pytest

import tarnsim
from closed_form import TIGHT, VARIABLE_STEP_METHODS, agrees, amounts, exact

EXAMPLE = os.environ["TARNSIM_EXAMPLE_LIBRARY"]


@pytest.fixture(name="model")
def fixture_model():
    with tarnsim.Model(library=EXAMPLE) as model:
        yield model


def parameters(model):
    return {name: model[name] for name in ("dose", "tau", "ndoses", "ka", "ke", "v")}


def follows_the_closed_form(p, result):
    return all(
        agrees(value, exact(p, name, t))
        for name in result.outputs
        for t, value in zip(result["time"], result[name])
    )


def test_the_library_is_the_example_model(model):
    assert model.library == EXAMPLE and tarnsim.library_path(EXAMPLE) == EXAMPLE
    assert model.default_outputs == ("agut", "acent")
    assert model["tstop"] == 48.0 and model["ndoses"] == 4 and model["tbelow"] == -1.0


@pytest.mark.parametrize("method", VARIABLE_STEP_METHODS)
def test_every_variable_step_method_follows_the_closed_form(model, method):
    result = model.run(
        outputs=["agut", "acent", "c"], algorithm=method, rtol=TIGHT, atol=TIGHT
    )
    assert result["time"][0] == 0.0 and result["time"][-1] == 48.0
    assert follows_the_closed_form(parameters(model), result)


def test_python_shows_what_the_example_declares(model):
    assert (model.symbol("ke").unit, model.symbol("ke").group) == ("1/h", "parameter")
    listing = model.describe().set_index("name")
    assert listing.loc["c", "description"] == "concentration in the central compartment"
    assert listing.loc["ialg", "unit"] == "1"  # the kit declares the standard variables
    assert listing.loc["ialg", "description"] == "integration algorithm code"
    assert "zzstopflag" not in listing.index
    result = model.run(outputs=["c", "ngiven"], until=1)
    assert result.to_pandas().attrs["units"] == {"time": "h", "c": "mg/L", "ngiven": "1"}


def test_the_doses_and_the_state_event_follow_the_settings(model):
    model["ndoses"] = 2
    model["tau"] = 6.0
    model.run(outputs=["c"], algorithm="cvode", rtol=TIGHT, atol=TIGHT)
    assert model["ngiven"] == 2
    # With two doses six hours apart, c first falls below 2 mg/L after the second.
    p = parameters(model)
    tbelow = model["tbelow"]
    assert tbelow > 6.0
    assert abs(amounts(p, tbelow)[1] / p["v"] - model["cthresh"]) < 1e-6


def test_the_example_and_the_methanol_model_in_one_program(model):
    # Runs one at a time, whatever the library: in turn, the example's
    # before and after the methanol model's.
    with tarnsim.Model() as methanol:
        assert methanol.library == os.environ["TARNSIM_LIBRARY"] != model.library
        assert methanol.default_outputs == ("cvb", "cl", "amet", "massbal")
        assert "cvb" not in model and "agut" not in methanol
        methanol["dose"] = 100.0
        model["ndoses"] = 2
        settings = {"algorithm": "cvode", "rtol": TIGHT, "atol": TIGHT}
        before = model.run(every=6, **settings)
        blood = methanol.run(outputs=["cvb"], every=24)
        after = model.run(every=6, **settings)
        # The value the README's C example prints for that dose.
        assert blood["time"][-1] == 24.0 and blood["cvb"][-1] == pytest.approx(1.64211, rel=1e-5)
        assert follows_the_closed_form(parameters(model), before)
        assert after["agut"].tolist() == before["agut"].tolist()
        assert after["acent"].tolist() == before["acent"].tolist()
        assert (methanol["dose"], model["dose"], model["ndoses"]) == (100.0, 100.0, 2)
