"""Exceptions of the tarnsim package.

The C interface answers a wrong name or a wrong value with a neutral result and
carries on; the package checks first and raises one of these instead.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, List, Optional, Protocol

if TYPE_CHECKING:
    from .results import RunResult


class _Batch(Protocol):
    """What a BatchError reports of a batch (tarnsim.BatchResult)."""

    failures: List[Any]

    def __len__(self) -> int:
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

    ``reason`` holds the library's own message, ``result`` the output collected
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
        super().__init__()
        self.result = result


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


_LISTED_FAILURES = 5


class OverwrittenSettingWarning(UserWarning):
    """A variable set before a run was replaced by the model when the run started."""
