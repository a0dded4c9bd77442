"""Dosing regimens given from Python: against closed forms, against the
methanol model's own oral dose, refused before the run, per run and per set."""

import math
import os

import numpy
import pandas
import pytest

import tarnsim
from tarnsim import Dose

EXAMPLE = os.environ.get("TARNSIM_EXAMPLE_LIBRARY", "")
KA, KE = 1.0, 0.2  # the example's rate constants (1/h)
# The example without its own oral doses: the host's are the only ones.
NO_OWN_DOSES = {"ndoses": 0, "dose": 0.0}
VARIABLE_STEP = ["adams", "gear", "rkf2", "rkf5", "rosenbrock", "odepack", "cvode"]


@pytest.fixture(scope="module")
def example():
    if not os.path.exists(EXAMPLE):
        pytest.fail("TARNSIM_EXAMPLE_LIBRARY must name the one-compartment example's library")
    return EXAMPLE


def central_bolus(t, start, amt):
    """The central amount after a bolus into it."""
    s = t - start
    return numpy.where(s >= 0, amt * numpy.exp(-KE * numpy.maximum(s, 0)), 0.0)


def gut_bolus(t, start, amt):
    """The central amount after a bolus into the gut (a Bateman function)."""
    s = numpy.maximum(t - start, 0)
    return amt * KA / (KA - KE) * (numpy.exp(-KE * s) - numpy.exp(-KA * s))


def central_infusion(t, start, amt, rate):
    """The central amount during and after an infusion into it."""
    s = numpy.maximum(t - start, 0)
    given = rate / KE * (1 - numpy.exp(-KE * numpy.minimum(s, amt / rate)))
    return given * numpy.exp(-KE * numpy.maximum(s - amt / rate, 0))


REGIMENS = {
    "bolus": ([Dose("acent", 5, time=1)], lambda t: central_bolus(t, 1, 5)),
    "bolus into the gut": ([Dose("agut", 4, time=0.25)], lambda t: gut_bolus(t, 0.25, 4)),
    "infusion": ([Dose("acent", 5, time=0.3, rate=2)], lambda t: central_infusion(t, 0.3, 5, 2)),
    "repeated bolus": (
        [Dose("acent", 2, ii=6.2, addl=3)],
        lambda t: sum(central_bolus(t, 6.2 * k, 2) for k in range(4)),
    ),
    "repeated infusion": (
        [Dose("acent", 3, time=0.7, rate=1.5, ii=5, addl=2)],
        lambda t: sum(central_infusion(t, 0.7 + 5 * k, 3, 1.5) for k in range(3)),
    ),
    # The loading dose is the infusion's steady state: constant until it ends at 20 h.
    "loading dose and maintenance infusion": (
        [Dose("acent", 4), Dose("acent", 16, rate=0.8)],
        lambda t: central_bolus(t, 0, 4) + central_infusion(t, 0, 16, 0.8),
    ),
}


@pytest.mark.parametrize("algorithm", VARIABLE_STEP)
@pytest.mark.parametrize("regimen", REGIMENS)
def test_every_variable_step_method_meets_the_closed_form(example, regimen, algorithm):
    doses, exact = REGIMENS[regimen]
    with tarnsim.Model(example) as model:
        model.update(NO_OWN_DOSES)
        result = model.run(
            until=24, outputs=["acent"], every=0.5, algorithm=algorithm, rtol=1e-10,
            atol=1e-12, doses=doses,
        )
    assert result["time"][-1] == 24
    numpy.testing.assert_allclose(result["acent"], exact(result["time"]), rtol=0, atol=1e-8)
    assert len(result.doses) == sum(dose.addl + 1 for dose in doses)


# Not massbal: the model's mass balance counts its own doses only.
METHANOL_OUTPUTS = ["stom", "aintest", "cvb", "cl", "amet", "urb"]


def test_a_bolus_into_the_stomach_equals_the_models_own_oral_dose(model):
    model["dose"] = 100.0
    own = model.run(until=12, outputs=METHANOL_OUTPUTS, every=0.25)
    with tarnsim.Model() as host:
        amount = 100.0 * host["bw"]
        given = host.run(
            until=12, outputs=METHANOL_OUTPUTS, every=0.25, doses=[Dose("stom", amount)]
        )
    assert len(own["time"]) == 49
    for name in own:
        numpy.testing.assert_allclose(given[name], own[name], rtol=1e-9, atol=1e-12, err_msg=name)
    assert given.doses.to_dict("records") == [
        {"time": 0.0, "cmt": "stom", "amt": amount, "rate": 0.0}
    ]


def test_the_result_lists_every_dose_given_each_repeat_its_own(model):
    result = model.run(
        until=10,
        doses=[Dose("stom", 2, time=1, ii=4, addl=2), {"cmt": "aintest", "amt": 1, "rate": 0.5}],
    )
    assert result.doses.to_dict("list") == {
        "time": [0.0, 1.0, 5.0, 9.0],
        "cmt": ["aintest", "stom", "stom", "stom"],
        "amt": [1.0, 2.0, 2.0, 2.0],
        "rate": [0.5, 0.0, 0.0, 0.0],
    }
    # Doses after the end of the run are not given.
    assert len(model.run(until=8, doses=[Dose("stom", 2, time=1, ii=4, addl=2)]).doses) == 2


def test_a_runs_doses_apply_to_that_run_only(model):
    dosed = model.run(until=6, outputs=["amet"], doses=[Dose("stom", 3)])
    again = model.run(until=6, outputs=["amet"])
    with tarnsim.Model() as fresh:
        undosed = fresh.run(until=6, outputs=["amet"])
    assert again == undosed and dosed != undosed
    assert again.doses.empty


def test_a_resumed_run_goes_on_with_its_doses(model):
    doses = [Dose("stom", 3, ii=4, addl=2)]
    model.run(until=5, outputs=["amet"], every=1, rtol=1e-10, atol=1e-12, doses=doses)
    resumed = model.resume(until=10)
    with tarnsim.Model() as whole:
        straight = whole.run(
            until=10, outputs=["amet"], every=1, rtol=1e-10, atol=1e-12, doses=doses
        )
    assert list(resumed.doses["time"]) == [0.0, 4.0, 8.0]
    numpy.testing.assert_allclose(resumed["amet"], straight["amet"], rtol=1e-6, atol=1e-9)


def test_a_background_run_and_simulate_give_the_same_doses(model):
    doses = [Dose("stom", 3, time=0.5)]
    blocking = model.run(until=4, outputs=["cvb"], doses=doses)
    background = model.start(until=4, outputs=["cvb"], doses=doses).result(timeout=60)
    frame = tarnsim.simulate(until=4, outputs=["cvb"], doses=doses)
    assert background == blocking
    assert background.doses.equals(blocking.doses)
    numpy.testing.assert_array_equal(frame["cvb"].to_numpy(), blocking["cvb"])


def test_a_dose_table_is_read_as_the_list_it_stands_for(model):
    table = pandas.DataFrame(
        {"time": [0.0, 2.0], "amt": [3.0, 1.0], "cmt": ["stom", "aintest"],
         "rate": [math.nan, 0.5], "addl": [1, math.nan], "ii": [3.0, math.nan]}
    )
    listed = [Dose("stom", 3, ii=3, addl=1), Dose("aintest", 1, time=2, rate=0.5)]
    from_table = model.run(until=6, outputs=["amet"], doses=table)
    assert from_table == model.run(until=6, outputs=["amet"], doses=listed)
    assert from_table.doses.equals(model.run(until=6, doses=listed).doses)


REFUSED = [
    ([Dose("bw", 1)], tarnsim.VariableValueError, "dose 0: bw is not an ODE state"),
    ([Dose("cvb", 1)], tarnsim.VariableValueError, "cvb is not an ODE state"),
    ([Dose("nosuch", 1)], tarnsim.UnknownVariableError, "dose 0: the model has no variable"),
    ([Dose("drp", 1)], tarnsim.SubscriptError, "'drp' is an array"),
    ([Dose("stom", -3)], tarnsim.VariableValueError, "the amount is negative"),
    ([Dose("stom", 3, rate=-1)], tarnsim.VariableValueError, "the rate is negative"),
    ([Dose("stom", 3, addl=2)], tarnsim.VariableValueError, "repeats need an interval greater"),
    ([Dose("stom", 3, ii=-1, addl=2)], tarnsim.VariableValueError, "repeats need an interval"),
    ([Dose("stom", 3, ii=1, addl=-1)], tarnsim.VariableValueError, "addl must be a whole number"),
    ([Dose("stom", 3, ii=1, addl=1.5)], tarnsim.VariableValueError, "addl must be a whole"),
    ([Dose("stom", 3, ii=1, addl=100001)], tarnsim.VariableValueError, "more than 100000"),
    ([Dose("stom", math.inf)], tarnsim.VariableValueError, "not a finite number"),
    ([Dose("stom", 3, time=math.nan)], tarnsim.VariableValueError, "not a finite number"),
    ([Dose("stom", "3")], tarnsim.VariableTypeError, "amt must be a number, got str '3'"),
    ([Dose("stom", True)], tarnsim.VariableTypeError, "amt must be a number"),
    ([Dose(3, 3)], tarnsim.VariableTypeError, "cmt is a state's name"),
    ([Dose("stom", 1), {"cmt": "stom"}], tarnsim.VariableValueError, "dose 1: amt is missing"),
    ([{"cmt": "stom", "amt": 1, "dose": 2}], tarnsim.VariableValueError, "unknown field 'dose'"),
    ([("stom", 1)], tarnsim.VariableTypeError, "dose 0 is a Dose or a mapping"),
    ("stom", tarnsim.VariableTypeError, "doses is a list of Dose or a DataFrame"),
    (
        pandas.DataFrame({"time": [0], "amt": [1], "cmt": ["stom"], "dose": [1]}),
        tarnsim.VariableValueError,
        "dose column 'dose' is unknown",
    ),
    (
        pandas.DataFrame({"amt": [1], "cmt": ["stom"]}),
        tarnsim.VariableValueError,
        "the doses have no column time",
    ),
    (
        pandas.DataFrame({"time": [0, 1], "amt": [1, -1], "cmt": ["stom", "stom"]}, index=[7, 8]),
        tarnsim.VariableValueError,
        "dose row 8: the amount is negative",
    ),
]
REFUSED_IDS = [message for _, _, message in REFUSED]


@pytest.mark.parametrize("doses, error, message", REFUSED, ids=REFUSED_IDS)
def test_a_refused_dose_stops_the_run_before_it_starts(model, doses, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(")):
        model.run(until=2, doses=doses)
    assert model.messages == []
    assert model.get("cvb") is None  # the model has not run


@pytest.mark.parametrize("doses, error, message", REFUSED, ids=REFUSED_IDS)
def test_run_many_refuses_a_dose_before_any_run(doses, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(")):
        tarnsim.run_many([{}, {}], processes=1, until=2, doses=doses, progress=False)


def per_set(rows):
    return pandas.DataFrame(rows, columns=["set", "time", "amt", "cmt"])


def test_run_many_gives_each_set_its_own_doses():
    table = per_set([(0, 0.0, 3.0, "stom"), (2, 0.0, 1.0, "stom"), (2, 2.0, 1.0, "aintest")])
    sets = [{"bw": 0.03}, {"bw": 0.03}, {"bw": 0.04}]
    batch = tarnsim.run_many(sets, processes=2, until=6, outputs=["amet"], doses=table)
    for k, parameters in enumerate(sets):
        own = table[table["set"] == k].drop(columns=["set"])
        with tarnsim.Model() as model:
            model.update(parameters)
            alone = model.run(until=6, outputs=["amet"], doses=own)
        assert batch[k] == alone
        assert batch[k].doses.equals(alone.doses)
    assert list(batch.doses["run"]) == [0, 2, 2]
    assert list(batch.doses["cmt"]) == ["stom", "stom", "aintest"]


def test_run_many_gives_shared_doses_to_every_set():
    batch = tarnsim.run_many(
        [{"bw": 0.03}, {"bw": 0.04}], processes=1, until=4, doses=[Dose("stom", 2)]
    )
    assert [len(result.doses) for result in batch] == [1, 1]


@pytest.mark.parametrize(
    "table, message",
    [
        (per_set([(3, 0.0, 1.0, "stom")]), "dose row 0: set 3 is not the position"),
        (per_set([(0.5, 0.0, 1.0, "stom")]), "set 0.5 is not the position"),
        (per_set([(1, 0.0, -1.0, "stom")]), r"parameter set 1 \{\}: dose row 0: the amount is"),
    ],
)
def test_run_many_refuses_doses_of_no_set_and_names_the_set(table, message):
    with pytest.raises(tarnsim.VariableValueError, match=message):
        tarnsim.run_many([{}, {}], processes=1, until=2, doses=table)


def test_sensitivity_of_a_bolus_meets_its_closed_form(example):
    frame = tarnsim.sensitivity(
        ["acent"], ["ke"], until=12, every=1, base={**NO_OWN_DOSES, "ke": KE}, processes=1,
        library=example, doses=[Dose("acent", 5)],
    )
    t = frame["time"].to_numpy()
    numpy.testing.assert_allclose(frame["value"], -5 * t * numpy.exp(-KE * t), rtol=1e-5, atol=1e-9)


def test_fit_finds_the_elimination_of_experiments_dosed_apart(example):
    times = numpy.arange(1.0, 13.0)
    data = pandas.concat(
        pandas.DataFrame({"experiment": name, "time": times, "acent": exact(times)})
        for name, exact in (
            ("bolus", lambda t: central_bolus(t, 0, 5)),
            ("infusion", lambda t: central_infusion(t, 0, 4, 2)),
        )
    )
    doses = pandas.DataFrame(
        {"experiment": ["bolus", "infusion"], "time": [0.0, 0.0], "amt": [5.0, 4.0],
         "cmt": ["acent", "acent"], "rate": [0.0, 2.0]}
    )
    fitted = tarnsim.fit(
        data, {"ke": 0.5}, base=NO_OWN_DOSES, processes=1, library=example, doses=doses
    )
    assert fitted.estimates["ke"] == pytest.approx(KE, rel=1e-6)
