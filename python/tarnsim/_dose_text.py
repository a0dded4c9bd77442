"""Dose records written as text: the command line's ``--dose
'cmt=stom,amt=3,time=0,ii=24,addl=2'`` and the CSV files of ``--doses``.

Each record comes with where it was written ("--dose '...'" or FILE:LINE),
for the messages of the checks that follow. Values are read as the C host
reads them: numbers in decimal only, counts as whole numbers.
"""

from __future__ import annotations

import re
from typing import Dict, List, Tuple

from ._doses import COLUMNS, OPTIONAL_COLUMNS, REQUIRED_COLUMNS, Dose
from .errors import VariableValueError

Written = Tuple[str, Dose]  # where it was written, the dose

_BLANKS = " \t\r"
# Decimal only: no hexadecimal, "infinity", "nan(...)" or inner blanks.
_NUMBER = re.compile(
    r"(?:\+(?!-))?-?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|inf|nan)",
    re.IGNORECASE,
)
_MOST_ADDL = 2**32 - 1


def parse_option(text: str) -> Written:
    """A dose of ``--dose``: KEY=VALUE items, cmt and amt required."""
    origin = f"--dose '{text}'"
    fields: Dict[str, object] = {}
    for item in _split(text):
        key, sep, value = item.partition("=")
        key = key.strip(_BLANKS).lower()
        if not sep or key not in COLUMNS:
            raise VariableValueError(
                f"{origin}: expected KEY=VALUE with KEY one of cmt, amt, time, rate, ii, addl; "
                f"got '{item}'"
            )
        if key in fields:
            raise VariableValueError(f"{origin}: {key} is given twice")
        fields[key] = _value(origin, key, value.strip(_BLANKS))
    for key in ("cmt", "amt"):
        if key not in fields:
            raise VariableValueError(f"{origin}: {key} is missing")
    return origin, Dose(**fields)  # type: ignore[arg-type]


def read_csv(path: str) -> List[Written]:
    """The doses of a ``--doses`` file: a header row naming the columns time,
    amt, cmt and optionally rate, ii and addl; an empty optional cell is 0."""
    try:
        with open(path, encoding="utf-8", newline="") as file:
            lines = file.read().split("\n")
    except (OSError, UnicodeDecodeError):
        raise VariableValueError(f"--doses: cannot read '{path}'") from None
    columns: List[str] = []
    doses: List[Written] = []
    for number, line in enumerate(lines, start=1):
        if not line.strip(_BLANKS):
            continue
        where = f"{path}:{number}"
        cells = _split(line)
        if not columns:
            columns = _header(where, cells)
            continue
        if len(cells) != len(columns):
            raise VariableValueError(f"{where}: {len(cells)} cells for {len(columns)} columns")
        fields = {
            column: _value(where, column, cell)
            for column, cell in zip(columns, cells)
            if not (column in OPTIONAL_COLUMNS and cell == "")
        }
        doses.append((where, Dose(**fields)))  # type: ignore[arg-type]
    if not columns:
        raise VariableValueError(f"--doses: '{path}' has no header row")
    return doses


def _header(where: str, cells: List[str]) -> List[str]:
    columns = [cell.lower() for cell in cells]
    for column in columns:
        if column not in COLUMNS or columns.count(column) > 1:
            raise VariableValueError(
                f"{where}: column '{column}' is unknown or repeated; the columns are "
                + ", ".join(COLUMNS)
            )
    for column in REQUIRED_COLUMNS:
        if column not in columns:
            raise VariableValueError(f"{where}: the header has no column {column}")
    return columns


def _split(text: str) -> List[str]:
    return [part.strip(_BLANKS) for part in text.split(",")]


def _value(origin: str, key: str, text: str) -> object:
    """One field's value from its text, refused with the C host's words."""
    if key == "cmt":
        if not text:
            raise VariableValueError(f"{origin}: cmt is empty")
        return text
    if key == "addl":
        if not (text.isascii() and text.isdigit() and int(text) <= _MOST_ADDL):
            raise VariableValueError(
                f"{origin}: addl must be a whole number not below 0, got '{text}'"
            )
        return int(text)
    if _NUMBER.fullmatch(text) is None:
        raise VariableValueError(f"{origin}: {key} must be a number, got '{text}'")
    return float(text)

