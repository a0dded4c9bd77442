"""A model instance driven from Python."""

from __future__ import annotations

import logging
import math
import numbers
import threading
import weakref
from concurrent.futures import Future
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union

from . import _capi, _values
from ._library import Library, in_callback, on_discrete_event, on_watch
from .errors import RunError, SubscriptError, TarnsimError, VariableTypeError, VariableValueError
from .results import RunResult
from .symbols import Datatype, Symbol, SymbolKind, parse_target

logger = logging.getLogger("tarnsim")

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

Key = Union[str, Tuple[Any, ...]]
Tolerance = Union[float, Mapping[str, float], None]


def is_multiple(t: float, every: float) -> bool:
    """Whether t lies on the grid of ``every``, within rounding."""
    ratio = t / every
    return abs(ratio - round(ratio)) <= 1e-9 * max(1.0, abs(ratio))


class _Collector:
    """Gathers one row of outputs at every output point of a run."""

    def __init__(
        self,
        result: RunResult,
        time: Callable[[], float],
        readers: Sequence[Callable[[], float]],
        every: Optional[float],
    ) -> None:
        self.result = result
        self._time = time
        self._readers = readers
        self._every = every

    def tick(self) -> None:
        t = self._time()
        times = self.result["time"]
        # The end of a run repeats the last output point.
        if (self._every is not None and not is_multiple(t, self._every)) or (
            times and t <= times[-1]
        ):
            return
        self.result.add_row(t, [read() for read in self._readers])


class _RunControl:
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
        self.library.run_lock.release()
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


class _Instance:
    """Receives the instance's callbacks and keeps what the run produces."""

    def __init__(
        self, library: Library, index: int, control: _RunControl, callbacks: "_Callbacks"
    ) -> None:
        self.c = library.c
        self.index = index
        self.control = control
        # Weak: the thread delivering a callback holds this object, and the
        # user's functions, which may refer to the Model, must not pin it.
        self.callbacks = weakref.ref(callbacks)
        self.messages: List[str] = []
        self.collector: Optional[_Collector] = None
        self.failed = False
        self.interrupted = False

    def begin(self, collector: Optional[_Collector]) -> None:
        self.collector = collector
        self.failed = False
        self.interrupted = False

    def end(self) -> Optional[RunResult]:
        collector, self.collector = self.collector, None
        return collector.result if collector is not None else None

    def on_status(self, text: str) -> None:
        if text.strip() == "":
            return
        self.messages.append(text)
        if self.collector is not None:
            self.collector.result.messages.append(text)
        level = (
            logging.WARNING
            if text.lstrip().lower().startswith(("error", "warning"))
            else logging.INFO
        )
        logger.log(level, "%s", text.rstrip("\n"))

    def on_tick(self, tick_type: int) -> None:
        if tick_type == _capi.TICK_OUTPUT and self.collector is not None:
            self.collector.tick()

    def on_state(self, old: int, new: int) -> None:
        if new == _capi.EXEC_ERROR:
            self.failed = True
        elif new in (_capi.EXEC_FINISHED, _capi.EXEC_DEBUG_FINISHED) and self.control.background:
            result = self.end() or RunResult()
            error = _run_error(result) if self.failed else None
            self.control.finish_background(result, error)

    def on_discrete_event(self, user: int, section: int) -> None:
        callbacks = self.callbacks()
        entry = callbacks.discrete.get(user) if callbacks is not None else None
        if entry is not None:
            entry[1](section)

    def on_watch(self, user: int, var: int) -> None:
        callbacks = self.callbacks()
        entry = callbacks.watches.get(user) if callbacks is not None else None
        if entry is not None:
            entry[1](entry[0].name)

    def interrupt(self) -> None:
        # Ctrl-C inside a callback: end the run and raise it once the run is over.
        self.interrupted = True
        self.c.TarnStop(self.index)


class _Callbacks:
    """The user's functions, owned by the Model, by user value."""

    def __init__(self) -> None:
        self.discrete: Dict[int, Tuple[int, Callable[[int], None]]] = {}
        self.watches: Dict[int, Tuple[Symbol, Callable[[str], None]]] = {}


def _run_error(result: RunResult) -> RunError:
    detail = " ".join(m.strip() for m in result.messages if m.strip().lower().startswith("error"))
    return RunError(f"the run ended with an error{': ' + detail if detail else ''}", result)


class Registration:
    """A callback registered with a Model; ``remove()`` takes it back."""

    def __init__(self, remove: Callable[[], None]) -> None:
        self._remove: Optional[Callable[[], None]] = remove

    def remove(self) -> None:
        if self._remove is not None:
            remove, self._remove = self._remove, None
            remove()


class Model:
    """One instance of the model carried by the library.

    A new Model starts from the model's defaults. All instances in a process
    share the model's variables and the library runs only the most recently
    created one, one run at a time: for parallel runs use :func:`run_many`,
    which spreads them over processes. Close a Model with ``close()`` or a
    ``with`` block; one that is garbage-collected is closed too, ending a
    background run first.
    """

    def __init__(self) -> None:
        library = Library.get()
        index = library.create_instance()
        self._library = library
        self._c = library.c
        self._control = _RunControl(library, index)
        self._callbacks = _Callbacks()
        self._instance = _Instance(library, index, self._control, self._callbacks)
        library.attach(index, self._instance)
        self._next_user = 1
        self._initialised = False
        self._finalizer = weakref.finalize(self, self._control.close_collected)

    # ---- lifetime ---------------------------------------------------------

    @property
    def index(self) -> int:
        """The library's instance index."""
        return self._control.index

    @property
    def closed(self) -> bool:
        return self._control.closed

    def close(self) -> None:
        """Destroys the instance; a background run is ended first."""
        self._control.close()
        self._finalizer.detach()

    def __enter__(self) -> "Model":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"instance {self.index}"
        return f"<tarnsim.Model {state}>"

    # ---- symbols and values -------------------------------------------------

    @property
    def symbols(self) -> Tuple[Symbol, ...]:
        """Every variable of the model, in the library's order."""
        return self._library.symbols

    def symbol(self, name: str) -> Symbol:
        """The variable of that name (letter case ignored); UnknownVariableError if none."""
        return self._library.symbol(name)

    def __contains__(self, name: object) -> bool:
        return isinstance(name, str) and self._library.has(name)

    def get(self, name: str, *subscripts: int) -> _values.Value:
        """A variable's value: ``get("bw")``, ``get("drp", 2)`` or ``get("drp(2)")``.

        A whole array comes as nested lists indexed ``[i][j]...`` from 0.
        """
        symbol, where = self._resolve(name, subscripts)
        if symbol.is_array and not where:
            return _values.read_whole(self._c, self._open_index(), symbol)
        return _values.read_element(self._c, self._open_index(), symbol, where)

    def set(self, name: str, value: Any, *subscripts: int) -> None:
        """Stores a value of the variable's own type (a whole array as nested sequences)."""
        symbol, where = self._resolve(name, subscripts)
        if symbol.is_array and not where:
            _values.write_whole(self._c, self._open_index(), symbol, value)
        else:
            _values.write_element(self._c, self._open_index(), symbol, value, where)

    def update(self, values: Mapping[str, Any]) -> None:
        """Sets several variables; every name and value is checked before any is stored."""
        resolved = []
        for name, value in values.items():
            symbol, where = self._resolve(name, ())
            if symbol.is_array and not where:
                _values.check_whole(symbol, value)
            else:
                _values.check_value(symbol, value, where)
            resolved.append((name, value))
        for name, value in resolved:
            self.set(name, value)

    def __getitem__(self, key: Key) -> _values.Value:
        name, subscripts = _split_key(key)
        return self.get(name, *subscripts)

    def __setitem__(self, key: Key, value: Any) -> None:
        name, subscripts = _split_key(key)
        self.set(name, value, *subscripts)

    @property
    def time(self) -> float:
        """The current value of the independent variable."""
        symbol = self._library.time_symbol
        if symbol is None:
            raise TarnsimError("the model has no independent variable")
        return float(_values.read_element(self._c, self._open_index(), symbol, ()))

    @property
    def messages(self) -> List[str]:
        """Status messages of the instance so far (clear the list at will)."""
        return self._instance.messages

    def _resolve(self, name: str, subscripts: Tuple[int, ...]) -> Tuple[Symbol, Tuple[int, ...]]:
        if not isinstance(name, str):
            raise TypeError(f"a variable name is a str, not {type(name).__name__}")
        if "(" in name or "[" in name:
            if subscripts:
                raise SubscriptError(
                    f"give subscripts either in '{name}' or as arguments, not both"
                )
            name, subscripts = parse_target(name)
        symbol = self._library.symbol(name)
        if subscripts:
            symbol.check_subscripts(tuple(subscripts))
        return symbol, tuple(subscripts)

    def _open_index(self) -> int:
        if self._control.closed:
            raise TarnsimError("the model is closed")
        return self._control.index

    # ---- callbacks ----------------------------------------------------------

    def on_discrete_event(self, section: int, function: Callable[[int], None]) -> Registration:
        """Calls ``function(section)`` each time the model runs discrete section ``section``.

        Callbacks of a background run arrive on the library's worker thread.
        """
        if isinstance(section, bool) or not isinstance(section, int) or not 0 <= section < 2**32:
            raise VariableTypeError(f"a section code is a non-negative integer, got {section!r}")
        index = self._registering()
        user = self._user()
        self._callbacks.discrete[user] = (section, function)
        self._c.TarnAddDiscreteEventCallbackFunction(index, user, section, on_discrete_event)

        def remove() -> None:
            self._unregistering()
            self._callbacks.discrete.pop(user, None)
            self._c.TarnRemoveDiscreteEventCallbackFunction(index, user, section, on_discrete_event)

        return Registration(remove)

    def watch(self, name: str, function: Callable[[str], None]) -> Registration:
        """Calls ``function(name)`` at every output point while the variable differs
        from the value it had when the watch was registered.
        """
        symbol = self.symbol(name)
        if symbol.is_array or symbol.datatype == Datatype.STRING:
            # The library compares the storage address of these, which never changes.
            raise VariableTypeError(f"'{symbol.name}' is not a scalar number; it cannot be watched")
        index = self._registering()
        user = self._user()
        self._callbacks.watches[user] = (symbol, function)
        self._c.TarnAddSymbolWatchCallback(index, user, symbol.number, on_watch)

        def remove() -> None:
            self._unregistering()
            self._callbacks.watches.pop(user, None)
            self._c.TarnRemoveSymbolWatchCallback(index, user, symbol.number, on_watch)

        return Registration(remove)

    def _user(self) -> int:
        user, self._next_user = self._next_user, self._next_user + 1
        return user

    def _registering(self) -> int:
        index = self._open_index()
        if self.running:
            raise TarnsimError("callbacks cannot be added while the model runs")
        return index

    def _unregistering(self) -> None:
        # A callback may take back its own registration during the run.
        if self.closed or (self.running and not in_callback()):
            raise TarnsimError("callbacks cannot be removed while the model runs")

    # ---- running --------------------------------------------------------------

    @property
    def running(self) -> bool:
        """Whether a run of this model is in progress."""
        return self._control.blocking_run or self._control.background

    def run(
        self,
        until: Optional[float] = None,
        outputs: Optional[Sequence[str]] = None,
        every: Optional[float] = None,
        *,
        algorithm: Union[str, int, None] = None,
        relative_error: Tolerance = None,
        absolute_error: Tolerance = None,
    ) -> RunResult:
        """Runs the model from its initial section to its end, on this thread.

        ``until`` sets the end time ``tstop``; ``outputs`` names the variables
        to record (``"cvb"``, ``"drp(2)"``; by default cvb, cl, amet and
        massbal); ``every`` keeps only output points on that grid (a multiple
        of ``cint``; by default every communication interval). ``algorithm``
        sets ``ialg`` by name or code; the tolerances apply to every state, or
        per state name when given as a mapping. These settings stay in the
        model's variables, like ``set()``.

        Raises RunError when the run ends in an error; ``stop()`` from another
        thread ends it early and normally.
        """
        collector = self._prepare(until, outputs, every, algorithm, relative_error, absolute_error)
        return self._blocking(lambda: self._c.TarnStartBlocking(self.index), collector)

    def start(
        self,
        until: Optional[float] = None,
        outputs: Optional[Sequence[str]] = None,
        every: Optional[float] = None,
        *,
        algorithm: Union[str, int, None] = None,
        relative_error: Tolerance = None,
        absolute_error: Tolerance = None,
    ) -> "Future[RunResult]":
        """Starts the same run as ``run()`` on the library's worker thread.

        Returns a future of the RunResult; callbacks arrive on the worker
        thread. ``stop()`` ends the run early.
        """
        collector = self._prepare(until, outputs, every, algorithm, relative_error, absolute_error)
        self._acquire_run()
        future: "Future[RunResult]" = Future()
        future.set_running_or_notify_cancel()
        self._instance.begin(collector)
        self._control.begin_background(future)
        self._initialised = True
        self._c.TarnStart(self.index)
        return future

    def stop(self) -> None:
        """Asks the running simulation to stop; safe from any thread and from callbacks."""
        if not self.closed:
            self._c.TarnStop(self.index)

    def pre_step(self) -> float:
        """Runs only the initial section: states at their initial conditions. Returns the time."""
        self._blocking(lambda: self._c.TarnPreStep(self.index), None)
        return self.time

    def step(self) -> float:
        """Runs one communication interval of an initialised run. Returns the time."""
        self._require_initialised()
        self._blocking(lambda: self._c.TarnStep(self.index), None)
        return self.time

    def run_to(self, t: float) -> float:
        """Runs on until the independent variable reaches ``t``. Returns the time."""
        self._require_initialised()
        target = self._real("t", t)
        self._blocking(lambda: self._c.TarnRunToTime(self.index, target), None)
        return self.time

    def reinitialize(self) -> None:
        """Makes the current point the starting point of the next fresh run."""
        index = self._open_index()
        if self.running:
            raise TarnsimError("the model cannot be reinitialized while it runs")
        self._c.TarnReinitialize(index)

    def _require_initialised(self) -> None:
        if not self._initialised:
            raise TarnsimError(
                "the model has not been initialised for a run; call pre_step() or run() first"
            )

    def _blocking(self, call: Callable[[], None], collector: Optional[_Collector]) -> RunResult:
        self._acquire_run()
        self._control.blocking_run = True
        self._instance.begin(collector)
        try:
            call()
        finally:
            self._control.blocking_run = False
            result = self._instance.end() or RunResult()
            self._library.run_lock.release()
        self._initialised = True
        if self._instance.interrupted:
            raise KeyboardInterrupt
        if self._instance.failed:
            raise _run_error(result)
        return result

    def _acquire_run(self) -> None:
        self._open_index()
        if self._library.latest_index != self.index:
            raise TarnsimError(
                "the library runs only the most recently created model instance, and that is "
                "not this one; create a new Model"
            )
        if not self._library.run_lock.acquire(blocking=False):
            raise TarnsimError(
                "another run is in progress in this process (one run at a time; "
                "run_many() spreads runs over processes)"
            )

    def _prepare(
        self,
        until: Optional[float],
        outputs: Optional[Sequence[str]],
        every: Optional[float],
        algorithm: Union[str, int, None],
        relative_error: Tolerance,
        absolute_error: Tolerance,
    ) -> _Collector:
        """Checks every argument before anything is changed, then applies the settings."""
        index = self._open_index()
        if isinstance(outputs, str):
            raise VariableTypeError("outputs is a list of names, not one string")
        labels, readers = [], []
        for text in DEFAULT_OUTPUTS if outputs is None else outputs:
            symbol, where = self._resolve(text, ())
            if symbol.is_array and not where:
                raise SubscriptError(
                    f"'{symbol.name}' is an array; give subscripts, e.g. {symbol.name}(1)"
                )
            labels.append(symbol.label(where))
            readers.append(_values.number_reader(self._c, index, symbol, where))
        settings: List[Tuple[str, Any]] = []
        if until is not None:
            settings.append(("tstop", self._real("until", until)))
        if algorithm is not None:
            settings.append(("ialg", algorithm_code(algorithm)))
        if every is not None:
            every = self._check_every(self._real("every", every))
        tolerances = self._tolerances(relative_error, "relative_error") + self._tolerances(
            absolute_error, "absolute_error"
        )
        for name, value in settings:
            self.set(name, value)
        for setter, var, value in tolerances:
            getattr(self._c, setter)(index, var, value)
        time_symbol = self._library.time_symbol
        if time_symbol is None:
            raise TarnsimError("the model has no independent variable")
        time = _values.number_reader(self._c, index, time_symbol, ())
        return _Collector(RunResult(labels), time, readers, every)

    def _check_every(self, every: float) -> float:
        cint = next((s for s in self.symbols if s.kind == SymbolKind.CINT), None)
        step = float(self.get(cint.name)) if cint is not None else math.nan  # type: ignore[arg-type]
        if not (step > 0) or every < step * (1 - 1e-9) or not is_multiple(every, step):
            raise VariableValueError(
                f"every ({every:g}) must be a multiple of the communication interval cint ({step:g})"
            )
        return every

    def _tolerances(self, tolerance: Tolerance, what: str) -> List[Tuple[str, int, float]]:
        if tolerance is None:
            return []
        setter = "TarnSetRelativeError" if what == "relative_error" else "TarnSetAbsoluteError"
        if isinstance(tolerance, Mapping):
            pairs = [(self.symbol(name), value) for name, value in tolerance.items()]
        else:
            pairs = [(s, tolerance) for s in self.symbols if s.kind == SymbolKind.STATE]
        checked = []
        for symbol, value in pairs:
            if symbol.kind != SymbolKind.STATE:
                raise VariableValueError(
                    f"'{symbol.name}' is not a state; {what} applies to states"
                )
            number = self._real(what, value)
            if not (number > 0 and math.isfinite(number)):
                raise VariableValueError(f"{what} must be a positive number, got {value!r}")
            checked.append((setter, symbol.number, number))
        return checked

    @staticmethod
    def _real(what: str, value: Any) -> float:
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise VariableTypeError(
                f"{what} must be a number, got {type(value).__name__} {value!r}"
            )
        number = float(value)
        if math.isnan(number):
            raise VariableValueError(f"{what} must be a number, got NaN")
        return number


#: What run() records when no outputs are named: blood and liver concentrations,
#: amount metabolised and the mass balance.
DEFAULT_OUTPUTS: Tuple[str, ...] = ("cvb", "cl", "amet", "massbal")


def algorithm_code(algorithm: Union[str, int]) -> int:
    """The ialg code of an algorithm given by name (letter case ignored) or code."""
    if isinstance(algorithm, str):
        code = ALGORITHMS.get(algorithm.lower())
        if code is None and algorithm.isdigit():
            code = int(algorithm)
    elif isinstance(algorithm, int) and not isinstance(algorithm, bool):
        code = algorithm
    else:
        raise VariableTypeError(f"algorithm is a name or a code, got {algorithm!r}")
    if code is None or not 1 <= code <= 15:
        names = ", ".join(f"{n} ({c})" for n, c in ALGORITHMS.items())
        raise VariableValueError(f"unknown algorithm {algorithm!r}; known: {names}")
    return code


def _split_key(key: Key) -> Tuple[str, Tuple[int, ...]]:
    if isinstance(key, tuple):
        if not key:
            raise TypeError("an empty key names no variable")
        return key[0], tuple(key[1:])
    return key, ()
