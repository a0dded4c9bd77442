"""A model instance driven from Python."""

from __future__ import annotations

import itertools
import math
import numbers
import os
import warnings
import weakref
from concurrent.futures import Future
from typing import (
    Any,
    Callable,
    Dict,
    List,
    Mapping,
    NamedTuple,
    NoReturn,
    Optional,
    Sequence,
    Tuple,
    Union,
)

from . import _format, _grid, _native, _values
from ._library import METHANOL_OUTPUTS, Library, in_callback
from ._running import (
    END_TOLERANCE,
    Callbacks,
    Collector,
    Instance,
    InterruptGuard,
    RunControl,
    Setting,
)
from .errors import (
    OverwrittenSettingWarning,
    SubscriptError,
    TarnsimError,
    VariableTypeError,
    VariableValueError,
)
from .results import RunResult
from .symbols import Datatype, Symbol, SymbolKind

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

Key = Union[str, Tuple[Any, ...]]
Tolerance = Union[float, Mapping[str, float], None]


class Registration:
    """A callback registered with a Model; ``remove()`` takes it back."""

    def __init__(self, remove: Callable[[], None]) -> None:
        self._remove: Optional[Callable[[], None]] = remove

    def remove(self) -> None:
        if self._remove is not None:
            remove, self._remove = self._remove, None
            remove()


class Model:
    """One instance of the model carried by a model library.

    ``library`` is the path of any library built with ``tarnsim_add_model``;
    by default ``$TARNSIM_LIBRARY``, else the methanol model's
    ``libtarnsim.so``. A new Model starts from the model's defaults. All
    instances of a library share the model's variables and the library runs
    only the most recently created one; a process runs one model at a time,
    whatever its library: for parallel runs use :func:`run_many`, which
    spreads them over processes. Close a Model with ``close()`` or a ``with``
    block; one that is garbage-collected is closed too, ending a background
    run first.
    """

    def __init__(self, library: Optional[str | os.PathLike[str]] = None) -> None:
        library = Library.get(library)
        index = library.create_instance()
        self._library = library
        self._c = library.c
        self._control = RunControl(library, index)
        self._callbacks = Callbacks()
        self._instance = Instance(library, index, self._control, self._callbacks)
        library.attach(index, self._instance)
        self._next_user = 1
        self._initialised = False
        # What the user stored since the last fresh run, by variable and subscripts.
        self._settings: Dict[Tuple[int, Tuple[int, ...]], Setting] = {}
        self._last_run: Optional[Collector] = None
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
    def library(self) -> str:
        """The path of the model library."""
        return self._library.path

    @property
    def default_outputs(self) -> Tuple[str, ...]:
        """What ``run()`` records when no outputs are named: for the methanol
        model cvb, cl, amet and massbal; for any other model its states."""
        return self._library.default_outputs()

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

    def set(self, name: str, value: Any, *subscripts: int, allow_nonfinite: bool = False) -> None:
        """Stores a value of the variable's own type (a whole array as nested sequences).

        Real variables take finite numbers only, unless ``allow_nonfinite``.
        A value that the model replaces when the next run starts (a variable
        its initial section computes, a state) is reported then with an
        OverwrittenSettingWarning.
        """
        symbol, where = self._resolve(name, subscripts)
        self._assign(symbol, where, value, allow_nonfinite)

    def _assign(
        self, symbol: Symbol, where: Tuple[int, ...], value: Any, allow_nonfinite: bool = False
    ) -> None:
        index = self._open_index()
        if symbol.is_array and not where:
            _values.write_whole(self._c, index, symbol, value, allow_nonfinite)
            elements = itertools.product(*(range(1, extent + 1) for extent in symbol.dimensions))
        else:
            _values.write_element(self._c, index, symbol, value, where, allow_nonfinite)
            elements = iter((where,))
        for element in elements:
            stored = _values.read_element(self._c, index, symbol, element)
            self._settings[(symbol.number, element)] = Setting(symbol, element, stored)

    def update(self, values: Mapping[str, Any], *, allow_nonfinite: bool = False) -> None:
        """Sets several variables; every name and value is checked before any is stored."""
        targets = [
            check_assignment(self._library, name, value, allow_nonfinite)
            for name, value in values.items()
        ]
        for (symbol, where), value in zip(targets, values.values()):
            self._assign(symbol, where, value, allow_nonfinite)

    def __getitem__(self, key: Key) -> _values.Value:
        name, subscripts = _split_key(key)
        return self.get(name, *subscripts)

    def __setitem__(self, key: Key, value: Any) -> None:
        name, subscripts = _split_key(key)
        self.set(name, value, *subscripts)

    @property
    def time(self) -> float:
        """The current value of the independent variable."""
        self._open_index()
        return self._instance.time()

    @property
    def messages(self) -> List[str]:
        """Status messages of the instance so far (clear the list at will)."""
        return self._instance.messages

    def _resolve(self, name: str, subscripts: Tuple[int, ...]) -> Tuple[Symbol, Tuple[int, ...]]:
        return self._library.resolve(name, subscripts)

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
        callback = self._library.on_discrete_event
        self._c.TarnAddDiscreteEventCallbackFunction(index, user, section, callback)

        def remove() -> None:
            self._unregistering()
            self._callbacks.discrete.pop(user, None)
            self._c.TarnRemoveDiscreteEventCallbackFunction(index, user, section, callback)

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
        callback = self._library.on_watch
        self._c.TarnAddSymbolWatchCallback(index, user, symbol.number, callback)

        def remove() -> None:
            self._unregistering()
            self._callbacks.watches.pop(user, None)
            self._c.TarnRemoveSymbolWatchCallback(index, user, symbol.number, callback)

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
        stats: Optional[bool] = False,
    ) -> RunResult:
        """Runs the model from its initial section to its end, on this thread.

        ``until`` sets the end time ``tstop``; ``outputs`` names the variables
        to record (``"cvb"``, ``"drp(2)"``; by default ``default_outputs``);
        ``every`` gives rows at 0, every, 2 every, ... (by default every
        communication point), and the run's first point and the point where
        it ends are always rows; where ``cint`` does not divide ``every`` or
        the end time, the run takes the longest communication interval below
        ``cint`` that does, and puts ``cint`` back. ``algorithm`` sets ``ialg``
        by name or code; the tolerances apply to every state, or per state
        name when given as a mapping (the library's default is 1e-4 for
        both). These settings stay in the model's variables, like ``set()``.
        ``stats`` switches the integrator's end-of-run statistics (the model's
        ``wesitg``) on or off; None leaves the switch as it is.

        Settings a run cannot use (an end time that is not finite or not
        after the start, ``cint`` not positive, ``nstp`` below 1 for a
        fixed-step method) raise VariableValueError before the run. A run
        that fails (it ends before its end time without a stop, the library
        reports an error, or an output is not finite at its end) raises
        RunError with the reason and the partial result. Ctrl-C stops the
        run and raises RunInterrupted (a KeyboardInterrupt) with the rows so
        far; ``stop()`` from another thread ends it early and normally, with
        ``status`` "stopped". Either can be continued with ``resume()``.
        """
        plan = self._plan(until, outputs, every, algorithm, relative_error, absolute_error, stats)
        return self._run_fresh(self._apply(plan))

    def start(
        self,
        until: Optional[float] = None,
        outputs: Optional[Sequence[str]] = None,
        every: Optional[float] = None,
        *,
        algorithm: Union[str, int, None] = None,
        relative_error: Tolerance = None,
        absolute_error: Tolerance = None,
        stats: Optional[bool] = False,
    ) -> "Future[RunResult]":
        """Starts the same run as ``run()`` on the library's worker thread.

        Returns a future of the RunResult (or of the RunError of a failed
        run); callbacks arrive on the worker thread. ``stop()`` ends the run
        early, with ``status`` "stopped".
        """
        plan = self._plan(until, outputs, every, algorithm, relative_error, absolute_error, stats)
        collector = self._apply(plan)
        self._acquire_run()
        future: "Future[RunResult]" = Future()
        future.set_running_or_notify_cancel()
        try:
            self._instance.begin(collector, self._take_settings(), background=True)
        except BaseException:
            self._library.release_run()
            raise
        self._last_run = collector
        self._control.begin_background(future)
        self._initialised = True
        self._instance.apply_interval(collector, run=True)
        self._c.TarnStart(self.index)
        return future

    def stop(self) -> None:
        """Asks the running simulation to stop; safe from any thread and from callbacks."""
        if not self.closed:
            self._instance.stop()

    def resume(self, until: Optional[float] = None) -> RunResult:
        """Continues the last run from where it stopped, to its end time or to
        ``until`` (which then becomes the end time ``tstop``).

        Returns the whole run's result: the rows before the stop and those of
        the continuation, on the same grid and with the same outputs.
        """
        self._require_initialised()
        if self._last_run is None:
            raise TarnsimError("there is no run to resume; call run() first")
        self._check_can_run()
        end = self._instance.end_time()
        if until is not None:
            until = self._real("until", until)
            if not (math.isfinite(until) and until > self.time):
                raise VariableValueError(
                    f"until = {_format.number(until)}: a run resumes to a finite time after "
                    f"the current one ({_format.number(self.time)})"
                )
            self._store(self._library.end_symbol, until)
        elif end is not None and self.time >= end - END_TOLERANCE * max(abs(end), 1.0):
            raise TarnsimError(
                f"the run has reached its end time {_format.number(end)}; "
                "give until= to run further"
            )
        collector = self._last_run.continued()
        self._run_blocking(lambda: self._c.TarnContinueBlocking(self.index), collector)
        return self._finish(collector)

    def pre_step(self) -> float:
        """Runs only the initial section: states at their initial conditions. Returns the time."""
        self._run_blocking(lambda: self._c.TarnPreStep(self.index), None, fresh=True)
        self._raise_failure(RunResult.empty(), check_end=False)
        return self.time

    def step(self) -> float:
        """Runs one communication interval of an initialised run. Returns the time."""
        self._require_initialised()
        self._run_blocking(lambda: self._c.TarnStep(self.index), None)
        self._raise_failure(RunResult.empty(), check_end=False)
        return self.time

    def run_to(self, t: float) -> float:
        """Runs on until the independent variable reaches ``t``; returns the time.

        The last interval is shortened to end exactly on ``t``. A run that was
        stopped or has reached its end goes on, and an end time ``tstop``
        before ``t`` is raised to ``t``. A time at or before the current one
        changes nothing. RunError when the run fails before ``t``; only
        ``stop()`` ends it early without one.
        """
        self._require_initialised()
        target = self._real("t", t)
        if not math.isfinite(target):
            raise VariableValueError(f"t = {_format.number(target)}: run_to() takes a finite time")
        if target <= self.time:
            return self.time
        self._check_can_run()
        end = self._library.end_symbol
        if end is not None and float(self.get(end.name)) < target:
            self._store(end, target)
        # The library goes on only from a run whose stop flag is down.
        stop_flag = self._library.symbol("zzstopflag") if "zzstopflag" in self else None
        if stop_flag is not None:
            self._store(stop_flag, False)
        self._run_blocking(lambda: self._c.TarnRunToTime(self.index, target), None)
        self._raise_failure(RunResult.empty(), target)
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

    def _run_blocking(
        self,
        call: Callable[[], None],
        collector: Optional[Collector],
        fresh: bool = False,
        caller_level: int = 3,
    ) -> None:
        """Runs call on this thread; warnings point caller_level frames up."""
        self._acquire_run()
        self._control.blocking_run = True
        try:
            self._instance.begin(collector, self._take_settings() if fresh else ())
            self._instance.apply_interval(collector, run=True)
            with InterruptGuard(self._instance):
                call()
        finally:
            self._instance.apply_interval(collector, run=False)
            self._control.blocking_run = False
            if fresh or collector is not None:
                self._last_run = collector
            self._instance.end()
            self._library.release_run()
        self._initialised = True
        for text in self._instance.replaced:
            warnings.warn(text, OverwrittenSettingWarning, stacklevel=caller_level)

    def _run_fresh(self, collector: Collector) -> RunResult:
        self._run_blocking(
            lambda: self._c.TarnStartBlocking(self.index), collector, fresh=True, caller_level=4
        )
        return self._finish(collector)

    def _finish(self, collector: Collector) -> RunResult:
        result = collector.result
        self._raise_failure(result)
        return result

    def _raise_failure(
        self, result: RunResult, target: Optional[float] = None, check_end: bool = True
    ) -> None:
        error = self._instance.outcome(result, target, check_end)
        if error is not None:
            raise error

    def _take_settings(self) -> List[Setting]:
        settings = list(self._settings.values())
        self._settings.clear()
        return settings

    def _read(self, symbol: Symbol) -> _values.Scalar:
        """A scalar's value, for the package's own checks."""
        return _values.read_element(self._c, self._open_index(), symbol, ())

    def _store(self, symbol: Optional[Symbol], value: Any) -> None:
        """A write of the package's own, not reported as the user's setting."""
        if symbol is not None:
            _values.write_element(self._c, self._open_index(), symbol, value, ())

    def _check_can_run(self) -> None:
        """Refuses a run this model cannot make now, before anything is changed for it."""
        self._open_index()
        if self._library.latest_index != self.index:
            raise TarnsimError(
                "the library runs only the most recently created model instance, and that is "
                "not this one; create a new Model"
            )
        if Library.run_in_progress():
            raise TarnsimError(_ANOTHER_RUN)

    def _acquire_run(self) -> None:
        self._check_can_run()
        if not self._library.acquire_run():
            raise TarnsimError(_ANOTHER_RUN)

    def _plan(
        self,
        until: Optional[float],
        outputs: Optional[Sequence[str]],
        every: Optional[float],
        algorithm: Union[str, int, None],
        relative_error: Tolerance,
        absolute_error: Tolerance,
        stats: Optional[bool],
    ) -> "RunPlan":
        """The arguments of run() checked, as far as they do not depend on
        the model's values: the same for every fresh model of the library."""
        self._check_can_run()
        if isinstance(outputs, str):
            raise VariableTypeError("outputs is a list of names, not one string")
        if self._library.time_symbol is None:
            raise TarnsimError("the model has no independent variable")
        labels, recorded = [], []
        for text in self.default_outputs if outputs is None else outputs:
            symbol, where = self._resolve(text, ())
            if symbol.is_array and not where:
                raise SubscriptError(
                    f"'{symbol.name}' is an array; give subscripts, e.g. {symbol.name}(1)"
                )
            _values.check_output(symbol, where)
            labels.append(symbol.label(where))
            recorded.append((symbol.number, where))
        settings: Dict[Symbol, Any] = {}
        if until is not None:
            if self._library.end_symbol is None:
                raise TarnsimError("the model has no end time 'tstop'; until cannot be set")
            settings[self._library.end_symbol] = self._real("until", until)
        if algorithm is not None:
            settings[self.symbol("ialg")] = algorithm_code(algorithm)
        if every is not None:
            every = self._real("every", every)
            if not (every > 0 and math.isfinite(every)):
                raise VariableValueError(f"every must be a positive number, got {every!r}")
        tolerances = self._tolerances(relative_error, "relative_error") + self._tolerances(
            absolute_error, "absolute_error"
        )
        switch = self.symbol("wesitg") if stats is not None and "wesitg" in self else None
        return RunPlan(
            tuple(labels),
            _native.pack(recorded),
            settings,
            every,
            tuple(tolerances),
            None if switch is None else (switch, bool(stats)),
        )

    def _apply(
        self, plan: "RunPlan", on_row: Optional[Callable[[float, List[float]], None]] = None
    ) -> Collector:
        """Checks the planned settings against the model's values (refusing
        those a run cannot use before anything is changed), then puts them
        in place; the collector of the run."""
        index = self._open_index()
        values = self._control_values({s.name: value for s, value in plan.settings.items()})
        self._check_settings(values)
        interval = self._grid_interval(plan.every, values) if plan.every is not None else None
        for symbol, value in plan.settings.items():
            self._assign(symbol, (), value)
        for setter, var, value in plan.tolerances:
            getattr(self._c, setter)(index, var, value)
        if plan.stats is not None:
            self._store(*plan.stats)
        if interval is not None:
            # The run sets the interval and puts the user's back: no setting of theirs.
            self._settings.pop((interval[0].number, ()), None)
        time_var = self._library.time_symbol.number  # type: ignore[union-attr]
        return Collector(plan.labels, time_var, plan.outputs, plan.every, on_row, interval)

    def _control_values(self, pending: Mapping[str, Any]) -> Dict[str, float]:
        """The values a run will start from of the variables that control it
        (cint, the end and start times, ialg and nstp, those the model has),
        by name; pending values stand for the model's."""
        return {
            s.name: float(pending[s.name] if s.name in pending else self._read(s))
            for s in self._library.controls
        }

    def _check_settings(self, values: Mapping[str, float]) -> None:
        """Refuses control values (as _control_values gives them) a run cannot use."""
        library = self._library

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
                f"the end time must be after the start time {start[0]} = "
                + _format.number(start[1]),
            )
        algorithm = setting(library.first_of(SymbolKind.IALG))
        steps = setting(library.first_of(SymbolKind.NSTP))
        if algorithm and steps and algorithm[1] in FIXED_STEP_ALGORITHMS and steps[1] < 1:
            code = int(algorithm[1])
            name = next((n for n, c in ALGORITHMS.items() if c == code), str(code))
            refuse(
                steps,
                f"the fixed-step method {name} needs at least 1 step per communication interval",
            )

    def _grid_interval(
        self, every: float, values: Mapping[str, float]
    ) -> Optional[Tuple[Symbol, float, float]]:
        """The communication interval that meets the grid of every, with the
        model's own, when they differ; values are the run's control values."""
        library = self._library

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


class RunPlan(NamedTuple):
    """The arguments of a run, checked (Model._plan)."""

    labels: Tuple[str, ...]
    outputs: Any  # packed for the recorder
    settings: Dict[Symbol, Any]
    every: Optional[float]
    tolerances: Tuple[Tuple[str, int, float], ...]
    stats: Optional[Tuple[Symbol, bool]]  # the statistics switch and its value


_ANOTHER_RUN = (
    "another run is in progress in this process (one run at a time; "
    "run_many() spreads runs over processes)"
)

#: What run() records for the methanol model when no outputs are named.
DEFAULT_OUTPUTS: Tuple[str, ...] = METHANOL_OUTPUTS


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
