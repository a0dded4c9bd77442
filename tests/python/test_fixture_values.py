"""Datatypes and shapes the methanol model lacks, on a small fixture model:
short, string, string array, eight raw bytes and a 2 x 3 array.
"""

import numpy
import pytest

import tarnsim
from tarnsim import Datatype, VariableTypeError, VariableValueError


def test_each_datatype_reads_as_its_python_type(model):
    assert model["s"] == -7
    assert model["l"] == 42
    assert model["f"] == [0.5, 1.5, 2.5]
    assert model["b"] is True
    assert model["str"] == "abc"
    assert model["names"] == ["one", "two"]
    assert model["r"] == (0x0102030405060708).to_bytes(8, "little")
    assert model.symbol("str").element_length == 8


def test_arrays_nest_with_the_first_subscript_varying_fastest(model):
    # Storage holds m(i,j) = 10 j + i in column order.
    assert model["m"] == [[11.0, 12.0, 13.0], [21.0, 22.0, 23.0]]
    assert model["m", 2, 1] == 21.0
    model["m"] = [[1, 2, 3], [4, 5, 6]]
    assert model["m(1,2)"] == 2.0 and model["m(2,3)"] == 6.0
    model.set("m", 9.5, 2, 2)
    assert model["m"] == [[1.0, 2.0, 3.0], [4.0, 9.5, 6.0]]


@pytest.mark.parametrize(
    "name, value",
    [
        ("s", -32768),
        ("s", 32767),
        ("str", "seven!!"),
        ("str", ""),
        ("r", b"12345678"),
        ("b", False),
    ],
)
def test_values_at_the_limits_of_their_storage_round_trip(model, name, value):
    model[name] = value
    assert model[name] == value


def test_string_array_elements_are_set_one_by_one_or_whole(model):
    model["names", 2] = "xyz"
    assert model["names"] == ["one", "xyz"]
    model["names"] = ["a", "bb"]
    assert model["names"] == ["a", "bb"]


@pytest.mark.parametrize(
    "name, value, error, fragment",
    [
        ("s", 32768, VariableValueError, "outside the range -32768..32767"),
        ("s", 1.0, VariableTypeError, "takes a short integer"),
        ("str", "eight!!!", VariableValueError, "holds at most 7 bytes"),
        ("str", "a\0b", VariableValueError, "NUL"),
        ("str", 5, VariableTypeError, "takes a str"),
        ("r", b"1234", VariableTypeError, "takes 8 bytes"),
        ("m", [[1, 2, 3]], VariableValueError, "is a 2x3 array"),
        ("m", [[1, 2], [3, 4]], VariableValueError, "is a 2x3 array"),
        ("names", "ab", VariableValueError, "is a 2 array"),
    ],
)
def test_values_the_storage_cannot_hold_are_refused_and_change_nothing(
    model, name, value, error, fragment
):
    before = model[name]
    with pytest.raises(error, match=fragment):
        model[name] = value
    assert model[name] == before


def test_numpy_scalars_of_narrow_types_are_accepted(model):
    numpy = pytest.importorskip("numpy")
    model["s"] = numpy.int16(-5)
    model["b"] = numpy.bool_(False)
    model["m"] = numpy.arange(6.0).reshape(2, 3)
    assert (model["s"], model["b"], model["m", 2, 3]) == (-5, False, 5.0)


def test_a_new_model_restores_strings_and_arrays(model):
    model.update({"str": "xyz", "names": ["p", "q"], "m(1,1)": 0.0, "s": 3})
    model.close()
    with tarnsim.Model() as fresh:
        assert (fresh["str"], fresh["names"], fresh["m", 1, 1], fresh["s"]) == (
            "abc",
            ["one", "two"],
            11.0,
            -7,
        )


@pytest.mark.parametrize(
    "settings, row",
    [
        ({}, [-7.0, 42.0, 1.5, 23.0, 1.0]),
        (
            {"s": -(2**15), "l": 2**31 - 1, "f(2)": -0.1, "m(2,3)": -1e300, "b": False},
            [-32768.0, 2147483647.0, float(numpy.float32(-0.1)), -1e300, 0.0],
        ),
    ],
    ids=["defaults", "extremes"],
)
def test_outputs_of_every_numeric_datatype_are_recorded_as_their_values(model, settings, row):
    for name, value in settings.items():
        model[name] = value
    # The fixture does not integrate: its one output point is where it starts.
    result = model.run(outputs=["s", "l", "f(2)", "m(2,3)", "b"])
    assert [result[label].tolist() for label in result.outputs] == [[value] for value in row]


def test_only_scalar_numbers_can_be_watched_or_recorded(model):
    with pytest.raises(VariableTypeError, match="cannot be watched"):
        model.watch("str", lambda name: None)
    with pytest.raises(VariableTypeError, match="cannot be an output"):
        model.run(outputs=["str"])
    assert model.symbol("r").datatype == Datatype.RAW8
