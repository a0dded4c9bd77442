"""A model instance driven from Python."""

from __future__ import annotations

import fnmatch
import os
import weakref
from concurrent.futures import Future
from typing import Any, Callable, List, Mapping, Optional, Sequence, Tuple, Union

from . import _values
from ._library import METHANOL_OUTPUTS, Library, in_callback
from ._plan import (  # noqa: F401 (ALGORITHMS and FIXED_STEP_ALGORITHMS are public here)
    ALGORITHMS,
    FIXED_STEP_ALGORITHMS,
    RunPlan,
    Tolerance,
    algorithm_code,
    check_assignment,
    tolerance_names,
)
from ._runner import Runner
from ._running import Callbacks, Watch
from .errors import TarnsimError, VariableTypeError
from .results import RunResult
from .symbols import Datatype, Symbol

Key = Union[str, Tuple[Any, ...]]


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
        self._library = Library.get(library)
        self._c = self._library.c
        self._callbacks = Callbacks()
        self._runner = Runner(self._library, self._callbacks)
        self._control = self._runner.control
        self._next_user = 1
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

    def describe(self, pattern: str = "", *, all: bool = False) -> Any:
        """The variables as a pandas DataFrame, a row each in the library's
        order: name, group, unit, description, datatype, kind, dimensions
        and value (None where the model has not computed it yet; an array
        as nested lists). ``pattern`` is a shell wildcard for the names
        (letter case ignored); variables the model marks internal, such as
        the names its compiler generates, only with ``all=True``. A unit of
        "1" marks a pure number, "not stated" a quantity whose unit the
        model does not settle, and an empty one a variable it says nothing
        about.
        """
        import pandas

        rows = [
            {
                "name": symbol.name,
                "group": str(symbol.group),
                "unit": symbol.unit,
                "description": symbol.description,
                "datatype": symbol.datatype.name.lower(),
                "kind": symbol.kind.name.lower(),
                "dimensions": symbol.dimensions,
                "value": self._shown(symbol),
            }
            for symbol in self.symbols
            if (all or not symbol.is_internal)
            and fnmatch.fnmatchcase(symbol.name.lower(), (pattern or "*").lower())
        ]
        columns = ["name", "group", "unit", "description", "datatype", "kind", "dimensions"]
        return pandas.DataFrame(rows, columns=[*columns, "value"])

    def _shown(self, symbol: Symbol) -> Any:
        """The value, None for a value (or element) the model has not computed."""

        def shown(value: Any) -> Any:
            if isinstance(value, list):
                return [shown(item) for item in value]
            return None if _values.not_computed(symbol, value) else value

        return shown(self.get(symbol.name))

    def __contains__(self, name: object) -> bool:
        return isinstance(name, str) and self._library.has(name)

    def get(self, name: str, *subscripts: int) -> _values.Value:
        """A variable's value: ``get("bw")``, ``get("drp", 2)`` or ``get("drp(2)")``.

        A whole array comes as nested lists indexed ``[i][j]...`` from 0. A
        value the model has not computed yet (it computes it during a run) is
        None, as R's NA and the listings' "not computed".
        """
        symbol, where = self._resolve(name, subscripts)
        if symbol.is_array and not where:
            return _values.read_whole(self._c, self._open_index(), symbol)
        value = _values.read_element(self._c, self._open_index(), symbol, where)
        return None if _values.not_computed(symbol, value) else value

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
        self._runner.assign(symbol, where, value, allow_nonfinite)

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
        return self._runner.time()

    @property
    def messages(self) -> List[str]:
        """Status messages of the instance so far (clear the list at will)."""
        return self._runner.instance.messages

    def _resolve(self, name: str, subscripts: Tuple[int, ...]) -> Tuple[Symbol, Tuple[int, ...]]:
        return self._library.resolve(name, subscripts)

    def _open_index(self) -> int:
        return self._runner.open_index()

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
        from the value it had when the watch was registered or, for a variable
        the model had not computed then, from the first value it computes.
        """
        symbol = self.symbol(name)
        if symbol.is_array or symbol.datatype == Datatype.STRING:
            # The library compares the storage address of these, which never changes.
            raise VariableTypeError(f"'{symbol.name}' is not a scalar number; it cannot be watched")
        index = self._registering()
        user = self._user()
        now = _values.read_element(self._c, index, symbol, ())
        reference = None if _values.not_computed(symbol, now) else now
        self._callbacks.watches[user] = Watch(symbol, function, reference)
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
        return self._runner.running

    def run(
        self,
        until: Optional[float] = None,
        outputs: Optional[Sequence[str]] = None,
        every: Optional[float] = None,
        *,
        algorithm: Union[str, int, None] = None,
        rtol: Tolerance = None,
        atol: Tolerance = None,
        stats: Optional[bool] = False,
        doses: Any = None,
        relative_error: Tolerance = None,
        absolute_error: Tolerance = None,
    ) -> RunResult:
        """Runs the model from its initial section to its end, on this thread.

        ``until`` sets the end time ``tstop``; ``outputs`` names the variables
        to record (``"cvb"``, ``"drp(2)"``; by default ``default_outputs``);
        ``every`` gives rows at 0, every, 2 every, ... (by default every
        communication point), and the run's first point and the point where
        it ends are always rows; where ``cint`` does not divide ``every`` or
        the end time, the run takes the longest communication interval below
        ``cint`` that does, and puts ``cint`` back. ``algorithm`` sets ``ialg``
        by name or code (one of ``ALGORITHMS``); the tolerances ``rtol``
        (relative) and ``atol`` (absolute) apply to every state, or per
        state name when given as a mapping (the library's default is 1e-4
        for both); ``relative_error`` and ``absolute_error`` are their
        deprecated former names. These settings stay in the model's variables, like ``set()``.
        ``stats`` switches the integrator's end-of-run statistics (the model's
        ``wesitg``) on or off; None leaves the switch as it is.

        ``doses`` gives the run a dosing regimen: a list of :class:`Dose`, or
        a pandas DataFrame with the columns time, amt, cmt and optionally
        rate, ii and addl (an empty optional cell is 0). They are the run's
        only doses: a run without ``doses`` gives none. ``resume()``, and
        ``step()`` and ``run_to()`` after ``pre_step()``, go on with the
        doses of the latest ``run()`` or ``start()``. At one time the model's
        own events come first, then the doses. The result's ``doses`` lists
        the doses given.

        Settings a run cannot use (a dose into a variable that is not a
        state, a negative amount or rate, repeats without a positive
        interval, a value that is not finite, an end time that is not finite or not
        after the start, ``cint`` not positive, ``nstp`` below 1 for a
        fixed-step method) raise VariableValueError before the run. A run
        that fails (it ends before its end time without a stop, the library
        reports an error, or an output is not finite at its end) raises
        RunError with the reason and the partial result. Ctrl-C stops the
        run and raises RunInterrupted (a KeyboardInterrupt) with the rows so
        far; ``stop()`` from another thread ends it early and normally, with
        ``status`` "stopped". Either can be continued with ``resume()``.
        """
        self._runner.check_can_run()
        rtol, atol = tolerance_names(rtol, atol, relative_error, absolute_error)
        plan = RunPlan.make(
            self._library, until, outputs, every, algorithm, rtol, atol, stats, doses
        )
        return self._runner.run(self._runner.prepare(plan))

    def start(
        self,
        until: Optional[float] = None,
        outputs: Optional[Sequence[str]] = None,
        every: Optional[float] = None,
        *,
        algorithm: Union[str, int, None] = None,
        rtol: Tolerance = None,
        atol: Tolerance = None,
        stats: Optional[bool] = False,
        doses: Any = None,
        relative_error: Tolerance = None,
        absolute_error: Tolerance = None,
    ) -> "Future[RunResult]":
        """Starts the same run as ``run()`` on the library's worker thread.

        Returns a future of the RunResult (or of the RunError of a failed
        run); callbacks arrive on the worker thread. ``stop()`` ends the run
        early, with ``status`` "stopped".
        """
        self._runner.check_can_run()
        rtol, atol = tolerance_names(rtol, atol, relative_error, absolute_error)
        plan = RunPlan.make(
            self._library, until, outputs, every, algorithm, rtol, atol, stats, doses
        )
        return self._runner.start(self._runner.prepare(plan))

    def stop(self) -> None:
        """Asks the running simulation to stop; safe from any thread and from callbacks."""
        self._runner.stop()

    def resume(self, until: Optional[float] = None) -> RunResult:
        """Continues the last run from where it stopped, to its end time or to
        ``until`` (which then becomes the end time ``tstop``).

        Returns the whole run's result: the rows before the stop and those of
        the continuation, on the same grid and with the same outputs.
        """
        return self._runner.resume(until)

    def pre_step(self) -> float:
        """Runs only the initial section: states at their initial conditions. Returns the time."""
        return self._runner.pre_step()

    def step(self) -> float:
        """Runs one communication interval of an initialised run. Returns the time."""
        return self._runner.step()

    def run_to(self, t: float) -> float:
        """Runs on until the independent variable reaches ``t``; returns the time.

        The last interval is shortened to end exactly on ``t``. A run that was
        stopped or has reached its end goes on, and an end time ``tstop``
        before ``t`` is raised to ``t``. A time at or before the current one
        changes nothing. RunError when the run fails before ``t``; only
        ``stop()`` ends it early without one.
        """
        return self._runner.run_to(t)

    def reinitialize(self) -> None:
        """Makes the current point the starting point of the next fresh run."""
        index = self._open_index()
        if self.running:
            raise TarnsimError("the model cannot be reinitialized while it runs")
        self._c.TarnReinitialize(index)


#: What run() records for the methanol model when no outputs are named.
DEFAULT_OUTPUTS: Tuple[str, ...] = METHANOL_OUTPUTS


def _split_key(key: Key) -> Tuple[str, Tuple[int, ...]]:
    if isinstance(key, tuple):
        if not key:
            raise TypeError("an empty key names no variable")
        return key[0], tuple(key[1:])
    return key, ()
