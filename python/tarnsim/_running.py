"""The run of a Model: its rows, its callbacks, Ctrl-C, and how it ended."""

from __future__ import annotations

import copy
import logging
import math
import signal
import sys
import threading
import warnings
import weakref
from concurrent.futures import Future
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

import numpy

from . import _capi, _doses, _format, _native, _values
from ._grid import on_grid, snap_scale
from ._library import Library, in_callback
from .errors import OverwrittenSettingWarning, RunError, RunInterrupted, TarnsimError
from .results import RunResult
from .symbols import Symbol

logger = logging.getLogger("tarnsim")

# Relative slack of "the run reached its end time".
END_TOLERANCE = 1e-12


class Collector:
    """The rows of one run: the output points on the grid of ``every`` (all of
    them without one), and always the run's first point and the point where
    it ended.

    The library's native recorder takes the rows while the run goes; they
    become the result's arrays at its end. ``on_row`` receives each row as it
    is taken, at the cost of a call into Python per output point.
    """

    def __init__(
        self,
        labels: Sequence[str],
        time_var: int,
        outputs: Any,
        every: Optional[float],
        on_row: Optional[Callable[[float, List[float]], None]] = None,
        interval: Optional[Tuple[Symbol, float, float]] = None,
        units: Optional[Dict[str, str]] = None,
    ) -> None:
        self.labels = list(labels)
        self.units = units
        self.every = every
        # The communication interval the grid needs, with the user's, if they differ.
        self.interval = interval
        self.messages: List[str] = []
        self.result = RunResult.empty(self.labels, units)
        self.on_row = on_row
        self._time_var = time_var
        self._outputs = outputs  # as _native.pack() gives them
        self._scale = snap_scale(every) if every is not None else 0.0
        # The rows this run goes on from (values by output), and the time of
        # their latest output point.
        self._times = numpy.empty(0)
        self._columns = numpy.empty((len(self.labels), 0))
        self._ticked: Optional[float] = None
        self._streamed = 0

    def start(self, recorder: _native.Recorder) -> None:
        recorder.prepare(
            self._time_var,
            self._outputs,
            self.every,
            self._scale,
            self._times,
            self._columns.T,
            self._ticked,
        )
        self._streamed = len(self._times)

    def stream(self, recorder: _native.Recorder) -> None:
        """Hands the rows taken since the last call to on_row."""
        if self.on_row is None or recorder.run.rows <= self._streamed:
            return
        times, columns = recorder.rows(len(self.labels), self._streamed)
        self._streamed += len(times)
        for t, row in zip(times.tolist(), columns.T.tolist()):
            self.on_row(t, row)

    def finish(self, recorder: _native.Recorder) -> RunResult:
        """The result, once the recorder has ended the run."""
        self.stream(recorder)
        times, columns = recorder.rows(len(self.labels))
        # Kept apart from the result's arrays, which are the caller's to change.
        self._times, self._columns = times.copy(), columns.copy()
        ticked = recorder.run.ticked
        self._ticked = None if math.isnan(ticked) else ticked
        self.result = RunResult(
            {"time": times, **dict(zip(self.labels, columns))},
            self.messages,
            self.result.status,
            self.units,
        )
        return self.result

    def continued(self) -> "Collector":
        """A collector for the continuation of this run: its rows so far,
        without a last row that only marked where the run stopped."""
        following = copy.copy(self)
        rows = len(self._times)
        if rows > 1 and self.every is not None and not on_grid(float(self._times[-1]), self.every):
            rows -= 1
        following._times = self._times[:rows]
        following._columns = self._columns[:, :rows]
        following.messages = list(self.messages)
        following.result = RunResult.empty(self.labels, self.units)
        return following


class Setting(NamedTuple):
    """A value the user stored, to be compared with what the model holds once
    its initial section has run."""

    symbol: Symbol
    subscripts: Tuple[int, ...]
    value: Any


def describe(value: Any) -> str:
    """A value in a message, as the command-line host shows it."""
    if isinstance(value, str):
        return f'"{value}"'
    if isinstance(value, bytes):
        return value.hex()
    return _format.value(float(value))


def _same(a: Any, b: Any) -> bool:
    return a == b or (isinstance(a, float) and isinstance(b, float) and a != a and b != b)


class RunControl:
    """The instance's lifetime and its background run, apart from the Model.

    The Model's finalizer holds only this, so that a Model whose callbacks
    refer back to it can still be collected; closing ends a background run
    before anything the run calls back into goes away.
    """

    def __init__(self, library: Library, index: int) -> None:
        self.library = library
        self.index = index
        self.closed = False
        self.blocking_run = False
        self._future: Optional["Future[RunResult]"] = None
        self._guard = threading.Lock()

    @property
    def background(self) -> bool:
        return self._future is not None

    def begin_background(self, future: "Future[RunResult]") -> None:
        self._future = future

    def finish_background(self, result: RunResult, error: Optional[BaseException]) -> None:
        """Completes the background run's future, once."""
        with self._guard:
            future, self._future = self._future, None
        if future is None:
            return
        self.library.release_run()
        if error is not None:
            future.set_exception(error)
        else:
            future.set_result(result)

    def close(self) -> None:
        if self.closed:
            return
        if self.blocking_run:
            raise TarnsimError("the model cannot be closed during its run; stop() it first")
        if in_callback():
            raise TarnsimError("a model cannot be closed from inside its callbacks")
        self._destroy()

    def close_collected(self) -> None:
        """The Model's finalizer: never raises, never blocks a callback."""
        if self.closed:
            return
        if in_callback():
            # The library cannot end a run from inside one of its callbacks.
            threading.Thread(target=self._destroy, name="tarnsim-close").start()
            return
        self._destroy()

    def _destroy(self) -> None:
        self.closed = True
        self.library.destroy_instance(self.index)
        self.finish_background(
            RunResult(), RunError("the run was ended because its model was closed")
        )


class Watch:
    """A watched variable, its user's function and the value it is compared
    with: the one it had when the watch was registered, or, where the model
    had not computed it yet, the first one it computes (None until then)."""

    def __init__(
        self, symbol: Symbol, function: Callable[[str], None], reference: Optional[object]
    ) -> None:
        self.symbol, self.function, self.reference = symbol, function, reference


class Callbacks:
    """The user's functions, owned by the Model, by user value."""

    def __init__(self) -> None:
        self.discrete: Dict[int, Tuple[int, Callable[[int], None]]] = {}
        self.watches: Dict[int, Watch] = {}


class Instance:
    """Receives the instance's callbacks, keeps what the run produces and
    judges how it ended."""

    def __init__(
        self, library: Library, index: int, control: RunControl, callbacks: Callbacks
    ) -> None:
        self.library = library
        self.c = library.c
        self.index = index
        self.control = control
        # Weak: the thread delivering a callback holds this object, and the
        # user's functions, which may refer to the Model, must not pin it.
        self.callbacks = weakref.ref(callbacks)
        self.recorder = library.recorder
        self.messages: List[str] = []
        self.collector: Optional[Collector] = None
        self.replaced: List[str] = []
        self._settings: List[Setting] = []
        self._exec_error = False
        # The run's messages, each with the number of output points before it.
        self._run_messages: List[Tuple[int, str]] = []
        self.interrupted = False
        self.stop_requested = False
        # The program's own SIGINT handler during a blocking run, and what it raised.
        self.program_handler: Any = None
        self.raised: Optional[BaseException] = None

    def begin(
        self,
        collector: Optional[Collector],
        settings: Sequence[Setting] = (),
        background: bool = False,
    ) -> None:
        """A run starts; settings are checked at its first output point. The
        execution states of a background run come here (on_state)."""
        self.collector = collector
        self.replaced = []
        self._settings = list(settings)
        self._exec_error = False
        self._run_messages = []
        self.interrupted = False
        self.stop_requested = False
        self.raised = None
        if collector is not None:
            collector.start(self.recorder)
        if collector is not None and collector.on_row is not None:
            forwarding = _native.FORWARD_ALL
        else:
            forwarding = _native.FORWARD_FIRST if self._settings else _native.FORWARD_NONE
        self.recorder.begin(self.index, collector is not None, forwarding, background)

    def end(self) -> RunResult:
        self.recorder.end()
        collector, self.collector = self.collector, None
        if collector is None:
            return RunResult()
        result = collector.finish(self.recorder)
        result.given = _doses.given(self.library, self.index)
        return result

    def apply_interval(self, collector: Optional[Collector], run: bool) -> None:
        """Puts the communication interval the run's grid needs in place
        (run), or the user's back once the run is over."""
        if collector is not None and collector.interval is not None:
            symbol, needed, users = collector.interval
            _values.write_element(self.c, self.index, symbol, needed if run else users, ())

    # ---- how the run ended --------------------------------------------------

    def outcome(
        self, result: RunResult, target: Optional[float] = None, check_end: bool = True
    ) -> Optional[BaseException]:
        """Sets the result's status; the exception to raise for it, if any.

        ``target`` is the time the run was to reach; by default the model's
        end time, when it has one. Without check_end (a run of the initial
        section, or of one interval) only errors and interrupts count.
        """
        t = self.time()
        since_output, last_interval = self._messages_by_output_point()
        if self.recorder.run.out_of_memory:
            result.status = "failed"
            reason = "no memory left for the run's output points"
            return RunError(
                f"the run was stopped at t = {_format.number(t)}: {reason}", result, reason
            )
        if self._exec_error or self.recorder.run.failed:
            result.status = "failed"
            reason = _format.verdict(since_output or last_interval)
            return RunError(
                _format.failure(f"the run failed at t = {_format.number(t)}", reason),
                result,
                reason,
            )
        if self.interrupted:
            result.status = "interrupted"
            return RunInterrupted(result)
        if self.stop_requested:
            result.status = "stopped"
            return None
        if not check_end:
            return None
        if target is None:
            target = self.end_time()
        if target is not None and t < target - END_TOLERANCE * max(abs(target), self.cint()):
            result.status = "failed"
            reason = _format.verdict(last_interval)
            fate = (
                f"the run stopped at t = {_format.number(t)}, before its end time "
                f"{_format.number(target)}"
            )
            return RunError(_format.failure(fate, reason), result, reason)
        for label in result.outputs:
            column = result[label]
            if len(column) and not math.isfinite(column[-1]):
                result.status = "failed"
                return RunError(
                    f"the run ended with {label} = {_format.number(column[-1])} "
                    f"at t = {_format.number(t)}",
                    result,
                )
        result.status = "completed"
        return None

    def time(self) -> float:
        symbol = self.library.time_symbol
        if symbol is None:
            raise TarnsimError("the model has no independent variable")
        return float(_values.read_element(self.c, self.index, symbol, ()))

    def end_time(self) -> Optional[float]:
        symbol = self.library.end_symbol
        if symbol is None:
            return None
        return float(_values.read_element(self.c, self.index, symbol, ()))

    def cint(self) -> float:
        symbol = self.library.cint_symbol
        return float(_values.read_element(self.c, self.index, symbol, ())) if symbol else 0.0

    def interrupt(self) -> None:
        """Ctrl-C: end the run; it is raised once the run is over."""
        self.interrupted = True
        self.c.TarnStop(self.index)

    def stop(self) -> None:
        self.stop_requested = True
        self.c.TarnStop(self.index)

    # ---- callbacks ------------------------------------------------------------

    def on_status(self, text: str) -> None:
        if text.strip() == "":
            return
        self.messages.append(text)
        self._run_messages.append((self.recorder.run.ticks, text))
        if self.collector is not None:
            self.collector.messages.append(text)
        level = (
            logging.WARNING
            if text.lstrip().lower().startswith(("error", "warning"))
            else logging.INFO
        )
        logger.log(level, "%s", text.rstrip("\n"))

    def call_program_handler(self) -> None:
        """Ctrl-C came: the program's handler runs, and what it raises ends the run."""
        try:
            self.program_handler(signal.SIGINT, sys._getframe())
        except KeyboardInterrupt:
            self.interrupt()
        except BaseException as error:
            self.raised = error
            self.c.TarnStop(self.index)

    def take_raised(self) -> Optional[BaseException]:
        raised, self.raised = self.raised, None
        return raised

    def on_tick(self, tick_type: int) -> None:
        if tick_type != _capi.TICK_OUTPUT:
            return
        if self.program_handler is not None and self.recorder.take_interrupt():
            self.call_program_handler()
        if self._settings:
            self._check_settings()
        if self.collector is not None:
            self.collector.stream(self.recorder)

    def on_state(self, old: int, new: int) -> None:
        if new == _capi.EXEC_ERROR:
            self._exec_error = True
        elif new in (_capi.EXEC_FINISHED, _capi.EXEC_DEBUG_FINISHED) and self.control.background:
            self.apply_interval(self.collector, run=False)
            for text in self.replaced:
                warnings.warn(text, OverwrittenSettingWarning)
            result = self.end()
            error = self.outcome(result)
            if isinstance(error, RunInterrupted):
                error = None  # a background run is stopped, not interrupted
            self.control.finish_background(result, error)

    def on_discrete_event(self, user: int, section: int) -> None:
        callbacks = self.callbacks()
        entry = callbacks.discrete.get(user) if callbacks is not None else None
        if entry is not None:
            entry[1](section)

    def on_watch(self, user: int, var: int) -> None:
        callbacks = self.callbacks()
        watch = callbacks.watches.get(user) if callbacks is not None else None
        if watch is None:
            return
        # The library compares with the value at registration, which may be
        # the mark of a value not computed yet: that compares unequal to all.
        now = _values.read_element(self.c, self.index, watch.symbol, ())
        if watch.reference is None:
            watch.reference = now
        elif now != watch.reference:
            watch.function(watch.symbol.name)

    def _messages_by_output_point(self) -> Tuple[List[str], List[str]]:
        """The run's messages since its latest output point, and those between
        that point and the one before."""
        ticks = self.recorder.run.ticks
        since = [text for at, text in self._run_messages if at == ticks]
        before = [text for at, text in self._run_messages if at == ticks - 1]
        return since, before

    def _check_settings(self) -> None:
        # The first output point comes after the initial section has run.
        settings, self._settings = self._settings, []
        for setting in settings:
            now = _values.read_element(self.c, self.index, setting.symbol, setting.subscripts)
            if not _same(now, setting.value):
                self.replaced.append(
                    f"{setting.symbol.label(setting.subscripts)} was set to "
                    f"{describe(setting.value)}, but the model replaced it with {describe(now)} "
                    "when the run started"
                )


class InterruptGuard:
    """While a blocking run goes on the main thread, Ctrl-C is caught in C
    instead of raising inside one of the run's callbacks or its cleanup.

    With Python's own handler it stops the run at its next output point, and
    the run's outcome raises RunInterrupted once it has stopped. A handler
    the program installed itself runs at the next output point instead (or
    once the run is over, for a Ctrl-C after its last one); an exception it
    raises stops the run and is raised once the run has stopped.
    """

    def __init__(self, instance: Instance) -> None:
        self._instance = instance
        self._handler: Any = None

    def catch(self) -> None:
        """From now on; after the run has begun, as it may forward every output point."""
        if threading.current_thread() is not threading.main_thread():
            return
        handler = signal.getsignal(signal.SIGINT)
        recorder = self._instance.recorder
        if handler is signal.default_int_handler:
            if recorder.catch_interrupts(_native.CATCH_STOP):
                self._handler = handler
        elif callable(handler) and recorder.catch_interrupts(_native.CATCH_NOTE):
            self._handler = self._instance.program_handler = handler
            recorder.forward(_native.FORWARD_ALL)

    def release(self) -> None:
        """Puts the handler back once the run and its cleanup are over."""
        recorder = self._instance.recorder
        late = False
        if self._handler is not None:
            recorder.catch_interrupts(_native.CATCH_NONE)
            # After the run's last output point: the run is over, but Ctrl-C still counts.
            late = recorder.take_interrupt()
        if late and self._instance.program_handler is not None:
            self._instance.call_program_handler()
        elif recorder.run.interrupted or late:
            self._instance.interrupted = True
        self._instance.program_handler = None
        self._handler = None
