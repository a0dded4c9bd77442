"""The runner: one model instance's runs, from a run plan to the result or
the error of how the run ended. It owns the instance, the settings the user
stored since the last fresh run, the recorder's part in each run and the run
lock while a run goes."""

from __future__ import annotations

import itertools
import math
import os
import sys
import warnings
from concurrent.futures import Future
from typing import Any, Callable, Dict, List, Optional, Tuple

from . import _doses, _format, _values
from ._library import Library
from ._plan import RunPlan, real
from ._running import (
    END_TOLERANCE,
    Callbacks,
    Collector,
    Instance,
    InterruptGuard,
    RunControl,
    Setting,
)
from .errors import OverwrittenSettingWarning, TarnsimError, VariableValueError
from .results import RunResult
from .symbols import Symbol

_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep
_ANOTHER_RUN = (
    "another run is in progress in this process (one run at a time; "
    "run_many() spreads runs over processes)"
)


class Runner:
    """Runs one new instance of a library."""

    def __init__(self, library: Library, callbacks: Callbacks) -> None:
        index = library.create_instance()
        self.library = library
        self.c = library.c
        self.control = RunControl(library, index)
        self.instance = Instance(library, index, self.control, callbacks)
        library.attach(index, self.instance)
        self.initialised = False
        # What the user stored since the last fresh run, by variable and subscripts.
        self._settings: Dict[Tuple[int, Tuple[int, ...]], Setting] = {}
        self._last_run: Optional[Collector] = None

    @property
    def index(self) -> int:
        return self.control.index

    @property
    def running(self) -> bool:
        return self.control.blocking_run or self.control.background

    def open_index(self) -> int:
        if self.control.closed:
            raise TarnsimError("the model is closed")
        return self.control.index

    def time(self) -> float:
        self.open_index()
        return self.instance.time()

    # ---- values ---------------------------------------------------------------

    def assign(
        self, symbol: Symbol, where: Tuple[int, ...], value: Any, allow_nonfinite: bool = False
    ) -> None:
        """Stores the user's value; the run checks that the model keeps it."""
        index = self.open_index()
        if symbol.is_array and not where:
            _values.write_whole(self.c, index, symbol, value, allow_nonfinite)
            elements = list(
                itertools.product(*(range(1, extent + 1) for extent in symbol.dimensions))
            )
        else:
            _values.write_element(self.c, index, symbol, value, where, allow_nonfinite)
            elements = [where]
        for element in elements:
            stored = _values.read_element(self.c, index, symbol, element)
            self._settings[(symbol.number, element)] = Setting(symbol, element, stored)

    def read(self, symbol: Symbol) -> _values.Scalar:
        """A scalar's value, for the package's own checks."""
        return _values.read_element(self.c, self.open_index(), symbol, ())

    def store(self, symbol: Optional[Symbol], value: Any) -> None:
        """A write of the package's own, not reported as the user's setting."""
        if symbol is not None:
            _values.write_element(self.c, self.open_index(), symbol, value, ())

    # ---- runs -----------------------------------------------------------------

    def check_can_run(self) -> None:
        """Refuses a run this model cannot make now, before anything is changed for it."""
        self.open_index()
        if self.library.latest_index != self.index:
            raise TarnsimError(
                "the library runs only the most recently created model instance, and that is "
                "not this one; create a new Model"
            )
        if Library.run_in_progress():
            raise TarnsimError(_ANOTHER_RUN)

    def prepare(
        self, plan: RunPlan, on_row: Optional[Callable[[float, List[float]], None]] = None
    ) -> Collector:
        """Checks the plan against the model's values (refusing settings a
        run cannot use before anything is changed), then puts it in place;
        the collector of the run."""
        self.check_can_run()
        index = self.open_index()
        interval = plan.interval(self.library, plan.controls(self.library, self.read))
        for symbol, value in plan.settings.items():
            self.assign(symbol, (), value)
        for setter, var, value in plan.tolerances:
            getattr(self.c, setter)(index, var, value)
        if plan.stats is not None:
            self.store(*plan.stats)
        _doses.schedule(self.library, index, plan.doses)
        if interval is not None:
            # The run sets the interval and puts the user's back: no setting of theirs.
            self._settings.pop((interval[0].number, ()), None)
        time_var = self.library.time_symbol.number  # type: ignore[union-attr]
        return Collector(
            plan.labels, time_var, plan.outputs, plan.every, on_row, interval, plan.units
        )

    def run(self, collector: Collector) -> RunResult:
        """A fresh run on this thread: the result, or the error of how it ended."""
        self._run_blocking(lambda: self.c.TarnStartBlocking(self.index), collector, fresh=True)
        return self._finish(collector)

    def start(self, collector: Collector) -> "Future[RunResult]":
        """A fresh run on the library's worker thread."""
        self._acquire_run()
        future: "Future[RunResult]" = Future()
        future.set_running_or_notify_cancel()
        try:
            self.instance.begin(collector, self._take_settings(), background=True)
        except BaseException:
            self.library.release_run()
            raise
        self._last_run = collector
        self.control.begin_background(future)
        self.initialised = True
        self.instance.apply_interval(collector, run=True)
        self.c.TarnStart(self.index)
        return future

    def resume(self, until: Optional[float]) -> RunResult:
        """Continues the last run, to its end time or to until."""
        self._require_initialised()
        if self._last_run is None:
            raise TarnsimError("there is no run to resume; call run() first")
        self.check_can_run()
        now = self.instance.time()
        end = self.instance.end_time()
        if until is not None:
            until = real("until", until)
            if not (math.isfinite(until) and until > now):
                raise VariableValueError(
                    f"until = {_format.number(until)}: a run resumes to a finite time after "
                    f"the current one ({_format.number(now)})"
                )
            self.store(self.library.end_symbol, until)
        elif end is not None and now >= end - END_TOLERANCE * max(abs(end), 1.0):
            raise TarnsimError(
                f"the run has reached its end time {_format.number(end)}; "
                "give until= to run further"
            )
        collector = self._last_run.continued()
        self._run_blocking(lambda: self.c.TarnContinueBlocking(self.index), collector)
        return self._finish(collector)

    def pre_step(self) -> float:
        self._run_blocking(lambda: self.c.TarnPreStep(self.index), None, fresh=True)
        self._raise_failure(RunResult.empty(), check_end=False)
        return self.time()

    def step(self) -> float:
        self._require_initialised()
        self._run_blocking(lambda: self.c.TarnStep(self.index), None)
        self._raise_failure(RunResult.empty(), check_end=False)
        return self.time()

    def run_to(self, t: float) -> float:
        self._require_initialised()
        target = real("t", t)
        if not math.isfinite(target):
            raise VariableValueError(f"t = {_format.number(target)}: run_to() takes a finite time")
        if target <= self.time():
            return self.time()
        self.check_can_run()
        end = self.library.end_symbol
        if end is not None and float(self.read(end)) < target:
            self.store(end, target)
        # The library goes on only from a run whose stop flag is down.
        if self.library.has("zzstopflag"):
            self.store(self.library.symbol("zzstopflag"), False)
        self._run_blocking(lambda: self.c.TarnRunToTime(self.index, target), None)
        self._raise_failure(RunResult.empty(), target)
        return self.time()

    def stop(self) -> None:
        if not self.control.closed:
            self.instance.stop()

    def _require_initialised(self) -> None:
        if not self.initialised:
            raise TarnsimError(
                "the model has not been initialised for a run; call pre_step() or run() first"
            )

    def _acquire_run(self) -> None:
        self.check_can_run()
        if not self.library.acquire_run():
            raise TarnsimError(_ANOTHER_RUN)

    def _run_blocking(
        self, call: Callable[[], None], collector: Optional[Collector], fresh: bool = False
    ) -> None:
        self._acquire_run()
        guard = InterruptGuard(self.instance)
        try:
            try:
                self.control.blocking_run = True
                self.instance.begin(collector, self._take_settings() if fresh else ())
                guard.catch()
                self.instance.apply_interval(collector, run=True)
                call()
            finally:
                self.instance.apply_interval(collector, run=False)
                self.control.blocking_run = False
                if fresh or collector is not None:
                    self._last_run = collector
                self.instance.end()
        finally:
            # Whatever was raised; Ctrl-C reaches Python again only after this.
            self.library.release_run()
            guard.release()
        self.initialised = True
        for text in self.instance.replaced:
            warnings.warn(text, OverwrittenSettingWarning, stacklevel=_caller_level())
        raised = self.instance.take_raised()
        if raised is not None:
            raise raised

    def _finish(self, collector: Collector) -> RunResult:
        result = collector.result
        self._raise_failure(result)
        return result

    def _raise_failure(
        self, result: RunResult, target: Optional[float] = None, check_end: bool = True
    ) -> None:
        error = self.instance.outcome(result, target, check_end)
        if error is not None:
            raise error

    def _take_settings(self) -> List[Setting]:
        settings = list(self._settings.values())
        self._settings.clear()
        return settings


def _caller_level() -> int:
    """The stack level of the first caller outside the package, for a warning."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE):
        frame, level = frame.f_back, level + 1  # type: ignore[assignment]
    return level
