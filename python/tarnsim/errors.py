"""Exceptions of the tarnsim package.

The C interface answers a wrong name or a wrong value with a neutral result and
carries on; the package checks first and raises one of these instead.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Optional

if TYPE_CHECKING:
    from .results import RunResult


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
    """A run that ended in an error, or that could not end normally.

    ``result`` holds the output collected up to the failure and ``messages``
    the status messages of the run.
    """

    def __init__(self, message: str, result: Optional["RunResult"] = None) -> None:
        super().__init__(message)
        self.result = result
        self.messages: list[str] = list(result.messages) if result is not None else []

    def __reduce__(self):  # type: ignore[no-untyped-def]
        # Keeps the partial result when the error comes back from a worker process.
        return (RunError, (str(self), self.result))
