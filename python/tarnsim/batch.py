"""Batches of runs spread over processes."""

from __future__ import annotations

import os
import sys
import threading
from concurrent.futures import Executor, Future, ProcessPoolExecutor, as_completed
from typing import (
    Any,
    Callable,
    Dict,
    Iterable,
    List,
    Mapping,
    NamedTuple,
    Optional,
    Sequence,
    Tuple,
    Union,
)

import numpy

from ._doses import DoseRecord, by_set
from ._library import Library
from ._plan import RunPlan, Tolerance, tolerance_names
from ._sets import Outcome, check_sets, run_sets
from .errors import BatchError, BatchInterrupted, RunError, RunInterrupted, TarnsimError
from .model import Model
from .results import RunResult

Progress = Callable[[int, int], None]

# Runs in one process share the model's storage, so tasks that an executor
# hands to several threads of one process take turns.
_TASK_LOCK = threading.Lock()


def run_one(
    parameters: Mapping[str, Any], options: Mapping[str, Any], library: Optional[str] = None
) -> RunResult:
    """One run of a batch: a fresh Model of the library, the parameters set,
    then ``Model.run(**options)``."""
    with _TASK_LOCK:
        with Model(library) as model:
            model.update(parameters)
            return model.run(**options)


def _run_task(
    sets: Sequence[Mapping[str, Any]],
    options: Mapping[str, Any],
    library: Optional[str],
    doses: Sequence[Sequence[DoseRecord]],
) -> List[Outcome]:
    """Runs of a batch, one after the other, each as ``run_one`` makes it
    (the options checked once) with its own doses; a failed run comes back
    as its RunError, so that the batch goes on."""
    with _TASK_LOCK:
        loaded = Library.get(library)
        return run_sets(loaded, RunPlan.make(loaded, **options, stats=False), sets, doses)


class RunFailure(NamedTuple):
    """A run of a batch that failed or was interrupted: its position,
    parameters and reason."""

    index: int
    parameters: Dict[str, Any]
    reason: str
    error: Union[RunError, RunInterrupted]


class BatchResult(List[RunResult]):
    """The results of a batch in input order. A failed run's entry is its
    partial result (``status`` "failed"); ``failures`` lists those runs, and
    ``parameters`` holds every run's parameter set."""

    def __init__(
        self,
        results: Iterable[RunResult],
        failures: Sequence[RunFailure],
        parameters: Sequence[Mapping[str, Any]],
    ) -> None:
        super().__init__(results)
        self.failures: List[RunFailure] = list(failures)
        self.parameters: List[Dict[str, Any]] = [dict(p) for p in parameters]

    def to_pandas(self) -> Any:
        """One long DataFrame of every run: a ``run`` column (the run's
        position in the batch), one column per parameter of the sets with the
        values the run was given, a ``status`` column (``"completed"``,
        ``"failed"`` or ``"interrupted"``), then ``time`` and the outputs, a row
        per output point. A run that did not complete keeps the rows it
        reached before it ended, or has one row of NaN time and outputs where
        it reached none, so that its parameters are there too;
        ``attrs["units"]`` gives the units of the time and the outputs."""
        frame = self._long_table()
        described = [result for result in self if result.status == "completed"] or list(self)
        frame.attrs["units"] = dict(described[0].units) if described else {}
        return frame

    @property
    def doses(self) -> Any:
        """The doses the runs gave, one long DataFrame: a ``run`` column (the
        run's position in the batch), then each run's ``RunResult.doses``."""
        import pandas

        columns = ["run", "time", "cmt", "amt", "rate"]
        rows = [(run, *dose) for run, result in enumerate(self) for dose in result.given]
        frame = pandas.DataFrame(rows, columns=columns)
        return frame.astype({"run": int, "time": float, "cmt": str, "amt": float, "rate": float})

    def _long_table(self) -> Any:
        import pandas

        names = list(dict.fromkeys(name for p in self.parameters for name in p))
        keys = max((list(result) for result in self), key=len, default=["time"])
        runs = [
            (run, parameters, result.status, _rows(result, keys))
            for run, (parameters, result) in enumerate(zip(self.parameters, self))
        ]
        if not runs:
            return pandas.DataFrame(columns=["run", *names, "status", *keys])
        values = {name: [parameters.get(name) for _, parameters, _, _ in runs] for name in names}
        if not all(_one_type(column) for column in values.values()):
            return _long_table_by_run(runs, names)
        counts = numpy.array([len(rows["time"]) for _, _, _, rows in runs])
        columns: Dict[str, Any] = {"run": numpy.repeat(numpy.arange(len(runs)), counts)}
        for name, column in values.items():
            columns[name] = numpy.repeat(pandas.Series(column).to_numpy(), counts)
        columns["status"] = numpy.repeat(numpy.array([status for _, _, status, _ in runs]), counts)
        for key in keys:
            columns[key] = numpy.concatenate([rows[key] for _, _, _, rows in runs])
        return pandas.DataFrame(columns)


def _rows(result: RunResult, keys: List[str]) -> Dict[str, numpy.ndarray]:
    """The run's columns under every key of the table; one row of NaN for a
    run that reached no output point."""
    if len(result["time"]):
        return {key: result[key] for key in keys}
    return {key: numpy.full(1, numpy.nan) for key in keys}


def _one_type(values: List[Any]) -> bool:
    """Whether the values are scalars all of one type (no parameter missing),
    so that a column of them has the type each run's rows would have."""
    first = type(values[0])
    scalar = first in (float, int, bool, str, bytes) or issubclass(first, numpy.generic)
    return scalar and all(type(v) is first for v in values)


def _long_table_by_run(runs: List[Any], names: List[str]) -> Any:
    # Parameters of mixed types, or missing from some sets: pandas decides
    # the column types from the runs' rows.
    import pandas

    frames = []
    for run, parameters, status, rows in runs:
        count = len(rows["time"])
        columns: Dict[str, Any] = {"run": numpy.full(count, run)}
        for name in names:
            columns[name] = [parameters.get(name)] * count
        columns["status"] = [status] * count
        columns.update(rows)
        frames.append(pandas.DataFrame(columns))
    return pandas.concat(frames, ignore_index=True)


def run_many(
    parameter_sets: Union[Iterable[Mapping[str, Any]], Any],
    processes: Optional[int] = None,
    executor: Optional[Executor] = None,
    *,
    until: Optional[float] = None,
    outputs: Optional[Sequence[str]] = None,
    every: Optional[float] = None,
    algorithm: Union[str, int, None] = None,
    rtol: Tolerance = None,
    atol: Tolerance = None,
    progress: Union[Progress, bool, None] = None,
    errors: str = "raise",
    library: Optional[str] = None,
    doses: Any = None,
    relative_error: Tolerance = None,
    absolute_error: Tolerance = None,
) -> BatchResult:
    """Runs the model once per parameter set and returns the results in input order.

    Each parameter set maps variable names (``"dose"``, ``"drp(2)"``) to the
    values a fresh Model gets before its run; a pandas DataFrame stands for
    one set per row (see ``tarnsim.sample``). ``to_pandas()`` of the result
    gives all runs as one long table. The keywords are those of
    ``Model.run``, and ``library`` that of ``Model``. Every name and value, and
    the keywords, are checked before
    any run starts; a bad one raises the error of ``Model.set`` naming its
    parameter set. Instances in one process share the model's storage, so the
    runs go to ``processes`` worker processes (default: one per core), or to
    ``executor``, any ``concurrent.futures.Executor`` whose workers can import
    this package, for example a Dask cluster's ``Client.get_executor()``.
    The executor is not shut down. Worker processes start the way
    ``multiprocessing`` starts them by default; where that is spawn or
    forkserver, a script must guard its entry with ``if __name__ == "__main__":``.

    ``doses`` gives every run the doses ``Model.run`` takes; a DataFrame of
    doses with a ``set`` column gives each row to the run of the parameter
    set at that position instead. Each result's ``doses`` lists the doses
    its run gave.

    A run that fails does not stop the others. With ``errors="raise"`` (the
    default) a BatchError follows once all have ended, carrying every result
    and, per failed run, its index, parameters and reason; ``errors="keep"``
    returns them instead (the BatchResult's ``failures``); its long table
    (``to_pandas()``) holds every run, each with the parameters it was given
    and a ``status`` column, to tell the failed runs' rows from the others.

    Ctrl-C stops the runs in progress and raises BatchInterrupted (a
    KeyboardInterrupt) with the runs that completed; of worker processes the
    batch started itself none is left. A run that one worker alone is
    interrupted in is reported as a failed run, and the others go on.

    ``progress`` shows how far the batch is: by default a progress bar on
    standard error when that is a terminal, nothing otherwise; False for
    nothing; or a function called once per run as ``progress(done, total)``,
    with the number of runs done so far (the runs of one task come back
    together).
    """
    rtol, atol = tolerance_names(rtol, atol, relative_error, absolute_error)
    if errors not in ("raise", "keep"):
        raise TarnsimError(f'errors is "raise" or "keep", got {errors!r}')
    if hasattr(parameter_sets, "to_dict") and hasattr(parameter_sets, "columns"):
        parameter_sets = parameter_sets.to_dict("records")  # a DataFrame: one set per row
    sets = [dict(parameters) for parameters in parameter_sets]
    options: Dict[str, Any] = {
        "until": until,
        "outputs": list(outputs) if outputs is not None else None,
        "every": every,
        "algorithm": algorithm,
        "rtol": rtol,
        "atol": atol,
    }
    options["doses"], own_doses = by_set(doses, len(sets))
    if executor is None:
        if processes is None:
            processes = os.cpu_count() or 1
        if isinstance(processes, bool) or not isinstance(processes, int) or processes < 1:
            raise TarnsimError(f"processes must be a positive integer, got {processes!r}")
    if Library.run_in_progress():
        # Forked workers would inherit the run's thread state half-way.
        raise TarnsimError("run_many cannot start while a run is in progress in this process")
    library, records = _check_batch(sets, options, library, own_doses)
    with _Progress(progress, len(sets)) as report:
        if executor is not None:
            batch = _gather(executor, sets, options, library, records, report)
        else:
            pool = ProcessPoolExecutor(max_workers=min(processes, max(1, len(sets))))
            try:
                batch = _gather(pool, sets, options, library, records, report)
            except BaseException:
                _end_pool(pool)
                raise
            pool.shutdown()
    if batch.failures and errors == "raise":
        raise BatchError(batch)
    return batch


def _check_batch(
    sets: List[Dict[str, Any]], options: Mapping[str, Any], library: Optional[str], doses: List[Any]
) -> Tuple[str, List[List[DoseRecord]]]:
    """Every name and value of every set, its doses and the run's options,
    before any run; the path of the library, for the workers to load, and
    each set's doses."""
    loaded = Library.get(library)
    records = check_sets(loaded, RunPlan.make(loaded, **options, stats=None), sets, doses)
    return loaded.path, records


def _tasks(runs: int) -> List[range]:
    """The runs of a batch grouped into tasks: enough tasks to keep every
    worker busy to the end, each long enough that handing it to a worker
    costs little beside its runs."""
    size = max(1, min(_MAX_TASK_RUNS, -(-runs // _MIN_TASKS)))
    return [range(start, min(start + size, runs)) for start in range(0, runs, size)]


# A task of the longest kind takes about a tenth of a second.
_MIN_TASKS = 64
_MAX_TASK_RUNS = 100


def _gather(
    executor: Executor,
    sets: List[Dict[str, Any]],
    options: Dict[str, Any],
    library: str,
    doses: List[List[DoseRecord]],
    report: Progress,
) -> BatchResult:
    tasks = _tasks(len(sets))
    futures: Dict["Future[List[Outcome]]", range] = {
        executor.submit(
            _run_task, sets[task.start : task.stop], options, library, doses[task.start : task.stop]
        ): task
        for task in tasks
    }
    outcomes: List[Optional[Outcome]] = [None] * len(sets)
    done = 0
    try:
        for future in as_completed(futures):
            task = futures[future]
            outcomes[task.start : task.stop] = future.result()
            for _ in task:
                done += 1
                report(done, len(sets))
    except BaseException as error:
        for future in futures:
            future.cancel()
        if isinstance(error, KeyboardInterrupt):
            raise BatchInterrupted(_batch(outcomes, sets)) from None
        raise
    return _batch(outcomes, sets)


def _batch(outcomes: List[Optional[Outcome]], sets: List[Dict[str, Any]]) -> BatchResult:
    """The batch of the runs' outcomes; a run without one was interrupted."""
    results: List[RunResult] = []
    failures: List[RunFailure] = []
    for k, outcome in enumerate(outcomes):
        if isinstance(outcome, (RunError, RunInterrupted)):
            failures.append(RunFailure(k, sets[k], str(outcome), outcome))
            results.append(
                outcome.result if outcome.result is not None else RunResult(status="failed")
            )
        elif outcome is None:
            results.append(RunResult(status="interrupted"))
        else:
            results.append(outcome)
    return BatchResult(results, failures, sets)


def _end_pool(pool: ProcessPoolExecutor) -> None:
    """Ends the pool's workers now, runs and all: leaving a pool otherwise
    waits for every task already handed to it."""
    workers = list((pool._processes or {}).values())  # no public way to reach them
    pool.shutdown(wait=False, cancel_futures=True)
    for worker in workers:
        worker.terminate()
    for worker in workers:
        worker.join()


class _Progress:
    """How far a batch is: the caller's function, a bar on a terminal, or nothing."""

    def __init__(self, progress: Union[Progress, bool, None], total: int) -> None:
        self._report: Optional[Progress] = None
        self._bar: Any = None
        if callable(progress):
            self._report = progress
        elif progress is True or (progress is None and sys.stderr.isatty()):
            self._bar = _bar(total)

    def __enter__(self) -> Progress:
        return self

    def __exit__(self, *exc_info: object) -> None:
        if self._bar is not None:
            self._bar.close()

    def __call__(self, done: int, total: int) -> None:
        if self._report is not None:
            self._report(done, total)
        elif self._bar is not None:
            self._bar.update(1)


def _bar(total: int) -> Any:
    try:
        from tqdm import tqdm
    except ImportError:
        return _TextBar(total)
    return tqdm(total=total, desc="run_many", unit="run", file=sys.stderr)


class _TextBar:
    """A one-line counter where tqdm is not installed."""

    def __init__(self, total: int) -> None:
        self._done, self._total = 0, total

    def update(self, count: int) -> None:
        self._done += count
        sys.stderr.write(f"\rrun_many: {self._done}/{self._total} runs")
        sys.stderr.flush()

    def close(self) -> None:
        sys.stderr.write("\n")
