"""The model's symbol table as Python sees it."""

from __future__ import annotations

import enum
import itertools
import re
from dataclasses import dataclass
from typing import Optional, Tuple

from .errors import SubscriptError


class Datatype(enum.IntEnum):
    """Storage type of a model variable."""

    SHORT = 0
    LONG = 1
    RAW8 = 2  # eight bytes without a typed accessor
    FLOAT = 3
    DOUBLE = 4
    BOOL = 5
    STRING = 6


class SymbolKind(enum.IntEnum):
    """What a variable is to the model (the library's symbol type)."""

    INDEPENDENT = 0
    INITIAL_TIME = 1
    STATE = 2
    DERIVATIVE = 3
    INITIAL_CONDITION = 4
    VARIABLE = 5
    CINT = 6
    IALG = 7
    NSTP = 8
    MAXT = 9
    MINT = 10
    ZZIERR = 11
    SYSTEM = 12
    OPTION = 13


class Group(str, enum.Enum):
    """What part a variable plays for the user of a model, as the model declares it."""

    UNSPECIFIED = "unspecified"
    PARAMETER = "parameter"  # set before a run, fixed during it
    INPUT = "input"  # exposure or other driving quantity
    DOSE = "dose"  # an amount or rate given to the body
    STATE = "state"  # integrated by the model
    OUTPUT = "output"  # computed for the user to read
    INTERNAL = "internal"  # the model's own bookkeeping; hidden by listings

    def __str__(self) -> str:
        return self.value


#: A unit that marks a pure number (a fraction, a count, a switch).
DIMENSIONLESS = "1"
#: A unit that marks a quantity whose unit the model does not settle.
NOT_STATED = "not stated"


@dataclass(frozen=True)
class Symbol:
    """One model variable: its number, name, datatype, kind and shape, and
    what the model says it means.

    ``dimensions`` holds the extents of an array, first subscript first, and is
    empty for a scalar. ``element_length`` is the byte length of one string
    element (including room for its terminator). ``derivative`` and
    ``initial_condition`` are the numbers of a state's derivative and initial
    condition, None for any other variable. ``unit`` and ``description`` are
    empty where the model declares none; ``unit`` is "1" for a pure number
    and "not stated" where the model does not settle it.
    """

    number: int
    name: str
    datatype: Datatype
    kind: SymbolKind
    dimensions: Tuple[int, ...]
    element_length: int
    attribute_flags: bytes
    derivative: Optional[int]
    initial_condition: Optional[int]
    unit: str = ""
    description: str = ""
    group: Group = Group.UNSPECIFIED

    @property
    def is_internal(self) -> bool:
        """Whether listings leave the variable out unless asked for all."""
        return self.group == Group.INTERNAL

    @property
    def is_array(self) -> bool:
        return bool(self.dimensions)

    @property
    def size(self) -> int:
        """Number of elements (1 for a scalar)."""
        count = 1
        for extent in self.dimensions:
            count *= extent
        return count

    def check_subscripts(self, subscripts: Tuple[int, ...]) -> None:
        """Raises SubscriptError unless the subscripts name one element (or the scalar)."""
        if len(subscripts) != len(self.dimensions):
            if not self.dimensions:
                raise SubscriptError(f"'{self.name}' is a scalar and takes no subscripts")
            raise SubscriptError(
                f"'{self.name}' has {len(self.dimensions)} dimension(s), " f"not {len(subscripts)}"
            )
        for position, (subscript, extent) in enumerate(zip(subscripts, self.dimensions), 1):
            if isinstance(subscript, bool) or not isinstance(subscript, int):
                raise SubscriptError(
                    f"subscript {position} of '{self.name}' must be an integer, "
                    f"got {subscript!r}"
                )
            if not 1 <= subscript <= extent:
                raise SubscriptError(
                    f"subscript {subscript} of '{self.name}' is outside 1..{extent} "
                    "(subscripts count from 1)"
                )

    def element_labels(self) -> Tuple[str, ...]:
        """The label of the scalar, or of each element, the first subscript fastest."""
        ranges = [range(1, extent + 1) for extent in reversed(self.dimensions)]
        return tuple(self.label(tuple(reversed(e))) for e in itertools.product(*ranges))

    def label(self, subscripts: Tuple[int, ...] = ()) -> str:
        """The name as the command line writes it: ``drp`` or ``drp(2)``."""
        if not subscripts:
            return self.name
        return f"{self.name}({','.join(str(s) for s in subscripts)})"


_TARGET = re.compile(r"^\s*([^()\[\]\s]+)\s*(?:([(\[])([^()\[\]]*)([)\]]))?\s*$")


def parse_target(text: str) -> Tuple[str, Tuple[int, ...]]:
    """Splits ``"name"``, ``"name(i,j)"`` or ``"name[i]"`` into name and subscripts."""
    match = _TARGET.match(text)
    if match is None or (
        match.group(2) and "([".index(match.group(2)) != ")]".index(match.group(4))
    ):
        raise SubscriptError(f"malformed variable reference '{text}'")
    name, inner = match.group(1), match.group(3)
    if match.group(2) is None:
        return name, ()
    subscripts = []
    for part in inner.split(","):
        part = part.strip()
        if re.fullmatch(r"[0-9]+", part) is None or int(part) == 0:
            raise SubscriptError(f"subscript '{part}' in '{text}' is not a positive integer")
        subscripts.append(int(part))
    if len(subscripts) > 6:
        raise SubscriptError(f"'{text}' has more than six subscripts")
    return name, tuple(subscripts)
