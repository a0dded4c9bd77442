"""Drive the tarnsim methanol model (libtarnsim.so) from Python.

>>> import tarnsim
>>> with tarnsim.Model() as model:
...     model["dose"] = 100.0
...     result = model.run(until=24, outputs=["cvb"], every=1)
>>> max(result["cvb"])

The library is looked for in ``$TARNSIM_LIBRARY``, next to this package, and
in the repository's release build (``build/release``), in that order.
Instances in one process share the model's storage and the library runs one
model at a time; :func:`run_many` spreads a batch of runs over processes.
"""

from .batch import run_many, run_one
from .errors import (
    LibraryNotFoundError,
    RunError,
    SubscriptError,
    TarnsimError,
    UnknownVariableError,
    VariableTypeError,
    VariableValueError,
)
from .model import ALGORITHMS, DEFAULT_OUTPUTS, Model, Registration
from .results import RunResult
from .symbols import Datatype, Symbol, SymbolKind

from ._version import __version__


def library_path() -> str:
    """The path of the model library this process has loaded (loading it if need be)."""
    from ._library import Library

    return Library.get().path


__all__ = [
    "ALGORITHMS",
    "DEFAULT_OUTPUTS",
    "Datatype",
    "LibraryNotFoundError",
    "Model",
    "Registration",
    "RunError",
    "RunResult",
    "SubscriptError",
    "Symbol",
    "SymbolKind",
    "TarnsimError",
    "UnknownVariableError",
    "VariableTypeError",
    "VariableValueError",
    "library_path",
    "run_many",
    "run_one",
]
