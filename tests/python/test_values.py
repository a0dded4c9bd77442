"""Symbols and values of the methanol model through the package."""

import pytest

import tarnsim
from tarnsim import (
    Datatype,
    SubscriptError,
    SymbolKind,
    TarnsimError,
    UnknownVariableError,
    VariableTypeError,
    VariableValueError,
)


def test_symbol_table_describes_the_model(model):
    symbols = model.symbols
    assert len(symbols) == 372
    assert [s.number for s in symbols] == list(range(1, 373))
    assert (symbols[0].name, symbols[0].kind) == ("t", SymbolKind.INDEPENDENT)
    assert sum(s.kind == SymbolKind.STATE for s in symbols) == 34
    drp = model.symbol("drp")
    assert (drp.datatype, drp.kind, drp.dimensions, drp.size) == (
        Datatype.FLOAT,
        SymbolKind.VARIABLE,
        (6,),
        6,
    )
    assert model.symbol("mdrinkp").dimensions == (98,)
    assert model.symbol("ialg").datatype == Datatype.LONG
    stom = model.symbol("stom")
    assert model.symbols[stom.derivative - 1].name == "z99978"


@pytest.mark.parametrize("name", ["dose", "cvb", "cint", "t", "z99978"])
def test_only_a_state_names_a_derivative_and_an_initial_condition(model, name):
    symbol = model.symbol(name)
    assert (symbol.derivative, symbol.initial_condition) == (None, None)


def test_a_state_names_its_derivative_and_initial_condition(model):
    stom = model.symbol("stom")
    assert model.symbols[stom.initial_condition - 1].kind == SymbolKind.INITIAL_CONDITION
    assert model.symbols[stom.derivative - 1].kind == SymbolKind.DERIVATIVE


def test_names_ignore_letter_case(model):
    assert model.symbol("CINT").name == "cint"
    assert model["TSTOP"] == model["tstop"]
    assert "Dose" in model and "nosuch" not in model


def test_values_come_in_the_variables_own_types(model):
    assert model["bw"] == 0.03 and type(model["bw"]) is float
    assert model["multe"] == 0 and type(model["multe"]) is int
    assert model["weditg"] is True
    assert model["drp"] == pytest.approx([0.25, 0.1, 0.25, 0.1, 0.25, 0.05])
    assert model["drp", 2] == model["drp(2)"] == model["drp[2]"] == model.get("drp", 2)
    assert len(model["mdrinkp"]) == 98


@pytest.mark.parametrize(
    "name, value",
    [("bw", 0.05), ("multe", -3), ("weditg", False), ("tstop", 48)],
)
def test_a_value_set_is_read_back(model, name, value):
    model[name] = value
    assert model[name] == value


def test_single_precision_elements_are_rounded_like_the_model_stores_them(model):
    model["drp"] = [0.1] * 6
    assert model["drp", 1] == 0.10000000149011612
    model.set("drt", 4.5, 3)
    assert model["drt"] == [0.0, 3.0, 4.5, 8.0, 11.0, 15.0]


def test_numpy_arrays_and_scalars_are_accepted(model):
    numpy = pytest.importorskip("numpy")
    model["drp"] = numpy.linspace(0.1, 0.6, 6)
    assert model["drp", 6] == pytest.approx(0.6)
    model["multe"] = numpy.int64(2)
    model["bw"] = numpy.float32(0.5)
    assert (model["multe"], model["bw"]) == (2, 0.5)


@pytest.mark.parametrize(
    "action, error, fragment",
    [
        (lambda m: m.get("nosuch"), UnknownVariableError, "no variable 'nosuch'"),
        (lambda m: m.set("nosuch", 1.0), UnknownVariableError, "no variable 'nosuch'"),
        (lambda m: m.set("bw", "heavy"), VariableTypeError, "'bw' takes a number, got str"),
        (lambda m: m.set("bw", True), VariableTypeError, "'bw' takes a number, got bool"),
        (lambda m: m.set("bw", [1.0]), VariableTypeError, "'bw' is a scalar"),
        (lambda m: m.set("multe", 1.5), VariableTypeError, "'multe' takes an integer"),
        (lambda m: m.set("multe", 2**31), VariableValueError, "outside the range"),
        (lambda m: m.set("weditg", 1), VariableTypeError, "'weditg' takes True or False"),
        (lambda m: m.set("drp", 1e39, 2), VariableValueError, "too large for 'drp(2)'"),
        (lambda m: m.set("drp", [1.0, 2.0]), VariableValueError, "'drp' is a 6 array"),
        (lambda m: m.set("drp", [0.1] * 5 + ["x"]), VariableTypeError, "'drp(6)' takes"),
        (lambda m: m.get("drp", 7), SubscriptError, "outside 1..6"),
        (lambda m: m.get("drp", 0), SubscriptError, "outside 1..6"),
        (lambda m: m.get("drp", 1, 1), SubscriptError, "has 1 dimension(s), not 2"),
        (lambda m: m.get("bw", 1), SubscriptError, "'bw' is a scalar"),
        (lambda m: m.get("drp(2"), SubscriptError, "malformed"),
        (lambda m: m.get("drp(2)", 2), SubscriptError, "not both"),
        (lambda m: m.get(3), TypeError, "a variable name is a str"),
    ],
)
def test_wrong_names_types_and_subscripts_raise_clear_errors(model, action, error, fragment):
    with pytest.raises(error) as raised:
        action(model)
    assert fragment in str(raised.value)
    assert isinstance(raised.value, TarnsimError) or error is TypeError


def test_the_errors_are_also_the_builtin_kinds(model):
    with pytest.raises(KeyError):
        model["nosuch"]
    with pytest.raises(TypeError):
        model["bw"] = "x"
    with pytest.raises(IndexError):
        model["drp", 9]


def test_a_rejected_array_or_update_leaves_every_value_as_it_was(model):
    before = model["drp"]
    with pytest.raises(VariableTypeError):
        model["drp"] = [0.5] * 5 + [None]
    assert model["drp"] == before
    with pytest.raises(VariableTypeError):
        model.update({"bw": 0.05, "multe": "many"})
    assert model["bw"] == 0.03


def test_a_new_model_starts_from_the_defaults(model):
    defaults = {name: model[name] for name in ("bw", "dose", "drp", "ialg", "cint")}
    model.update({"bw": 0.05, "dose": 10.0, "drp(2)": 0.5, "ialg": 9, "cint": 0.5})
    model.close()
    with tarnsim.Model() as fresh:
        assert {name: fresh[name] for name in defaults} == defaults


def test_a_closed_model_refuses_access(model):
    model.close()
    model.close()
    with pytest.raises(TarnsimError, match="closed"):
        model["bw"]
