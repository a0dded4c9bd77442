"""What the Python package tells about a model's variables: each variable's
unit, description and group, the model described as a table, and the units of
a result's columns; a model that declares nothing shows empty fields."""

import os

import pytest

import tarnsim
from tarnsim import Group

DECAY = os.environ.get("TARNSIM_DECAY_LIBRARY", "")


@pytest.fixture(name="model")
def fixture_model():
    with tarnsim.Model() as model:
        yield model


@pytest.mark.parametrize(
    "name, unit, group, words",
    [
        ("cvb", "mg/L", Group.OUTPUT, "venous blood concentration"),
        ("dose", "mg/kg", Group.DOSE, "oral dose"),
        ("concppm", "ppm", Group.INPUT, "chamber air"),
        ("stom", "mg", Group.STATE, "stomach"),
        ("massbal", "%", Group.OUTPUT, "mass balance"),
        ("z99978", "", Group.INTERNAL, ""),
    ],
)
def test_a_symbol_carries_what_the_model_declares(model, name, unit, group, words):
    symbol = model.symbol(name)
    assert (symbol.unit, symbol.group, symbol.is_internal) == (unit, group, group == "internal")
    assert words in symbol.description


def test_every_variable_a_user_sets_or_reads_is_described(model):
    shown = model.describe()
    assert not (shown["unit"] == "").any() and not (shown["description"] == "").any()


@pytest.mark.parametrize(
    "pattern, everything, present, absent",
    [
        ("", False, {"cvb", "stom", "dose"}, {"z99978", "zzticg"}),
        ("", True, {"cvb", "z99978", "zzticg"}, set()),
        ("C*", False, {"cvb", "concppm"}, {"stom", "dose"}),
        ("z9997*", False, set(), {"z99978"}),
        ("z9997*", True, {"z99978"}, {"cvb"}),
    ],
)
def test_describe_leaves_internal_names_out_unless_asked(model, pattern, everything, present, absent):
    names = set(model.describe(pattern, all=everything)["name"])
    assert present <= names and not absent & names


def test_describe_gives_every_column_and_none_for_values_not_computed(model):
    shown = model.describe().set_index("name")
    assert list(shown.columns) == [
        "group",
        "unit",
        "description",
        "datatype",
        "kind",
        "dimensions",
        "value",
    ]
    assert shown.loc["qc", "value"] is None and shown.loc["qcc", "value"] == 15.0
    assert shown.loc["drp", "dimensions"] == (6,) and shown.loc["drp", "value"] == model["drp"]
    assert tuple(shown.loc["stom", ["group", "datatype", "kind"]]) == ("state", "double", "state")
    model.run(until=1)
    assert model.describe("qc").loc[0, "value"] == model["qc"]


def test_a_results_columns_carry_their_units(model):
    result = model.run(until=1, outputs=["cvb", "drp(2)", "massbal"])
    expected = {"time": "h", "cvb": "mg/L", "drp(2)": "1", "massbal": "%"}
    assert result.units == expected
    assert result.to_pandas().attrs["units"] == expected


def test_a_model_that_declares_nothing_runs_and_shows_empty_fields():
    with tarnsim.Model(library=DECAY) as model:
        shown = model.describe(all=True).set_index("name")
        assert set(shown.loc["ke", ["unit", "description"]]) == {""}
        assert shown.loc["ke", "group"] == "unspecified"
        # Names the model compiler would make are still internal.
        assert set(model.describe()["name"]) == {n for n in shown.index if not n.startswith("zz")}
        result = model.run()
        assert result.to_pandas().attrs["units"] == {"time": "", "a": ""}
