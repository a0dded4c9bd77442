"""Reading and writing model variables with Python types.

The C interface converts nothing and answers a mismatch with a neutral value,
so every value is checked here against the variable's own datatype first.
"""

from __future__ import annotations

import ctypes
import math
import numbers
import struct
from typing import Any, Callable, Dict, List, Sequence, Tuple, Union

from . import _capi
from .errors import VariableTypeError, VariableValueError
from .symbols import Datatype, Symbol

Scalar = Union[int, float, bool, str, bytes]
Value = Union[Scalar, List[Any]]

_FAMILY = {
    Datatype.SHORT: "Short",
    Datatype.LONG: "Long",
    Datatype.FLOAT: "Float",
    Datatype.DOUBLE: "Double",
    Datatype.BOOL: "Bool",
    Datatype.STRING: "String",
}
_ELEMENT_FORMAT = {
    Datatype.SHORT: "h",
    Datatype.LONG: "i",
    Datatype.FLOAT: "f",
    Datatype.DOUBLE: "d",
    Datatype.BOOL: "?",
    Datatype.RAW8: "8s",
}
_GETTERS = {datatype: f"TarnGet{family}Indexed" for datatype, family in _FAMILY.items()}
_SETTERS = {datatype: f"TarnSet{family}Indexed" for datatype, family in _FAMILY.items()}
_FLOAT_MAX = 3.4028234663852886e38
_ENCODING = "utf-8"
# The library only reads subscripts, so every scalar access can share these.
_SCALAR = _capi.Subscripts()
# Values that need no conversion from numpy before they are checked.
_PLAIN = (float, int, bool, str)
# A check of a value for an element (by its variable and subscripts): the value for the C call.
Check = Callable[[Symbol, Tuple[int, ...], Any], Any]


# What a compiled model holds in the variables it computes until it has.
_NOT_COMPUTED = {
    Datatype.LONG: 55555555.0,
    Datatype.FLOAT: 5.555499980190018e33,  # 5.5555e33 as a float
    Datatype.DOUBLE: 5.5555e33,
}


def not_computed(symbol: Symbol, value: Any) -> bool:
    """Whether a value read from the variable is the mark of one the model has not computed."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    return _NOT_COMPUTED.get(symbol.datatype) == float(value)


def subscripts_of(subscripts: Tuple[int, ...]) -> "ctypes.Array[ctypes.c_uint32]":
    return _capi.Subscripts(*subscripts) if subscripts else _SCALAR


def element_size(symbol: Symbol) -> int:
    if symbol.datatype == Datatype.STRING:
        return symbol.element_length
    return struct.calcsize(_ELEMENT_FORMAT[symbol.datatype])


def read_element(c: ctypes.CDLL, index: int, symbol: Symbol, subscripts: Tuple[int, ...]) -> Scalar:
    """The scalar, or one element of an array; subscripts already checked."""
    where = subscripts_of(subscripts)
    if symbol.datatype == Datatype.RAW8:
        datatype = ctypes.c_uint32()
        value = _capi.SymbolValue()
        c.TarnGetSymbolValueIndexed(index, symbol.number, ctypes.byref(datatype), value, where)
        return bytes(value.bytes)
    result = getattr(c, _GETTERS[symbol.datatype])(index, symbol.number, where)
    if symbol.datatype == Datatype.STRING:
        return (result or b"").decode(_ENCODING, errors="replace")
    return result


def check_output(symbol: Symbol, subscripts: Tuple[int, ...]) -> None:
    """Refuses an element that cannot be recorded as a number."""
    if symbol.datatype not in (
        Datatype.SHORT,
        Datatype.LONG,
        Datatype.FLOAT,
        Datatype.DOUBLE,
        Datatype.BOOL,
    ):
        raise VariableTypeError(
            f"'{symbol.label(subscripts)}' is of datatype {symbol.datatype.name.lower()} "
            "and cannot be an output"
        )


def read_whole(c: ctypes.CDLL, index: int, symbol: Symbol) -> Value:
    """A scalar as its Python value, an array as nested lists indexed [i][j]..."""
    if not symbol.is_array:
        return read_element(c, index, symbol, ())
    flat = _unpack(symbol, storage_bytes(c, index, symbol))
    return _nest(flat, symbol.dimensions, 0, 1)


def storage_bytes(c: ctypes.CDLL, index: int, symbol: Symbol) -> bytes:
    """A copy of an array's storage, as the library hands out its address."""
    datatype = ctypes.c_uint32()
    value = _capi.SymbolValue()
    dims = _capi.Subscripts()
    c.TarnGetSymbolValue(index, symbol.number, ctypes.byref(datatype), value, dims)
    if not value.address:
        return bytes(symbol.size * element_size(symbol))
    return ctypes.string_at(value.address, symbol.size * element_size(symbol))


def _unpack(symbol: Symbol, data: bytes) -> List[Scalar]:
    if symbol.datatype == Datatype.STRING:
        length = symbol.element_length
        chunks = [data[k : k + length] for k in range(0, len(data), length)]
        return [chunk.split(b"\0", 1)[0].decode(_ENCODING, errors="replace") for chunk in chunks]
    return list(struct.unpack("=" + _ELEMENT_FORMAT[symbol.datatype] * symbol.size, data))


def _nest(flat: Sequence[Scalar], dims: Tuple[int, ...], offset: int, stride: int) -> List[Any]:
    # The first subscript varies fastest in storage.
    if len(dims) == 1:
        return [flat[offset + k * stride] for k in range(dims[0])]
    return [_nest(flat, dims[1:], offset + k * stride, stride * dims[0]) for k in range(dims[0])]


def write_element(
    c: ctypes.CDLL,
    index: int,
    symbol: Symbol,
    value: Any,
    subscripts: Tuple[int, ...],
    allow_nonfinite: bool = False,
) -> None:
    """Checks a value for the scalar or one element and stores it."""
    checked = check_value(symbol, value, subscripts, allow_nonfinite)
    where = subscripts_of(subscripts)
    if symbol.datatype == Datatype.RAW8:
        buffer = _capi.SymbolValue()
        ctypes.memmove(buffer.bytes, checked, 8)
        c.TarnSetSymbolValueIndexed(index, symbol.number, symbol.datatype, buffer, where)
        return
    getattr(c, _SETTERS[symbol.datatype])(index, symbol.number, checked, where)


def write_whole(
    c: ctypes.CDLL, index: int, symbol: Symbol, value: Any, allow_nonfinite: bool = False
) -> None:
    """Stores a scalar, or a whole array given as nested sequences of its shape.

    Every element is checked before the first one is stored, so a bad array
    leaves the variable as it was.
    """
    if not symbol.is_array:
        write_element(c, index, symbol, value, (), allow_nonfinite)
        return
    elements = check_whole(symbol, value, allow_nonfinite)
    for subscripts, element in elements:
        write_element(c, index, symbol, element, subscripts, allow_nonfinite)


def check_whole(
    symbol: Symbol, value: Any, allow_nonfinite: bool = False
) -> List[Tuple[Tuple[int, ...], Any]]:
    """The elements of a whole array with their subscripts, each checked."""
    elements = _flatten(symbol, value)
    for subscripts, element in elements:
        check_value(symbol, element, subscripts, allow_nonfinite)
    return elements


def _flatten(symbol: Symbol, value: Any) -> List[Tuple[Tuple[int, ...], Any]]:
    if hasattr(value, "tolist"):  # numpy arrays
        value = value.tolist()
    elements: List[Tuple[Tuple[int, ...], Any]] = []

    def walk(item: Any, prefix: Tuple[int, ...]) -> None:
        depth = len(prefix)
        if depth == len(symbol.dimensions):
            elements.append((prefix, item))
            return
        extent = symbol.dimensions[depth]
        if isinstance(item, (str, bytes)) or not isinstance(item, Sequence) or len(item) != extent:
            shape = "x".join(str(d) for d in symbol.dimensions)
            raise VariableValueError(
                f"'{symbol.name}' is a {shape} array; give nested sequences of that shape "
                f"(or subscripts for one element), got {_describe(item)} at depth {depth + 1}"
            )
        for k, sub in enumerate(item, 1):
            walk(sub, prefix + (k,))

    walk(value, ())
    return elements


def _describe(item: Any) -> str:
    if isinstance(item, Sequence) and not isinstance(item, (str, bytes)):
        return f"a sequence of {len(item)}"
    return f"{type(item).__name__} {item!r}"


def check_value(
    symbol: Symbol, value: Any, subscripts: Tuple[int, ...] = (), allow_nonfinite: bool = False
) -> Any:
    """The value converted for the C call, or a clear error.

    NaN and infinities reach a real variable only when allow_nonfinite is set:
    a model fed them runs on without complaint and returns nothing but NaN.
    """
    if type(value) not in _PLAIN and hasattr(value, "dtype") and hasattr(value, "item"):
        if getattr(value, "ndim", 0) == 0:
            value = value.item()  # numpy scalars
    if isinstance(value, (list, tuple)) and not symbol.is_array:
        raise VariableTypeError(f"'{symbol.label(subscripts)}' is a scalar; got a sequence")
    checked = _CHECKS[symbol.datatype](symbol, subscripts, value)
    if isinstance(checked, float) and not math.isfinite(checked) and not allow_nonfinite:
        raise VariableValueError(
            f"{symbol.label(subscripts)} = {checked}: real variables take finite numbers "
            "(allow_nonfinite=True permits nan and inf)"
        )
    return checked


def _wrong_type(what: str, expected: str, value: Any) -> VariableTypeError:
    return VariableTypeError(f"'{what}' takes {expected}, got {type(value).__name__} {value!r}")


def _check_integer(low: int, high: int, expected: str) -> Check:
    def check(symbol: Symbol, subscripts: Tuple[int, ...], value: Any) -> int:
        if type(value) is not int and (
            isinstance(value, bool) or not isinstance(value, numbers.Integral)
        ):
            raise _wrong_type(symbol.label(subscripts), expected, value)
        if not low <= int(value) <= high:
            raise VariableValueError(
                f"{value} is outside the range {low}..{high} of '{symbol.label(subscripts)}'"
            )
        return int(value)

    return check


def _check_real(limit: float, expected: str) -> Check:
    def check(symbol: Symbol, subscripts: Tuple[int, ...], value: Any) -> float:
        if type(value) is not float and (
            isinstance(value, bool) or not isinstance(value, numbers.Real)
        ):
            raise _wrong_type(symbol.label(subscripts), expected, value)
        try:
            number = float(value)
        except OverflowError:
            raise VariableValueError(
                f"{value} is too large for '{symbol.label(subscripts)}'"
            ) from None
        if math.isfinite(number) and abs(number) > limit:
            raise VariableValueError(
                f"{value} is too large for '{symbol.label(subscripts)}' ({expected})"
            )
        return number

    return check


def _check_bool(symbol: Symbol, subscripts: Tuple[int, ...], value: Any) -> int:
    if not isinstance(value, bool):
        raise _wrong_type(symbol.label(subscripts), "True or False", value)
    return 1 if value else 0


def _check_string(symbol: Symbol, subscripts: Tuple[int, ...], value: Any) -> bytes:
    what = symbol.label(subscripts)
    if not isinstance(value, str):
        raise _wrong_type(what, "a str", value)
    data = value.encode(_ENCODING)
    if b"\0" in data:
        raise VariableValueError(f"'{what}' cannot hold a NUL character")
    room = symbol.element_length - 1
    if symbol.element_length > 0 and len(data) > room:
        # The library would cut the text short without a word.
        raise VariableValueError(f"'{what}' holds at most {room} bytes; {value!r} has {len(data)}")
    return data


def _check_raw(symbol: Symbol, subscripts: Tuple[int, ...], value: Any) -> bytes:
    if not isinstance(value, (bytes, bytearray)) or len(value) != 8:
        raise _wrong_type(symbol.label(subscripts), "8 bytes", value)
    return bytes(value)


_CHECKS: Dict[Datatype, Check] = {
    Datatype.SHORT: _check_integer(-(2**15), 2**15 - 1, "a short integer"),
    Datatype.LONG: _check_integer(-(2**31), 2**31 - 1, "an integer"),
    Datatype.FLOAT: _check_real(_FLOAT_MAX, "a single-precision number"),
    Datatype.DOUBLE: _check_real(math.inf, "a number"),
    Datatype.BOOL: _check_bool,
    Datatype.STRING: _check_string,
    Datatype.RAW8: _check_raw,
}
