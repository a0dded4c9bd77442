"""The package's native helper (libtarnsim_recorder.so, built from python/native;
its calls, mirrored here, are declared in python/native/recorder.h).

Its recorder is the tick callback of every instance: it keeps a run's output
points in buffers that become numpy arrays, so that no output point costs a
call into Python, and it restores a new instance's defaults in one call. It
links no model library; each Library hands it the host functions it loaded.
"""

from __future__ import annotations

import ctypes
import math
import os
from ctypes import POINTER, c_double, c_int, c_size_t, c_uint32, c_void_p
from pathlib import Path
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy

from . import _capi
from .errors import LibraryNotFoundError

HELPER_NAME = "libtarnsim_recorder.so"
HELPER_ENV = "TARNSIM_RECORDER"
HELPER_VERSION = 2

# How Ctrl-C is caught during a blocking run.
CATCH_NONE = 0
CATCH_STOP = 1  # stop the run at its next output point
CATCH_NOTE = 2  # only note it, for the package to take at the next output point

# Which output points reach the package's Python tick callback.
FORWARD_NONE = 0
FORWARD_FIRST = 1
FORWARD_ALL = 2

Outputs = Sequence[Tuple[int, Tuple[int, ...]]]

_PROTOTYPES: Dict[str, Tuple[Any, Tuple[Any, ...]]] = {
    "tarn_recorder_version": (ctypes.c_int32, ()),
    "tarn_recorder_create": (c_void_p, (c_void_p, c_void_p, c_void_p, c_void_p)),
    "tarn_recorder_prepare": (
        c_int,
        (
            c_void_p,
            c_uint32,
            POINTER(c_uint32),
            c_size_t,
            c_double,
            c_double,
            POINTER(c_double),
            POINTER(c_double),
            c_size_t,
            c_double,
        ),
    ),
    "tarn_recorder_begin": (None, (c_void_p, c_uint32, c_int, c_int, c_int)),
    "tarn_recorder_forward": (None, (c_void_p, c_int)),
    "tarn_recorder_end": (None, (c_void_p,)),
    "tarn_recorder_forget": (None, (c_void_p, c_uint32)),
    "tarn_recorder_copy": (None, (c_void_p, c_size_t, c_void_p, c_void_p)),
    "tarn_recorder_catch_interrupts": (c_int, (c_int,)),
    "tarn_recorder_take_interrupt": (c_int, ()),
    "tarn_defaults_create": (c_void_p, (c_void_p, c_void_p, c_void_p)),
    "tarn_defaults_add": (
        c_int,
        (
            c_void_p,
            c_uint32,
            c_uint32,
            POINTER(c_uint32),
            POINTER(_capi.SymbolValue),
            c_void_p,
            c_size_t,
        ),
    ),
    "tarn_defaults_tolerance": (c_int, (c_void_p, c_uint32, c_double, c_double)),
    "tarn_defaults_restore": (None, (c_void_p, c_uint32)),
}

_helper: Optional[ctypes.CDLL] = None


class RunState(ctypes.Structure):
    """What the package reads of a run, in place: the start of the helper's recorder."""

    _fields_ = [
        ("rows", ctypes.c_uint64),
        ("ticks", c_uint32),
        ("failed", ctypes.c_int32),
        ("interrupted", ctypes.c_int32),
        ("out_of_memory", ctypes.c_int32),
        ("ticked", c_double),  # NaN before the first output point
    ]


def candidate_paths() -> List[str]:
    """Where the helper is looked for, in order: the path in TARNSIM_RECORDER
    (a build's tests name theirs), next to the package (a wheel carries it
    there), the repository's release build, the system's loader."""
    here = Path(__file__).resolve().parent
    named = os.environ.get(HELPER_ENV)
    return ([named] if named else []) + [
        str(here / HELPER_NAME),
        str(here.parent.parent / "build" / "release" / "python" / HELPER_NAME),
        HELPER_NAME,
    ]


def helper() -> ctypes.CDLL:
    """The helper, loaded once; LibraryNotFoundError if it cannot be."""
    global _helper
    if _helper is not None:
        return _helper
    problems = []
    for path in candidate_paths():
        try:
            lib = ctypes.CDLL(path)
        except OSError as error:
            problems.append(f"{path}: {error}")
            continue
        try:
            _declare(lib)
        except AttributeError as error:
            problems.append(f"{path}: not the package's helper: {error}")
            continue
        version = lib.tarn_recorder_version()
        if version != HELPER_VERSION:
            problems.append(f"{path}: version {version}, the package needs {HELPER_VERSION}")
            continue
        _helper = lib
        return lib
    raise LibraryNotFoundError(
        f"cannot load the package's native helper {HELPER_NAME}; build it "
        "(./scripts/build.sh release) or install a wheel that carries it. Tried:\n  "
        + "\n  ".join(problems)
    )


def _declare(lib: ctypes.CDLL) -> None:
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = list(argtypes)


def address(function: Any) -> int:
    """The address of a C function (a ctypes function or callback)."""
    return ctypes.cast(function, c_void_p).value or 0


def _doubles(array: numpy.ndarray) -> Any:
    return array.ctypes.data_as(POINTER(c_double))


class Recorder:
    """The recorder of one model library's runs, one run at a time."""

    def __init__(self, c: ctypes.CDLL, forward_tick: Any, forward_state: Any) -> None:
        """forward_tick and forward_state: the Python callbacks that ticks
        and execution states are forwarded to when asked."""
        self._h = helper()
        self._r = self._h.tarn_recorder_create(
            address(c.TarnGetSymbolValueIndexed),
            address(c.TarnStop),
            address(forward_tick),
            address(forward_state),
        )
        if not self._r:
            raise MemoryError("no memory for the output recorder")
        #: The callbacks to register with every instance of the library.
        self.tick = _capi.TickCallback(address(self._h.tarn_recorder_tick))
        self.state = _capi.ExecutionStateCallback(address(self._h.tarn_recorder_state))
        #: The current run, as far as it has gone (read it between the recorder's calls).
        self.run = RunState.from_address(self._r)

    def prepare(
        self,
        time_var: int,
        outputs: "ctypes.Array[c_uint32]",
        every: Optional[float],
        scale: float,
        times: numpy.ndarray,
        values: numpy.ndarray,
        ticked: Optional[float],
    ) -> None:
        """What the next run records: outputs as packed by ``pack()``, rows on
        the grid of every (all output points for None), their times rounded
        with scale; and the rows (times, values by row) to go on from, where
        the latest output point was at ticked."""
        count = len(outputs) // 7
        kept: Tuple[Any, Any] = (None, None)
        if len(times):
            times = numpy.ascontiguousarray(times, dtype=numpy.float64)
            values = numpy.ascontiguousarray(values, dtype=numpy.float64)
            values = values.reshape(len(times), count)
            kept = (_doubles(times), _doubles(values))
        if not self._h.tarn_recorder_prepare(
            self._r,
            time_var,
            outputs,
            count,
            every or 0.0,
            scale,
            *kept,
            len(times),
            math.nan if ticked is None else ticked,
        ):
            raise MemoryError("no memory for the run's output points")

    def begin(self, index: int, record: bool, forwarding: int, forwarding_states: bool) -> None:
        """A run of the instance begins: its ticks are recorded (record) and
        forwarded to Python (FORWARD_*); its execution states are forwarded
        with forwarding_states, else only a failure is noted (``failed``)."""
        self._h.tarn_recorder_begin(self._r, index, record, forwarding, forwarding_states)

    def forward(self, forwarding: int) -> None:
        self._h.tarn_recorder_forward(self._r, forwarding)

    def end(self) -> None:
        self._h.tarn_recorder_end(self._r)

    def forget(self, index: int) -> None:
        self._h.tarn_recorder_forget(self._r, index)

    def rows(self, count: int, first: int = 0) -> Tuple[numpy.ndarray, numpy.ndarray]:
        """Copies of the rows from first on: their times, and their values
        (count outputs) as one row of values per output."""
        rows = max(0, self.run.rows - first)
        times, columns = numpy.empty(rows), numpy.empty((count, rows))
        if rows:
            self._h.tarn_recorder_copy(self._r, first, times.ctypes.data, columns.ctypes.data)
        return times, columns

    def catch_interrupts(self, catching: int) -> bool:
        """Ctrl-C is caught in C (CATCH_STOP, CATCH_NOTE) instead of reaching Python."""
        return bool(self._h.tarn_recorder_catch_interrupts(catching))

    def take_interrupt(self) -> bool:
        """Whether a Ctrl-C came that no output point acted on (it counts once)."""
        return bool(self._h.tarn_recorder_take_interrupt())


def pack(outputs: Outputs) -> "ctypes.Array[c_uint32]":
    """Outputs (variable number, subscripts) as the recorder takes them."""
    packed = (c_uint32 * (7 * len(outputs)))()
    for k, (var, subscripts) in enumerate(outputs):
        packed[7 * k] = var
        packed[7 * k + 1 : 7 * k + 1 + len(subscripts)] = list(subscripts)
    return packed


class Defaults:
    """Variables and tolerances of a library as they were when it came up."""

    def __init__(self, c: ctypes.CDLL) -> None:
        self._h = helper()
        self._d = self._h.tarn_defaults_create(
            address(c.TarnSetSymbolValue),
            address(c.TarnSetRelativeError),
            address(c.TarnSetAbsoluteError),
        )
        if not self._d:
            raise MemoryError("no memory for the model's defaults")

    def add(
        self,
        var: int,
        datatype: int,
        dimensions: Sequence[int],
        value: _capi.SymbolValue,
        data: Optional[bytes],
    ) -> None:
        """A variable's value; data is what a string or an array points at."""
        dims = _capi.Subscripts(*dimensions)
        size = len(data) if data is not None else 0
        if not self._h.tarn_defaults_add(
            self._d, var, datatype, dims, ctypes.byref(value), data, size
        ):
            raise MemoryError("no memory for the model's defaults")

    def tolerance(self, var: int, relative: float, absolute: float) -> None:
        if not self._h.tarn_defaults_tolerance(self._d, var, relative, absolute):
            raise MemoryError("no memory for the model's defaults")

    def restore(self, index: int) -> None:
        self._h.tarn_defaults_restore(self._d, index)
