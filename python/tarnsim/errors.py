"""Exceptions of the tarnsim package.

The C interface answers a wrong name or a wrong value with a neutral result and
carries on; the package checks first and raises one of these instead.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Iterator, List, Optional, Protocol

if TYPE_CHECKING:
    from .results import RunResult


class _Batch(Protocol):
    """What a BatchError reports of a batch (tarnsim.BatchResult)."""

    failures: List[Any]

    def __len__(self) -> int:
        ...

    def __iter__(self) -> Iterator[Any]:
        ...


class TarnsimError(Exception):
    """Base class of every error the package raises."""


class LibraryNotFoundError(TarnsimError, OSError):
    """No model library could be found or loaded."""


class UnknownVariableError(TarnsimError, KeyError):
    """The model has no variable of that name."""

    def __str__(self) -> str:
        # KeyError would show the message in quotes.
        return str(self.args[0]) if self.args else ""


class VariableTypeError(TarnsimError, TypeError):
    """A value of the wrong Python type for the variable's datatype."""


class VariableValueError(TarnsimError, ValueError):
    """A value of the right type that the variable cannot hold."""


class SubscriptError(TarnsimError, IndexError):
    """Subscripts that do not fit the variable's dimensions."""


class RunError(TarnsimError):
    """A run that failed: it ended before its end time without a stop being asked
    for, the library reported an error, or an output is not finite at its end.

    ``reason`` holds the library's reason in a few words, ``result`` the output collected
    up to the failure, ``messages`` the status messages of the run.
    """

    def __init__(
        self, message: str, result: Optional["RunResult"] = None, reason: str = ""
    ) -> None:
        super().__init__(message)
        self.result = result
        self.reason = reason
        self.messages: List[str] = list(result.messages) if result is not None else []

    def __reduce__(self):  # type: ignore[no-untyped-def]
        # Keeps the partial result when the error comes back from a worker process.
        return (RunError, (str(self), self.result, self.reason))


class RunInterrupted(KeyboardInterrupt):
    """Ctrl-C during a blocking run: raised once the run has stopped.

    A KeyboardInterrupt, so it ends a program as Ctrl-C does; ``result`` holds
    the rows up to the stop, and the run can be continued with ``resume()``.
    """

    def __init__(self, result: "RunResult") -> None:
        super().__init__(_interrupted_at(result))
        self.result = result

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (RunInterrupted, (self.result,))


def _interrupted_at(result: "RunResult") -> str:
    times = result["time"]
    if not len(times):
        return "the run was interrupted before its first output point; resume() continues it"
    rows = "1 row" if len(times) == 1 else f"{len(times)} rows"
    return f"the run was interrupted at t = {times[-1]:g} ({rows} kept); resume() continues it"


class BatchError(TarnsimError):
    """Runs of a batch failed. ``results`` holds every run's result, in input
    order (a failed run's partial one), and ``failures`` says which failed and why.
    """

    def __init__(self, results: _Batch) -> None:
        failures = results.failures
        listed = "; ".join(
            f"run {f.index} {f.parameters}: {f.reason}" for f in failures[:_LISTED_FAILURES]
        )
        more = len(failures) - _LISTED_FAILURES
        super().__init__(
            f"{len(failures)} of {len(results)} runs failed: {listed}"
            + (f"; and {more} more" if more > 0 else "")
        )
        self.results = results
        self.failures = failures

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (self.results,))


_LISTED_FAILURES = 5


class BatchInterrupted(KeyboardInterrupt):
    """Ctrl-C during ``run_many``: raised once the workers' runs have stopped.

    ``results`` holds every run's result in input order: those that completed,
    and an empty one (``status`` "interrupted") for each of the others.
    """

    def __init__(self, results: _Batch) -> None:
        done = sum(1 for result in results if getattr(result, "status", "") == "completed")
        super().__init__(
            f"the batch was interrupted with {done} of {len(results)} runs completed "
            "(the error's results keep them)"
        )
        self.results = results

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (BatchInterrupted, (self.results,))


class OverwrittenSettingWarning(UserWarning):
    """A variable set before a run was replaced by the model when the run started."""
