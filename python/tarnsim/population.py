"""Virtual populations: one run per subject, summarised as the runs stream in.

Subject k's parameters depend only on (seed, k) (see ``_draws``), and each
subject runs in a fresh instance, so a subject's results are the same on one
process, on several, or on a cluster. Quantile bands are kept as histograms
(``_bands``) whose size does not grow with the number of subjects.
"""

from __future__ import annotations

import os
import signal
import threading
from concurrent.futures import FIRST_COMPLETED, Executor, Future, ProcessPoolExecutor, wait
from typing import Any, Dict, List, Mapping, NamedTuple, Optional, Sequence, Set, Tuple

import numpy

from ._bands import RELATIVE_ERROR, QuantileBands
from ._doses import dose_records
from ._draws import Marginal, Subjects, truncated
from . import _format, _native, _values
from ._grid import snap_scale
from ._library import Library
from ._plan import RunPlan
from ._sets import check_sets, fresh_runner
from .batch import _TASK_LOCK, _end_pool
from .errors import TarnsimError
from .symbols import Symbol

METRICS = ("cmax", "tmax", "auc")

__all__ = ["Marginal", "PopulationResult", "SubjectFailure", "population", "truncated"]


class SubjectFailure(NamedTuple):
    """A subject whose run did not complete: its number, parameters and reason."""

    subject: int
    parameters: Dict[str, float]
    reason: str


class _Chunk(NamedTuple):
    """What a worker sends back for a range of subjects."""

    first: int
    parameters: numpy.ndarray  # (subjects, parameters)
    statuses: List[str]
    reasons: List[str]
    times: Optional[numpy.ndarray]  # the grid of the completed runs, None without one
    values: numpy.ndarray  # (subjects, outputs, times); NaN for subjects that did not complete
    metrics: numpy.ndarray  # (subjects, outputs, metrics)


class PopulationResult:
    """A population's results.

    ``subjects``: a DataFrame, one row per subject (its number ``subject``),
    with its parameters, ``status`` and the metrics per output
    (``cmax_cvb``, ``tmax_cvb``, ``auc_cvb``: peak, time of the peak and
    trapezoidal area under the recorded course). ``bands``: a DataFrame of
    ``output``, ``time`` and one column per quantile (``q0.05``) over the
    subjects that completed; each value lies within ``accuracy`` (relative)
    of the exact quantile (inverted CDF). ``failures`` lists the subjects that
    did not complete; ``failed`` counts them.
    """

    accuracy = RELATIVE_ERROR

    def __init__(self, subjects: Any, bands: Any, failures: List[SubjectFailure]) -> None:
        self.subjects = subjects
        self.bands = bands
        self.failures = failures
        self.failed = len(failures)

    def plot(self, output: Optional[str] = None, observed: Any = None, ax: Any = None) -> Any:
        """The median and the outer band of an output over time (matplotlib);
        observed data (a DataFrame with ``time`` and the output's column)
        drawn as points over it. Returns the axes."""
        import matplotlib.pyplot as plt

        output = output if output is not None else self.bands["output"].iloc[0]
        rows = self.bands[self.bands["output"] == output]
        columns = [c for c in self.bands.columns if c.startswith("q")]
        levels = sorted(columns, key=lambda c: float(c[1:]))
        ax = ax if ax is not None else plt.subplots()[1]
        if len(levels) >= 2:
            low, high = levels[0], levels[-1]
            ax.fill_between(rows["time"], rows[low], rows[high], alpha=0.3, label=f"{low}–{high}")
        middle = min(levels, key=lambda c: abs(float(c[1:]) - 0.5))
        ax.plot(rows["time"], rows[middle], label=middle)
        if observed is not None:
            ax.plot(observed["time"], observed[output], "o", label="observed")
        ax.set_xlabel("time")
        ax.set_ylabel(output)
        ax.legend()
        return ax


def population(
    n: int,
    parameters: Mapping[str, Any],
    correlation: Any = None,
    *,
    seed: int,
    outputs: Sequence[str],
    until: Optional[float] = None,
    every: Optional[float] = None,
    doses: Any = None,
    quantiles: Sequence[float] = (0.05, 0.5, 0.95),
    metrics: Sequence[str] = METRICS,
    processes: Optional[int] = None,
    executor: Optional[Executor] = None,
    save: Optional[str] = None,
    library: Optional[str] = None,
    **run_options: Any,
) -> PopulationResult:
    """Runs ``n`` subjects whose parameters are drawn, and summarises them.

    ``parameters`` maps a variable to its distribution: a number (fixed),
    ``("normal", mean, sd)``, ``("lognormal", median, cv)``,
    ``("lognormal_sigma", median, sigma)``, ``("uniform", low, high)``, each
    optionally followed by lower and upper bounds, ``tarnsim.truncated(d,
    lower, upper)``, or one of ``tarnsim.normal/lognormal/uniform``.
    ``correlation`` correlates them on the normal scale (before each
    marginal's transform): a mapping ``{("bw", "vmaxc"): 0.5}`` or a square
    matrix in the order of ``parameters``. Subject k's values depend only on
    (``seed``, k).

    The runs go to ``processes`` worker processes (default: one per core) or
    to ``executor`` (for example a Dask ``Client.get_executor()``), a range of
    subjects per task, with a bounded number of tasks in flight, so that
    memory does not grow with ``n`` beyond the subjects' table. ``save``
    names an HDF5 file that receives every subject's course as it comes
    (``pandas.read_hdf(save, "courses", start=, stop=)`` or ``where=``
    reads it back in parts; its ``subjects`` key holds the subjects' table).
    Other keywords (``algorithm``, tolerances) are those of ``Model.run``.
    ``doses`` are given to every subject: a list of ``tarnsim.Dose`` (or
    mappings with its fields) or a DataFrame with the columns time, amt, cmt
    and optionally rate, ii and addl, as for ``Model.run``.
    """
    if isinstance(n, bool) or not isinstance(n, int) or n < 0:
        raise TarnsimError(f"n must be a non-negative integer, got {n!r}")
    unknown = [m for m in metrics if m not in METRICS]
    if unknown:
        raise TarnsimError(f"metrics are among {METRICS}, got {unknown}")
    if not all(0 <= q <= 1 for q in quantiles):
        raise TarnsimError(f"quantiles lie in [0, 1], got {list(quantiles)}")
    subjects = Subjects(seed, parameters, correlation)
    options = {"until": until, "outputs": list(outputs), "every": every, **run_options}
    loaded = Library.get(library)
    records = dose_records(loaded, doses) if doses is not None else []
    plan = RunPlan.make(loaded, **options, stats=None)
    check_sets(loaded, plan, [dict(zip(subjects.names, row)) for row in subjects.draw(0, min(n, 1))])
    if records and not hasattr(loaded.c, "TarnDoseAdd"):
        raise TarnsimError(f"{loaded.path} takes no doses from its host; give doses=None")
    workers = executor is None and _processes(processes)
    task = _Task(subjects, options, loaded.path, list(metrics), records)
    gatherer = _Gatherer(subjects.names, list(plan.labels), list(metrics), n, save)
    ranges = _ranges(n)
    if executor is not None:
        _stream(executor, task, ranges, 16, gatherer)
    else:
        pool = ProcessPoolExecutor(max_workers=min(workers, max(1, len(ranges))))
        try:
            _stream(pool, task, ranges, 2 * workers, gatherer)
        except BaseException:
            _end_pool(pool)
            raise
        pool.shutdown()
    return gatherer.result(quantiles)


def _processes(processes: Optional[int]) -> int:
    processes = processes if processes is not None else os.cpu_count() or 1
    if isinstance(processes, bool) or not isinstance(processes, int) or processes < 1:
        raise TarnsimError(f"processes must be a positive integer, got {processes!r}")
    return processes


def _ranges(n: int) -> List[range]:
    # Tasks long enough to cost little to hand out, short enough to balance.
    size = max(1, min(250, -(-n // 32)))
    return [range(start, min(start + size, n)) for start in range(0, n, size)]


def _stream(
    executor: Executor, task: "_Task", ranges: List[range], window: int, gatherer: "_Gatherer"
) -> None:
    """The tasks, at most window in flight, each gathered as it ends."""
    pending: Set["Future[_Chunk]"] = set()
    waiting = iter(ranges)
    try:
        while True:
            for subjects in waiting:
                pending.add(executor.submit(task, subjects.start, len(subjects)))
                if len(pending) >= window:
                    break
            if not pending:
                return
            done, pending = wait(pending, return_when=FIRST_COMPLETED)
            for future in done:
                gatherer.add(future.result())
    except BaseException:
        for future in pending:
            future.cancel()
        raise


class _Task:
    """A range of subjects run in a worker: their draws, runs and metrics."""

    def __init__(
        self,
        subjects: Subjects,
        options: Dict[str, Any],
        library: str,
        metrics: List[str],
        doses: List[_native.DoseRecord],
    ):
        self.subjects, self.options, self.library = subjects, options, library
        self.metrics, self.doses = metrics, doses

    def __call__(self, first: int, count: int) -> _Chunk:
        drawn = self.subjects.draw(first, count)
        with _TASK_LOCK:
            loaded = Library.get(self.library)
            plan = RunPlan.make(loaded, **self.options, stats=False)
            runs = _SubjectRuns(loaded, plan, self.subjects.names, self.doses)
            statuses, reasons, outcome = runs.run(drawn)
        chosen = [_native.TASK_METRICS.index(name) for name in self.metrics]
        return _Chunk(
            first,
            drawn,
            statuses,
            reasons,
            outcome.times,
            outcome.courses,
            outcome.metrics[:, :, chosen],
        )


class _SubjectRuns:
    """The runs of a task's subjects in the native helper, one call for all:
    each subject's values are checked first, and one that a run cannot take
    fails alone."""

    def __init__(
        self, library: Library, plan: RunPlan, names: Sequence[str], doses: List[_native.DoseRecord]
    ) -> None:
        self.library, self.plan, self.names = library, plan, list(names)
        self.targets = [library.resolve(name) for name in names]
        self.controls = {s.name for s in library.controls} & {s.name for s, _ in self.targets}
        with fresh_runner(library) as probe:
            self.controlled = plan.controls(library, probe.read)
        settings = [(_target(symbol), float(value)) for symbol, value in plan.settings.items()]
        if plan.stats is not None:
            settings.append((_target(plan.stats[0]), float(plan.stats[1])))
        tolerances = [
            (var, setter == "TarnSetAbsoluteError", value) for setter, var, value in plan.tolerances
        ]
        cint, end = library.cint_symbol, library.end_symbol
        self.task_plan = _native.TaskPlan(
            [_target(symbol, where) for symbol, where in self.targets],
            settings,
            tolerances,
            doses,
            _target(cint) if cint is not None else None,
            end.number if end is not None else None,
        )

    def run(self, drawn: numpy.ndarray) -> Tuple[List[str], List[str], _native.TaskOutcome]:
        """Each subject's status and reason, and what the runs gave."""
        count = len(drawn)
        refused = [""] * count
        intervals = numpy.full((count, 2), numpy.nan)
        for k, row in enumerate(drawn.tolist()):
            try:
                intervals[k] = self._check(row)
            except TarnsimError as error:
                refused[k] = f"parameters {dict(zip(self.names, row))}: {error}"
        runnable = numpy.array([not reason for reason in refused], dtype=bool)
        outcome = _scatter(self._run_native(drawn[runnable], intervals[runnable]), runnable)
        statuses, reasons = [], []
        for k in range(count):
            if refused[k]:
                statuses.append("failed")
                reasons.append(refused[k])
                continue
            status, reason = _judged(outcome.subjects[k], outcome.reasons[k], self.plan.labels)
            statuses.append(status)
            reasons.append(reason)
        return statuses, reasons, outcome

    def _check(self, row: List[float]) -> Tuple[float, float]:
        """Refuses values a run cannot take; the communication interval the
        subject's run needs and the one to put back (NaN for none)."""
        pending = {}
        for (symbol, where), value in zip(self.targets, row):
            _values.check_value(symbol, value, where)
            if symbol.name in self.controls:
                pending[symbol.name] = value
        values = self.plan.controls(self.library, lambda s: self.controlled[s.name], pending)
        interval = self.plan.interval(self.library, values)
        return (numpy.nan, numpy.nan) if interval is None else (interval[1], interval[2])

    def _run_native(self, values: numpy.ndarray, intervals: numpy.ndarray) -> _native.TaskOutcome:
        library, labels = self.library, self.plan.labels
        time_var = library.time_symbol.number  # type: ignore[union-attr]
        if not library.acquire_run():
            raise TarnsimError("another run is in progress in this process")
        recorder = library.recorder
        catching = _catches_interrupts() and recorder.catch_interrupts(_native.CATCH_STOP)
        task = _native.Task(library.c, recorder, library.defaults(), time_var, len(labels))
        try:
            every = self.plan.every
            recorder.prepare(
                time_var,
                self.plan.outputs,
                every,
                snap_scale(every) if every is not None else 0.0,
                numpy.empty(0),
                numpy.empty((0, len(labels))),
                None,
            )
            outcome = task.run(self.task_plan, values, intervals)
        finally:
            task.close()
            # The helper's instances are gone: no Model is the latest any more.
            library.latest_index = 0
            late = catching and recorder.catch_interrupts(_native.CATCH_NONE)
            late = late and recorder.take_interrupt()
            library.release_run()
        if late:
            _interrupt_last(outcome)
        return outcome


def _target(symbol: Symbol, where: Tuple[int, ...] = ()) -> _native.Target:
    return (symbol.number, int(symbol.datatype), where)


def _catches_interrupts() -> bool:
    """Whether Ctrl-C is Python's own here: the helper then stops the run it comes in."""
    return (
        threading.current_thread() is threading.main_thread()
        and signal.getsignal(signal.SIGINT) is signal.default_int_handler
    )


def _interrupt_last(outcome: _native.TaskOutcome) -> None:
    """Ctrl-C after the last run's last output point: that run counts as interrupted."""
    ran = numpy.flatnonzero(outcome.subjects["status"] != _native.SUBJECT_NOT_RUN)
    if len(ran):
        last = ran[-1]
        outcome.subjects["status"][last] = _native.SUBJECT_INTERRUPTED
        outcome.courses[last] = numpy.nan
        outcome.metrics[last] = numpy.nan


def _scatter(ran: _native.TaskOutcome, runnable: numpy.ndarray) -> _native.TaskOutcome:
    """The outcome of the subjects that ran, in the places of all the task's."""
    if runnable.all():
        return ran
    count = len(runnable)
    subjects = numpy.zeros(count, dtype=_native.SUBJECT_DTYPE)
    subjects["status"] = _native.SUBJECT_FAILED
    metrics = numpy.full((count,) + ran.metrics.shape[1:], numpy.nan)
    courses = numpy.full((count,) + ran.courses.shape[1:], numpy.nan)
    subjects[runnable], metrics[runnable], courses[runnable] = ran.subjects, ran.metrics, ran.courses
    reasons = [""] * count
    for k, reason in zip(numpy.flatnonzero(runnable).tolist(), ran.reasons):
        reasons[k] = reason
    return _native.TaskOutcome(subjects, metrics, ran.times, courses, reasons)


def _judged(subject: Any, said: str, labels: Sequence[str]) -> Tuple[str, str]:
    """A subject's status and the reason it did not complete, as a Model's
    run would give them."""
    code = int(subject["status"])
    at = _format.number(float(subject["time"]))
    told = _format.verdict([said])
    if code == _native.SUBJECT_COMPLETED:
        return "completed", ""
    if code == _native.SUBJECT_FAILED:
        return "failed", _format.failure(f"the run failed at t = {at}", told)
    if code == _native.SUBJECT_ENDED_EARLY:
        end = _format.number(float(subject["end"]))
        early = f"the run stopped at t = {at}, before its end time {end}"
        return "failed", _format.failure(early, told)
    if code == _native.SUBJECT_NON_FINITE:
        label, value = labels[int(subject["output"])], _format.number(float(subject["value"]))
        return "failed", f"the run ended with {label} = {value} at t = {at}"
    if code == _native.SUBJECT_INTERRUPTED:
        return "interrupted", _interrupted(int(subject["rows"]), float(subject["last_row"]))
    if code == _native.SUBJECT_NOT_RUN:
        return "interrupted", "Ctrl-C ended its task before its run"
    return "failed", _format.failure(_FAILURES[code], told)


_FAILURES = {
    _native.SUBJECT_OUT_OF_MEMORY: "the run was stopped: no memory left for its output points",
    _native.SUBJECT_OFF_GRID: "its output points are not those of the other subjects",
    _native.SUBJECT_DOSE_REFUSED: "the library refused a dose",
    _native.SUBJECT_NO_INSTANCE: "the library's table of model instances is full",
}


def _interrupted(rows: int, last: float) -> str:
    if not rows:
        return "the run was interrupted before its first output point"
    kept = "1 row" if rows == 1 else f"{rows} rows"
    return f"the run was interrupted at t = {last:g} ({kept} kept)"


class _Gatherer:
    """Subjects, bands and the saved courses, filled as chunks come in."""

    def __init__(self, names: List[str], labels: List[str], metrics: List[str], n: int, save: Optional[str]):
        self.names, self.labels, self.metrics = names, labels, metrics
        self.parameters = numpy.full((n, len(names)), numpy.nan)
        self.values = numpy.full((n, len(labels), len(metrics)), numpy.nan)
        self.statuses = numpy.full(n, "interrupted", dtype=object)
        self.failures: List[SubjectFailure] = []
        self.times: Optional[numpy.ndarray] = None
        self.bands: Optional[QuantileBands] = None
        self.store = _open_store(save)

    def add(self, chunk: _Chunk) -> None:
        rows = slice(chunk.first, chunk.first + len(chunk.statuses))
        self.parameters[rows] = chunk.parameters
        self.values[rows] = chunk.metrics
        self.statuses[rows] = chunk.statuses
        for k, (status, reason) in enumerate(zip(chunk.statuses, chunk.reasons)):
            if status != "completed":
                parameters = dict(zip(self.names, map(float, chunk.parameters[k])))
                self.failures.append(SubjectFailure(chunk.first + k, parameters, reason))
        if chunk.times is None:
            return
        if self.times is None:
            self.times = chunk.times
            self.bands = QuantileBands(len(self.labels), len(self.times))
        if not numpy.array_equal(chunk.times, self.times):
            raise TarnsimError("subjects' runs gave different output points; give every=")
        assert self.bands is not None
        self.bands.add(chunk.values)
        if self.store is not None:
            self._save(chunk)

    def _save(self, chunk: _Chunk) -> None:
        import pandas

        assert self.times is not None
        completed = numpy.array([s == "completed" for s in chunk.statuses])
        count, width = int(completed.sum()), len(self.times)
        subject = numpy.arange(chunk.first, chunk.first + len(chunk.statuses))[completed]
        columns: Dict[str, Any] = {
            "subject": numpy.repeat(subject, width),
            "time": numpy.tile(self.times, count),
        }
        for j, label in enumerate(self.labels):
            columns[label] = chunk.values[completed, j].reshape(-1)
        self.store.append("courses", pandas.DataFrame(columns), data_columns=["subject"], index=False)

    def result(self, quantiles: Sequence[float]) -> PopulationResult:
        import pandas

        table: Dict[str, Any] = {"subject": numpy.arange(len(self.statuses))}
        table.update({name: self.parameters[:, k] for k, name in enumerate(self.names)})
        table["status"] = self.statuses
        for j, label in enumerate(self.labels):
            for m, metric in enumerate(self.metrics):
                table[f"{metric}_{label}"] = self.values[:, j, m]
        subjects = pandas.DataFrame(table)
        bands = self._bands(list(quantiles))
        if self.store is not None:
            self.store.put("subjects", subjects.astype({"status": str}), format="table")
            self.store.close()
        self.failures.sort(key=lambda f: f.subject)
        return PopulationResult(subjects, bands, self.failures)

    def _bands(self, quantiles: List[float]) -> Any:
        import pandas

        columns = [f"q{q:g}" for q in quantiles]
        if self.bands is None or self.times is None:
            return pandas.DataFrame(columns=["output", "time", *columns])
        found = self.bands.quantiles(quantiles)
        width = len(self.times)
        table: Dict[str, Any] = {
            "output": numpy.repeat(self.labels, width),
            "time": numpy.tile(self.times, len(self.labels)),
        }
        for k, column in enumerate(columns):
            table[column] = found[k].reshape(-1)
        return pandas.DataFrame(table)


def _open_store(save: Optional[str]) -> Any:
    if save is None:
        return None
    import pandas

    return pandas.HDFStore(save, mode="w", complevel=1, complib="blosc:lz4")
