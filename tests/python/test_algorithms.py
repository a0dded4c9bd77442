"""The Python package's algorithm names against the library's own table."""

import re
from pathlib import Path

from tarnsim.model import ALGORITHMS, FIXED_STEP_ALGORITHMS

TABLE = Path(__file__).resolve().parents[2] / "src" / "integrators" / "IntegrationAlgorithms.def"
ROW = re.compile(r'TARNSIM_ALGORITHM\((\d+),\s*\w+,\s*"([^"]+)",\s*(\w+),')


def rows():
    found = [(int(code), name, kind) for code, name, kind in ROW.findall(TABLE.read_text())]
    assert found, f"no rows in {TABLE}"
    return found


def test_names_are_the_librarys_choosable_algorithms():
    expected = {name: code for code, name, kind in rows() if kind != "Placeholder"}
    assert ALGORITHMS == expected
    assert list(ALGORITHMS.values()) == sorted(ALGORITHMS.values())


def test_fixed_step_algorithms_are_the_librarys():
    assert FIXED_STEP_ALGORITHMS == {code for code, _, kind in rows() if kind == "Fixed"}
