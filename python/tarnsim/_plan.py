"""The run plan: the arguments of a run checked once, as far as they do not
depend on a model's values, and the checks of the controls a run starts from."""

from __future__ import annotations

import math
import numbers
import re
import warnings
from typing import Any, Callable, Dict, List, Mapping, NamedTuple, NoReturn, Optional, Sequence
from typing import Tuple, Union

from . import _doses, _format, _grid, _native, _values
from ._library import Library
from .errors import SubscriptError, TarnsimError, VariableTypeError, VariableValueError
from .symbols import Symbol, SymbolKind

#: Integration algorithms by name, with the codes ``ialg`` takes.
ALGORITHMS: Dict[str, int] = {
    "adams": 1,
    "gear": 2,
    "euler": 3,
    "rk2": 4,
    "rk4": 5,
    "rkf2": 8,
    "rkf5": 9,
    "rosenbrock": 12,
    "ab2": 13,
    "odepack": 14,
    "cvode": 15,
}
FIXED_STEP_ALGORITHMS = frozenset((3, 4, 5, 13))

Tolerance = Union[float, Mapping[str, float], None]
# The communication interval a run's grid needs, with the user's.
Interval = Tuple[Symbol, float, float]


class RunPlan(NamedTuple):
    """A run's arguments, checked: the same for every fresh model of the library."""

    labels: Tuple[str, ...]
    outputs: Any  # packed for the recorder
    settings: Dict[Symbol, Any]
    every: Optional[float]
    tolerances: Tuple[Tuple[str, int, float], ...]  # setter, state, value
    stats: Optional[Tuple[Symbol, bool]]  # the statistics switch and its value
    units: Dict[str, str]  # of the time and each output, by label
    doses: Tuple[_doses.DoseRecord, ...] = ()

    @classmethod
    def make(
        cls,
        library: Library,
        until: Optional[float] = None,
        outputs: Optional[Sequence[str]] = None,
        every: Optional[float] = None,
        algorithm: Union[str, int, None] = None,
        rtol: Tolerance = None,
        atol: Tolerance = None,
        stats: Optional[bool] = False,
        doses: Any = None,
    ) -> "RunPlan":
        if isinstance(outputs, str):
            raise VariableTypeError("outputs is a list of names, not one string")
        if library.time_symbol is None:
            raise TarnsimError("the model has no independent variable")
        labels, recorded = [], []
        units = {"time": library.time_symbol.unit}
        for text in library.default_outputs() if outputs is None else outputs:
            symbol, where = library.resolve(text, ())
            if symbol.is_array and not where:
                raise SubscriptError(
                    f"'{symbol.name}' is an array; give subscripts, e.g. {symbol.name}(1)"
                )
            _values.check_output(symbol, where)
            labels.append(symbol.label(where))
            units[symbol.label(where)] = symbol.unit
            recorded.append((symbol.number, where))
        settings: Dict[Symbol, Any] = {}
        if until is not None:
            if library.end_symbol is None:
                raise TarnsimError("the model has no end time 'tstop'; until cannot be set")
            settings[library.end_symbol] = real("until", until)
        if algorithm is not None:
            settings[library.symbol("ialg")] = algorithm_code(algorithm)
        if every is not None:
            every = real("every", every)
            if not (every > 0 and math.isfinite(every)):
                raise VariableValueError(f"every must be a positive number, got {every!r}")
        tolerances = _tolerances(library, rtol, "rtol")
        tolerances += _tolerances(library, atol, "atol")
        switch = library.symbol("wesitg") if stats is not None and library.has("wesitg") else None
        return cls(
            tuple(labels),
            _native.pack(recorded),
            settings,
            every,
            tuple(tolerances),
            None if switch is None else (switch, bool(stats)),
            units,
            tuple(_doses.dose_records(library, doses)),
        )

    def controls(
        self,
        library: Library,
        read: Callable[[Symbol], Any],
        pending: Optional[Mapping[str, Any]] = None,
    ) -> Dict[str, float]:
        """The values a run of this plan starts from of the variables that
        control it, by name: the plan's settings, else pending values, else
        the model's (read)."""
        planned = {symbol.name: value for symbol, value in self.settings.items()}
        pending = pending or {}
        return {
            s.name: float(
                planned[s.name]
                if s.name in planned
                else pending[s.name] if s.name in pending else read(s)
            )
            for s in library.controls
        }

    def interval(self, library: Library, values: Mapping[str, float]) -> Optional[Interval]:
        """Refuses control values (as ``controls`` gives them) a run cannot
        use; the communication interval the grid needs, where it is not the
        model's own."""
        check_controls(library, values)
        return None if self.every is None else grid_interval(library, self.every, values)


def check_controls(library: Library, values: Mapping[str, float]) -> None:
    """Refuses control values a run cannot use."""

    def setting(symbol: Optional[Symbol]) -> Optional[Tuple[str, float]]:
        return None if symbol is None else (symbol.name, values[symbol.name])

    def refuse(named: Tuple[str, float], rule: str) -> NoReturn:
        raise VariableValueError(f"{named[0]} = {_format.number(named[1])}: {rule}")

    cint = setting(library.cint_symbol)
    if cint and not (cint[1] > 0 and math.isfinite(cint[1])):
        refuse(cint, "the communication interval must be positive and finite")
    end = setting(library.end_symbol)
    if end and not math.isfinite(end[1]):
        refuse(end, "the end time must be a finite number")
    start = setting(library.first_of(SymbolKind.INITIAL_TIME))
    if end and start and not end[1] > start[1]:
        refuse(
            end,
            f"the end time must be after the start time {start[0]} = " + _format.number(start[1]),
        )
    algorithm = setting(library.first_of(SymbolKind.IALG))
    steps = setting(library.first_of(SymbolKind.NSTP))
    if algorithm and steps and algorithm[1] in FIXED_STEP_ALGORITHMS and steps[1] < 1:
        code = int(algorithm[1])
        name = next((n for n, c in ALGORITHMS.items() if c == code), str(code))
        refuse(
            steps, f"the fixed-step method {name} needs at least 1 step per communication interval"
        )


def grid_interval(
    library: Library, every: float, values: Mapping[str, float]
) -> Optional[Interval]:
    """The communication interval that meets the grid of every, with the
    model's own, when they differ."""

    def value(symbol: Optional[Symbol]) -> Optional[float]:
        return values.get(symbol.name) if symbol is not None else None

    cint = library.cint_symbol
    current = value(cint)
    if cint is None or current is None:
        return None
    start = value(library.first_of(SymbolKind.INITIAL_TIME)) or 0.0
    try:
        needed = _grid.run_interval(current, every, start, value(library.end_symbol))
    except ValueError as error:
        raise VariableValueError(str(error)) from None
    return None if needed == current else (cint, needed, current)


def check_assignment(
    library: Library, name: str, value: Any, allow_nonfinite: bool = False
) -> Tuple[Symbol, Tuple[int, ...]]:
    """The variable ``name`` stands for, once value is checked for it."""
    symbol, where = library.resolve(name, ())
    if symbol.is_array and not where:
        _values.check_whole(symbol, value, allow_nonfinite)
    else:
        _values.check_value(symbol, value, where, allow_nonfinite)
    return symbol, where


def algorithm_code(algorithm: Union[str, int]) -> int:
    """The ialg code of an algorithm given by name (letter case ignored) or
    code, one of ``ALGORITHMS``."""
    if isinstance(algorithm, str):
        code = ALGORITHMS.get(algorithm.lower())
        # A code as the command line writes it: plain decimal digits, no leading zero.
        if code is None and re.fullmatch("[1-9][0-9]*", algorithm):
            code = int(algorithm)
    elif isinstance(algorithm, int) and not isinstance(algorithm, bool):
        code = algorithm
    else:
        raise VariableTypeError(f"algorithm is a name or a code, got {algorithm!r}")
    # Codes without a method (6, 7, 10, 11) are refused like any unknown one.
    if code not in ALGORITHMS.values():
        names = ", ".join(f"{n} ({c})" for n, c in ALGORITHMS.items())
        raise VariableValueError(f"unknown algorithm {algorithm!r}; choose one of {names}")
    return code


def tolerance_names(
    rtol: Tolerance, atol: Tolerance, relative_error: Tolerance, absolute_error: Tolerance
) -> Tuple[Tolerance, Tolerance]:
    """rtol and atol, given by name or by the names they had before (with a
    DeprecationWarning); both names of one tolerance raise TypeError."""
    chosen = []
    for name, value, old_name, old_value in (
        ("rtol", rtol, "relative_error", relative_error),
        ("atol", atol, "absolute_error", absolute_error),
    ):
        if old_value is not None:
            if value is not None:
                raise TypeError(f"give {name} or {old_name}, not both")
            warnings.warn(
                f"{old_name} is deprecated; use {name}", DeprecationWarning, stacklevel=3
            )
            value = old_value
        chosen.append(value)
    return chosen[0], chosen[1]


def real(what: str, value: Any) -> float:
    """A number an argument gives, checked."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise VariableTypeError(f"{what} must be a number, got {type(value).__name__} {value!r}")
    number = float(value)
    if math.isnan(number):
        raise VariableValueError(f"{what} must be a number, got NaN")
    return number


def _tolerances(library: Library, tolerance: Tolerance, what: str) -> List[Tuple[str, int, float]]:
    if tolerance is None:
        return []
    setter = "TarnSetRelativeError" if what == "rtol" else "TarnSetAbsoluteError"
    if isinstance(tolerance, Mapping):
        pairs = [(library.symbol(name), value) for name, value in tolerance.items()]
    else:
        pairs = [(s, tolerance) for s in library.symbols if s.kind == SymbolKind.STATE]
    checked = []
    for symbol, value in pairs:
        if symbol.kind != SymbolKind.STATE:
            raise VariableValueError(f"'{symbol.name}' is not a state; {what} applies to states")
        number = real(what, value)
        if not (number > 0 and math.isfinite(number)):
            raise VariableValueError(f"{what} must be a positive number, got {value!r}")
        checked.append((setter, symbol.number, number))
    return checked
