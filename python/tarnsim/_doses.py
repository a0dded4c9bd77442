"""Dosing regimens given to a run by its host: dose records checked against
a model, scheduled on an instance, and the doses a run gave read back."""

from __future__ import annotations

import ctypes
import math
import numbers
from typing import Any, Iterable, List, Mapping, NamedTuple, Optional, Tuple

from . import _capi
from ._library import Library
from .errors import SubscriptError, UnknownVariableError, VariableTypeError, VariableValueError
from .symbols import SymbolKind

#: The columns of a dose table, in the event-record convention of pharmacokinetics.
COLUMNS = ("time", "amt", "cmt", "rate", "ii", "addl")
REQUIRED_COLUMNS = ("time", "amt", "cmt")
OPTIONAL_COLUMNS = ("rate", "ii", "addl")
_NUMBERS = ("time", "amt", "rate", "ii")
# The runtime records every repeat it gives; more than this is refused.
MOST_REPEATS = 100000

#: A dose as the instance's schedule takes it:
#: (variable number, element from 0, time, amt, rate, ii, addl).
DoseRecord = Tuple[int, int, float, float, float, float, int]


class Dose(NamedTuple):
    """One dose record: at ``time``, ``amt`` enters the state ``cmt`` (a name,
    or an element such as ``"drp(2)"``) at once (a bolus, ``rate`` 0) or at
    ``rate`` amount per time unit until ``amt`` has been given (an infusion);
    ``addl`` additional doses follow, ``ii`` apart."""

    cmt: str
    amt: float
    time: float = 0.0
    rate: float = 0.0
    ii: float = 0.0
    addl: int = 0


def dose_records(library: Library, doses: Any) -> List[DoseRecord]:
    """The doses given as a list of Dose (or mappings with its fields) or a
    pandas DataFrame with the columns time, amt, cmt and optionally rate, ii
    and addl (an empty optional cell is 0), each checked against the model.

    Raises VariableTypeError, VariableValueError, UnknownVariableError or
    SubscriptError naming the dose (its position, or the DataFrame's row label).
    """
    return [dose_record(library, dose, f"dose {label}") for label, dose in _doses(doses)]


def dose_record(library: Library, dose: Dose, where: str) -> DoseRecord:
    """One dose checked against the model; the error starts with ``where``."""
    try:
        var, element = _state(library, dose.cmt)
        time, amt, rate, ii = (_real(name, getattr(dose, name)) for name in _NUMBERS)
        addl = _count(dose.addl)
        _check_values(time, amt, rate, ii, addl)
    except (VariableTypeError, VariableValueError, SubscriptError, UnknownVariableError) as error:
        raise type(error)(f"{where}: {error}") from None
    return (var, element, time, amt, rate, ii, addl)


def by_set(doses: Any, sets: int) -> Tuple[Any, List[Any]]:
    """The doses every set gets, and each set's own: a DataFrame with a
    ``set`` column gives each row to the set at that position."""
    if not (hasattr(doses, "columns") and "set" in [str(c).lower() for c in doses.columns]):
        return doses, [None] * sets
    column = next(c for c in doses.columns if str(c).lower() == "set")
    own: List[List[int]] = [[] for _ in range(sets)]
    for row, value in enumerate(doses[column]):
        if not _position(value, sets):
            raise VariableValueError(
                f"dose row {doses.index[row]}: set {value!r} is not the position of a "
                f"parameter set (0 to {sets - 1})"
            )
        own[int(value)].append(row)
    rest = doses.drop(columns=[column])
    return None, [rest.iloc[rows] for rows in own]


def _position(value: Any, sets: int) -> bool:
    return _whole(value) and 0 <= value < sets


def schedule(library: Library, index: int, records: Iterable[DoseRecord]) -> None:
    """Makes the records the instance's whole schedule."""
    library.c.TarnDoseClear(index)
    for k, record in enumerate(records):
        if not library.c.TarnDoseAdd(index, ctypes.byref(_capi.Dose(*record))):
            raise VariableValueError(f"dose {k}: the library refused it")


def given(library: Library, index: int) -> List[Tuple[float, str, float, float]]:
    """The doses the instance's run gave, in order: time, state label, amt and rate."""
    doses = []
    dose = _capi.Dose()
    for number in range(library.c.TarnDoseGetNumberGiven(index)):
        if library.c.TarnDoseGetGiven(index, number, ctypes.byref(dose)):
            symbol = library.symbols[dose.cmt - 1]
            label = symbol.label((dose.element + 1,)) if symbol.is_array else symbol.name
            doses.append((dose.time, label, dose.amt, dose.rate))
    return doses


def _doses(doses: Any) -> List[Tuple[Any, Dose]]:
    """The doses with the labels their errors name them by."""
    if doses is None:
        return []
    if isinstance(doses, Dose):
        return [(0, doses)]
    if hasattr(doses, "columns") and hasattr(doses, "iterrows"):
        return _table(doses)
    if isinstance(doses, (str, bytes, Mapping)) or not isinstance(doses, Iterable):
        raise VariableTypeError(
            f"doses is a list of Dose or a DataFrame, not {type(doses).__name__}"
        )
    return [(k, _dose(k, dose)) for k, dose in enumerate(doses)]


def _dose(k: int, dose: Any) -> Dose:
    if isinstance(dose, Dose):
        return dose
    if not isinstance(dose, Mapping):
        raise VariableTypeError(
            f"dose {k} is a Dose or a mapping of its fields, not {type(dose).__name__}"
        )
    unknown = [key for key in dose if key not in Dose._fields]
    if unknown:
        raise VariableValueError(
            f"dose {k}: unknown field {unknown[0]!r}; the fields are " + ", ".join(Dose._fields)
        )
    for key in ("cmt", "amt"):
        if key not in dose:
            raise VariableValueError(f"dose {k}: {key} is missing")
    return Dose(**dose)


def _table(frame: Any) -> List[Tuple[Any, Dose]]:
    columns = [str(column).lower() for column in frame.columns]
    for column in columns:
        if column not in COLUMNS or columns.count(column) > 1:
            raise VariableValueError(
                f"dose column '{column}' is unknown or repeated; the columns are "
                + ", ".join(COLUMNS)
            )
    for column in REQUIRED_COLUMNS:
        if column not in columns:
            raise VariableValueError(f"the doses have no column {column}")
    doses = []
    for label, row in zip(frame.index, frame.itertuples(index=False)):
        fields = dict(zip(columns, row))
        for column in OPTIONAL_COLUMNS:
            if _empty(fields.get(column)):
                fields[column] = 0
        doses.append((f"row {label}", Dose(**fields)))
    return doses


def _empty(value: Any) -> bool:
    return value is None or (isinstance(value, float) and math.isnan(value))


def _state(library: Library, cmt: Any) -> Tuple[int, int]:
    """The variable number and element (from 0) of the state a dose goes into."""
    if not isinstance(cmt, str):
        raise VariableTypeError(f"cmt is a state's name, not {type(cmt).__name__} {cmt!r}")
    symbol, subscripts = library.resolve(cmt)
    if symbol.is_array and not subscripts:
        raise SubscriptError(
            f"'{symbol.name}' is an array; give subscripts, e.g. {symbol.name}(1)"
        )
    if len(subscripts) > 1:
        raise SubscriptError("doses go into a scalar state or an element NAME(i)")
    if symbol.kind != SymbolKind.STATE:
        raise VariableValueError(f"{symbol.name} is not an ODE state")
    return symbol.number, subscripts[0] - 1 if subscripts else 0


def _real(name: str, value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise VariableTypeError(f"{name} must be a number, got {type(value).__name__} {value!r}")
    return float(value)


def _count(value: Any) -> int:
    if not _whole(value) or value < 0:
        raise VariableValueError(f"addl must be a whole number not below 0, got {value!r}")
    return int(value)


def _whole(value: Any) -> bool:
    """Whether the value is a whole number (a float from a table column may be one)."""
    if isinstance(value, bool):
        return False
    if isinstance(value, numbers.Integral):
        return True
    return isinstance(value, numbers.Real) and float(value).is_integer()


def _check_values(time: float, amt: float, rate: float, ii: float, addl: int) -> None:
    reason: Optional[str] = None
    if not all(math.isfinite(x) for x in (time, amt, rate, ii)):
        reason = "a time, amount, rate or interval is not a finite number"
    elif amt < 0:
        reason = "the amount is negative"
    elif rate < 0:
        reason = "the rate is negative"
    elif addl > 0 and not ii > 0:
        reason = "repeats need an interval greater than 0"
    elif addl > MOST_REPEATS:
        reason = f"more than {MOST_REPEATS} additional doses"
    if reason is not None:
        raise VariableValueError(reason)
