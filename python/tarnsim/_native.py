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
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple

import numpy

from . import _capi
from .errors import LibraryNotFoundError

HELPER_NAME = "libtarnsim_recorder.so"
HELPER_ENV = "TARNSIM_RECORDER"
HELPER_VERSION = 3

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
    "tarn_recorder_rewind": (None, (c_void_p,)),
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
    "tarn_task_create": (c_void_p, (c_void_p, c_void_p, c_void_p, c_uint32, c_size_t)),
    "tarn_task_free": (None, (c_void_p,)),
    "tarn_task_run": (
        c_int,
        (c_void_p, c_void_p, c_void_p, c_void_p, c_size_t, c_void_p, c_void_p),
    ),
    "tarn_task_width": (c_size_t, (c_void_p,)),
    "tarn_task_copy": (None, (c_void_p, c_void_p, c_void_p)),
    "tarn_task_reason": (ctypes.c_char_p, (c_void_p, c_size_t)),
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


# How a subject's run ended (task.h).
SUBJECT_COMPLETED = 0
SUBJECT_FAILED = 1
SUBJECT_OUT_OF_MEMORY = 2
SUBJECT_ENDED_EARLY = 3
SUBJECT_NON_FINITE = 4
SUBJECT_INTERRUPTED = 5
SUBJECT_NOT_RUN = 6
SUBJECT_OFF_GRID = 7
SUBJECT_DOSE_REFUSED = 8
SUBJECT_NO_INSTANCE = 9

#: A subject's metrics as the helper computes them, in its order.
TASK_METRICS = ("cmax", "tmax", "auc")

#: A dose record: variable number, element, time, amt, rate, ii, addl.
DoseRecord = Tuple[int, int, float, float, float, float, int]


class _Host(ctypes.Structure):
    _fields_ = [
        (name, c_void_p)
        for name in (
            "create",
            "destroy",
            "start_blocking",
            "set_value",
            "get_value",
            "set_relative",
            "set_absolute",
            "dose_add",
            "add_status",
            "add_tick",
            "add_state",
        )
    ]


class _Target(ctypes.Structure):
    _fields_ = [("var", c_uint32), ("datatype", c_uint32), ("subscripts", c_uint32 * 6)]


class _Dose(ctypes.Structure):
    _fields_ = [
        ("cmt", c_uint32),
        ("element", c_uint32),
        ("time", c_double),
        ("amt", c_double),
        ("rate", c_double),
        ("ii", c_double),
        ("addl", c_uint32),
    ]


class _TaskPlan(ctypes.Structure):
    _fields_ = [
        ("parameters", POINTER(_Target)),
        ("num_parameters", c_size_t),
        ("settings", POINTER(_Target)),
        ("setting_values", POINTER(c_double)),
        ("num_settings", c_size_t),
        ("tolerance_states", POINTER(c_uint32)),
        ("tolerance_absolute", POINTER(ctypes.c_int32)),
        ("tolerance_values", POINTER(c_double)),
        ("num_tolerances", c_size_t),
        ("doses", POINTER(_Dose)),
        ("num_doses", c_size_t),
        ("interval", _Target),
        ("end_var", c_uint32),
    ]


#: A subject's outcome as the helper fills it (TarnSubject).
SUBJECT_DTYPE = numpy.dtype(
    [
        ("status", numpy.int32),
        ("output", numpy.uint32),
        ("rows", numpy.uint64),
        ("time", numpy.float64),
        ("end", numpy.float64),
        ("last_row", numpy.float64),
        ("value", numpy.float64),
    ]
)

#: A variable's scalar or element: (variable number, datatype, subscripts).
Target = Tuple[int, int, Tuple[int, ...]]


def _targets(targets: Sequence[Target]) -> "ctypes.Array[_Target]":
    packed = (_Target * max(1, len(targets)))()
    for k, (var, datatype, subscripts) in enumerate(targets):
        packed[k].var, packed[k].datatype = var, datatype
        packed[k].subscripts[: len(subscripts)] = list(subscripts)
    return packed


def _array(kind: Any, values: Sequence[Any]) -> Any:
    return (kind * max(1, len(values)))(*values)


class TaskPlan:
    """What every subject's run of a task is made of, packed for the helper:
    the subject's variables, the settings after them, tolerances
    (state, absolute?, value), dose records, the communication interval and
    the end time (None where the model has none)."""

    def __init__(
        self,
        parameters: Sequence[Target],
        settings: Sequence[Tuple[Target, float]],
        tolerances: Sequence[Tuple[int, bool, float]],
        doses: Sequence[DoseRecord],
        interval: Optional[Target],
        end_var: Optional[int],
    ) -> None:
        # The arrays stay referenced here for as long as the plan points at them.
        self._kept = (
            _targets(parameters),
            _targets([target for target, _ in settings]),
            _array(c_double, [value for _, value in settings]),
            _array(c_uint32, [state for state, _, _ in tolerances]),
            _array(ctypes.c_int32, [int(absolute) for _, absolute, _ in tolerances]),
            _array(c_double, [value for _, _, value in tolerances]),
            _array(_Dose, [_Dose(*record) for record in doses]),
        )
        self.plan = _TaskPlan(
            self._kept[0],
            len(parameters),
            self._kept[1],
            self._kept[2],
            len(settings),
            self._kept[3],
            self._kept[4],
            self._kept[5],
            len(tolerances),
            self._kept[6],
            len(doses),
            _targets([interval] if interval else [])[0],
            end_var or 0,
        )
        self.parameters = len(parameters)


class TaskOutcome(NamedTuple):
    """The subjects of a task: how each run ended, its metrics (subjects,
    outputs, TASK_METRICS), the times of the completed courses (None when
    none completed), the courses (subjects, outputs, times; NaN where a
    subject did not complete) and what the library said of each failure."""

    subjects: numpy.ndarray  # SUBJECT_DTYPE
    metrics: numpy.ndarray
    times: Optional[numpy.ndarray]
    courses: numpy.ndarray
    reasons: List[str]


class Task:
    """Runs a task's subjects, each in a fresh instance, in one call."""

    def __init__(self, c: ctypes.CDLL, recorder: Recorder, defaults: Defaults, time_var: int,
                 outputs: int) -> None:
        self._h = helper()
        self._outputs = outputs
        dose_add = getattr(c, "TarnDoseAdd", None)
        self._host = _Host(
            *(
                address(function)
                for function in (
                    c.TarnCreate,
                    c.TarnDestroy,
                    c.TarnStartBlocking,
                    c.TarnSetSymbolValueIndexed,
                    c.TarnGetSymbolValueIndexed,
                    c.TarnSetRelativeError,
                    c.TarnSetAbsoluteError,
                )
            ),
            address(dose_add) if dose_add is not None else None,
            address(c.TarnAddStatusCallback),
            address(c.TarnAddTickCallbackFunction),
            address(c.TarnAddExecutionStateChangeCallbackFunction),
        )
        self._t = self._h.tarn_task_create(
            ctypes.byref(self._host), recorder._r, defaults._d, time_var, outputs
        )
        if not self._t:
            raise MemoryError("no memory for the population's runs")

    def close(self) -> None:
        if self._t:
            self._h.tarn_task_free(self._t)
            self._t = None

    def run(self, plan: TaskPlan, values: numpy.ndarray, intervals: Optional[numpy.ndarray]) -> TaskOutcome:
        """values: one row per subject, one value per parameter; intervals:
        per subject the communication interval its run needs and the one to
        put back (NaN for no change), or None."""
        count = len(values)
        values = numpy.ascontiguousarray(values, dtype=numpy.float64).reshape(count, plan.parameters)
        if intervals is not None:
            intervals = numpy.ascontiguousarray(intervals, dtype=numpy.float64)
        subjects = numpy.zeros(count, dtype=SUBJECT_DTYPE)
        metrics = numpy.empty((count, self._outputs, len(TASK_METRICS)))
        if not self._h.tarn_task_run(
            self._t,
            ctypes.byref(plan.plan),
            values.ctypes.data,
            None if intervals is None else intervals.ctypes.data,
            count,
            subjects.ctypes.data,
            metrics.ctypes.data,
        ):
            raise MemoryError("no memory for the population's runs")
        width = self._h.tarn_task_width(self._t)
        times = numpy.empty(width) if width else None
        courses = numpy.empty((count, self._outputs, width))
        if times is not None:
            self._h.tarn_task_copy(self._t, times.ctypes.data, courses.ctypes.data)
        else:
            courses.fill(numpy.nan)
        failed = numpy.flatnonzero(subjects["status"] != SUBJECT_COMPLETED)
        reasons = [""] * count
        for k in failed.tolist():
            reasons[k] = (self._h.tarn_task_reason(self._t, k) or b"").decode("utf-8", "replace")
        return TaskOutcome(subjects, metrics, times, courses, reasons)
