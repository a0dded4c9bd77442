"""Batches of runs spread over processes."""

from __future__ import annotations

import logging
import os
import threading
from concurrent.futures import Executor, Future, ProcessPoolExecutor, as_completed
from typing import Any, Callable, Dict, Iterable, List, Mapping, Optional, Sequence, Union

from ._library import Library
from .errors import TarnsimError
from .model import Model, Tolerance
from .results import RunResult

logger = logging.getLogger("tarnsim")

Progress = Callable[[int, int], None]

# Runs in one process share the model's storage, so tasks that an executor
# hands to several threads of one process take turns.
_TASK_LOCK = threading.Lock()


def run_one(parameters: Mapping[str, Any], options: Mapping[str, Any]) -> RunResult:
    """One run of a batch: a fresh Model, the parameters set, then ``Model.run(**options)``."""
    with _TASK_LOCK:
        with Model() as model:
            model.update(parameters)
            return model.run(**options)


def run_many(
    parameter_sets: Iterable[Mapping[str, Any]],
    processes: Optional[int] = None,
    executor: Optional[Executor] = None,
    *,
    until: Optional[float] = None,
    outputs: Optional[Sequence[str]] = None,
    every: Optional[float] = None,
    algorithm: Union[str, int, None] = None,
    relative_error: Tolerance = None,
    absolute_error: Tolerance = None,
    progress: Optional[Progress] = None,
) -> List[RunResult]:
    """Runs the model once per parameter set and returns the results in input order.

    Each parameter set maps variable names (``"dose"``, ``"drp(2)"``) to the
    values a fresh Model gets before its run; the keywords are those of
    ``Model.run``. Instances in one process share the model's storage, so the
    runs go to ``processes`` worker processes (default: one per core), or to
    ``executor``, any ``concurrent.futures.Executor`` whose workers can import
    this package, for example a Dask cluster's ``Client.get_executor()``.
    The executor is not shut down. Worker processes start the way
    ``multiprocessing`` starts them by default; where that is spawn or
    forkserver, a script must guard its entry with ``if __name__ == "__main__":``.

    ``progress(done, total)`` is called as runs complete; without it progress
    is logged on the ``tarnsim`` logger at INFO level, every tenth of the batch.
    The first failing run's exception is raised and the runs not yet started
    are cancelled.
    """
    sets = [dict(parameters) for parameters in parameter_sets]
    options: Dict[str, Any] = {
        "until": until,
        "outputs": list(outputs) if outputs is not None else None,
        "every": every,
        "algorithm": algorithm,
        "relative_error": relative_error,
        "absolute_error": absolute_error,
    }
    if progress is None:
        progress = _LoggedProgress()
    if executor is not None:
        return _gather(executor, sets, options, progress)
    if processes is None:
        processes = os.cpu_count() or 1
    if isinstance(processes, bool) or not isinstance(processes, int) or processes < 1:
        raise TarnsimError(f"processes must be a positive integer, got {processes!r}")
    if _run_in_progress():
        # Forked workers would inherit the run's thread state half-way.
        raise TarnsimError("run_many cannot start while a run is in progress in this process")
    with ProcessPoolExecutor(max_workers=min(processes, max(1, len(sets)))) as pool:
        return _gather(pool, sets, options, progress)


def _run_in_progress() -> bool:
    library = Library._current
    return library is not None and library.run_lock.locked()


def _gather(
    executor: Executor,
    sets: List[Dict[str, Any]],
    options: Dict[str, Any],
    report: Progress,
) -> List[RunResult]:
    futures: List["Future[RunResult]"] = [executor.submit(run_one, s, options) for s in sets]
    position = {future: k for k, future in enumerate(futures)}
    results: List[Optional[RunResult]] = [None] * len(futures)
    try:
        for done, future in enumerate(as_completed(futures), 1):
            results[position[future]] = future.result()
            report(done, len(futures))
    except BaseException:
        for future in futures:
            future.cancel()
        raise
    return [result for result in results if result is not None]


class _LoggedProgress:
    """Logs every tenth of a batch, so long batches show they are moving."""

    def __init__(self) -> None:
        self._shown = -1

    def __call__(self, done: int, total: int) -> None:
        tenth = done * 10 // total
        if tenth != self._shown:
            self._shown = tenth
            logger.info("run_many: %d of %d runs done", done, total)
