"""One run plan for many parameter sets: the primitive that batches build on.

Each set gets a fresh instance of the library with the set's values stored,
then the plan's run; a failed or interrupted run is kept as its error so that
the others go on. Every set is checked against the plan before the first run.
"""

from __future__ import annotations

import contextlib
from typing import Any, Dict, Iterator, List, Mapping, Optional, Sequence, Union

from ._doses import DoseRecord, dose_records
from ._library import Library
from ._plan import RunPlan, check_assignment
from ._runner import Runner
from ._running import Callbacks
from .errors import RunError, RunInterrupted, TarnsimError
from .results import RunResult

Outcome = Union[RunResult, RunError, RunInterrupted]


@contextlib.contextmanager
def fresh_runner(library: Library) -> Iterator[Runner]:
    """A runner of a new instance, closed afterwards."""
    runner = Runner(library, Callbacks())
    try:
        yield runner
    finally:
        runner.control.close()


def store(runner: Runner, parameters: Mapping[str, Any]) -> None:
    """Stores a set's values, every one checked before the first is stored."""
    targets = [check_assignment(runner.library, name, value) for name, value in parameters.items()]
    for (symbol, where), value in zip(targets, parameters.values()):
        runner.assign(symbol, where, value)


def run_sets(
    library: Library,
    plan: RunPlan,
    sets: Sequence[Mapping[str, Any]],
    doses: Optional[Sequence[Sequence[DoseRecord]]] = None,
) -> List[Outcome]:
    """The plan's run for each set, in order: its result, or its RunError or
    RunInterrupted (also for a Ctrl-C that came just before or after the run).
    A set's own doses, where given, follow the plan's."""
    outcomes: List[Outcome] = []
    for k, parameters in enumerate(sets):
        own = plan if doses is None else plan._replace(doses=plan.doses + tuple(doses[k]))
        try:
            with fresh_runner(library) as runner:
                store(runner, parameters)
                outcomes.append(runner.run(runner.prepare(own)))
        except (RunError, RunInterrupted) as error:
            outcomes.append(error)
        except KeyboardInterrupt:
            result = RunResult.empty(plan.labels, plan.units)
            result.status = "interrupted"
            outcomes.append(RunInterrupted(result))
    return outcomes


def check_sets(
    library: Library,
    plan: RunPlan,
    sets: Sequence[Dict[str, Any]],
    doses: Optional[Sequence[Any]] = None,
) -> List[List[DoseRecord]]:
    """Refuses a set whose names or values, with the plan, a run cannot
    use, or whose own doses (by set, as ``Model.run`` takes them) are
    refused; the error names the set. The sets' doses, checked."""
    records: List[List[DoseRecord]] = []
    with fresh_runner(library) as probe:
        for k, parameters in enumerate(sets):
            try:
                records.append(dose_records(library, None if doses is None else doses[k]))
                pending = {}
                for name, value in parameters.items():
                    symbol, where = check_assignment(library, name, value)
                    if not where:
                        pending[symbol.name] = value
                plan.interval(library, plan.controls(library, probe.read, pending))
            except TarnsimError as error:
                raise type(error)(f"parameter set {k} {parameters}: {error}") from None
        # The plan alone, for a batch without sets.
        plan.interval(library, plan.controls(library, probe.read))
    return records
