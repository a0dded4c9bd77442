"""ctypes declarations of the library's C host interface."""

from __future__ import annotations

import ctypes
from ctypes import (
    CFUNCTYPE,
    POINTER,
    Structure,
    Union,
    c_bool,
    c_char_p,
    c_double,
    c_float,
    c_int32,
    c_uint8,
    c_uint32,
    c_uint64,
    c_void_p,
)
from typing import Any, Dict, Tuple

INTERFACE_VERSION = 65536

# Execution states and tick types the package reacts to.
EXEC_STARTED = 1
EXEC_FINISHED = 5
EXEC_DEBUG_FINISHED = 7
EXEC_ERROR = 10
TICK_OUTPUT = 0

Subscripts = c_uint32 * 6


class SymbolValue(Union):
    _fields_ = [
        ("bytes", c_uint8 * 8),
        ("shortValue", ctypes.c_int16),
        ("longValue", c_int32),
        ("floatValue", c_float),
        ("doubleValue", c_double),
        ("boolValue", c_bool),
        ("stringValue", c_char_p),
        ("address", c_void_p),
        ("raw", c_uint64),
    ]


class SymbolInfo(Structure):
    _fields_ = [
        ("symbolType", c_uint32),
        ("datatype", c_uint32),
        ("name", c_char_p),
        ("numDimensions", c_uint32),
        ("dimensions", POINTER(c_uint32)),
        ("attributeFlags", c_uint8 * 11),
        ("derivativeVar", c_uint32),
        ("initialConditionVar", c_uint32),
        ("elementLength", c_uint32),
    ]


class Dose(Structure):
    _fields_ = [
        ("cmt", c_uint32),
        ("element", c_uint32),
        ("time", c_double),
        ("amt", c_double),
        ("rate", c_double),
        ("ii", c_double),
        ("addl", c_uint32),
    ]


StatusCallback = CFUNCTYPE(None, c_uint32, c_uint32, c_char_p)
TickCallback = CFUNCTYPE(None, c_uint32, c_uint32, c_int32)
DiscreteEventCallback = CFUNCTYPE(None, c_uint32, c_uint32, c_uint32)
SymbolWatchCallback = CFUNCTYPE(None, c_uint32, c_uint32, c_uint32)
ExecutionStateCallback = CFUNCTYPE(None, c_uint32, c_uint32, c_int32, c_int32)

_u32 = c_uint32

# name: (result type, argument types)
_PROTOTYPES: Dict[str, Tuple[Any, Tuple[Any, ...]]] = {
    "TarnGetVersion": (c_int32, ()),
    "TarnInitialize": (None, ()),
    "TarnCreate": (_u32, ()),
    "TarnDestroy": (None, (_u32,)),
    "TarnStart": (None, (_u32,)),
    "TarnStartBlocking": (None, (_u32,)),
    "TarnStop": (None, (_u32,)),
    "TarnReinitialize": (None, (_u32,)),
    "TarnPreStep": (None, (_u32,)),
    "TarnStep": (None, (_u32,)),
    "TarnRunToTime": (None, (_u32, c_double)),
    "TarnGetNumberSymbols": (_u32, ()),
    "TarnGetSymbolIndex": (_u32, (c_char_p,)),
    "TarnGetSymbolInfo": (c_bool, (_u32, POINTER(SymbolInfo))),
    "TarnSetRelativeError": (None, (_u32, _u32, c_double)),
    "TarnSetAbsoluteError": (None, (_u32, _u32, c_double)),
    "TarnGetRelativeError": (c_double, (_u32, _u32)),
    "TarnGetAbsoluteError": (c_double, (_u32, _u32)),
    "TarnGetSymbolValue": (
        c_bool,
        (_u32, _u32, POINTER(c_uint32), POINTER(SymbolValue), POINTER(Subscripts)),
    ),
    "TarnSetSymbolValue": (None, (_u32, _u32, _u32, SymbolValue, POINTER(Subscripts))),
    "TarnGetSymbolValueIndexed": (
        None,
        (_u32, _u32, POINTER(c_uint32), POINTER(SymbolValue), POINTER(Subscripts)),
    ),
    "TarnSetSymbolValueIndexed": (
        None,
        (_u32, _u32, _u32, POINTER(SymbolValue), POINTER(Subscripts)),
    ),
    "TarnAddStatusCallback": (None, (_u32, _u32, StatusCallback)),
    "TarnAddTickCallbackFunction": (None, (_u32, _u32, TickCallback)),
    "TarnAddExecutionStateChangeCallbackFunction": (None, (_u32, _u32, ExecutionStateCallback)),
    "TarnAddDiscreteEventCallbackFunction": (None, (_u32, _u32, _u32, DiscreteEventCallback)),
    "TarnRemoveDiscreteEventCallbackFunction": (None, (_u32, _u32, _u32, DiscreteEventCallback)),
    "TarnAddSymbolWatchCallback": (None, (_u32, _u32, _u32, SymbolWatchCallback)),
    "TarnRemoveSymbolWatchCallback": (None, (_u32, _u32, _u32, SymbolWatchCallback)),
    "TarnDoseAdd": (c_bool, (_u32, POINTER(Dose))),
    "TarnDoseClear": (None, (_u32,)),
    "TarnDoseGetNumberGiven": (_u32, (_u32,)),
    "TarnDoseGetGiven": (c_bool, (_u32, _u32, POINTER(Dose))),
}

# The typed families: (family, value type returned by get, value type taken by set).
_FAMILIES = (
    ("Short", c_int32, c_int32),
    ("Long", c_int32, c_int32),
    ("Float", c_float, c_float),
    ("Double", c_double, c_double),
    ("Bool", c_bool, c_int32),
    ("String", c_char_p, c_char_p),
)

for _family, _get, _set in _FAMILIES:
    _PROTOTYPES[f"TarnGet{_family}"] = (_get, (_u32, _u32))
    _PROTOTYPES[f"TarnGet{_family}Indexed"] = (_get, (_u32, _u32, POINTER(Subscripts)))
    _PROTOTYPES[f"TarnSet{_family}"] = (None, (_u32, _u32, _set))
    _PROTOTYPES[f"TarnSet{_family}Indexed"] = (None, (_u32, _u32, _set, POINTER(Subscripts)))


# What a model says its variables mean; a library built before models could
# say it lacks these, and its variables read as undescribed.
_METADATA: Dict[str, Tuple[Any, Tuple[Any, ...]]] = {
    "TarnGetSymbolUnit": (c_char_p, (_u32,)),
    "TarnGetSymbolDescription": (c_char_p, (_u32,)),
    "TarnGetSymbolGroup": (_u32, (_u32,)),
    "TarnGetGroupName": (c_char_p, (_u32,)),
}


def declare(lib: ctypes.CDLL) -> bool:
    """Gives every function the package calls its C signature; whether the
    library also reads out its variables' units, descriptions and groups.

    Raises AttributeError when the library lacks one of the required functions.
    """
    for name, (restype, argtypes) in _PROTOTYPES.items():
        _declare(getattr(lib, name), restype, argtypes)
    if not all(hasattr(lib, name) for name in _METADATA):
        return False
    for name, (restype, argtypes) in _METADATA.items():
        _declare(getattr(lib, name), restype, argtypes)
    return True


def _declare(function: Any, restype: Any, argtypes: Tuple[Any, ...]) -> None:
    function.restype = restype
    function.argtypes = list(argtypes)
