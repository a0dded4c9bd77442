"""Drive tarnsim model libraries (by default the methanol model of libtarnsim.so) from Python.

>>> import tarnsim
>>> with tarnsim.Model() as model:
...     model["dose"] = 100.0
...     result = model.run(until=24, outputs=["cvb"], every=1)
>>> max(result["cvb"])

``Model(library=path)`` drives any library built with ``tarnsim_add_model``.
Without one, the library is looked for in ``$TARNSIM_LIBRARY``, next to this
package, and in the repository's release build (``build/release``), in that
order. Instances of a library share the model's storage, and a process runs
one model at a time; :func:`run_many` spreads a batch of runs over processes.
"""

from typing import Optional

from .batch import BatchResult, RunFailure, run_many, run_one
from .fit import FitResult, fit
from .errors import (
    BatchError,
    BatchInterrupted,
    LibraryNotFoundError,
    OverwrittenSettingWarning,
    RunError,
    RunInterrupted,
    SubscriptError,
    TarnsimError,
    UnknownVariableError,
    VariableTypeError,
    VariableValueError,
)
from ._doses import Dose
from .population import PopulationResult, SubjectFailure, population, truncated
from .model import ALGORITHMS, DEFAULT_OUTPUTS, Model, Registration
from .results import RunResult
from .sensitivity import metric_sensitivity, plot_sensitivity, sensitivity
from .sampling import Distribution, lognormal, normal, sample, uniform
from .simulate import simulate
from .symbols import Datatype, Group, Symbol, SymbolKind

from ._version import __version__


def library_path(library: Optional[str] = None) -> str:
    """The path of the model library a Model(library) uses (loading it if need be)."""
    from ._library import Library

    return Library.get(library).path


__all__ = [
    "ALGORITHMS",
    "BatchError",
    "BatchInterrupted",
    "BatchResult",
    "DEFAULT_OUTPUTS",
    "Datatype",
    "Dose",
    "Group",
    "LibraryNotFoundError",
    "Model",
    "OverwrittenSettingWarning",
    "Registration",
    "RunError",
    "RunFailure",
    "RunInterrupted",
    "RunResult",
    "SubscriptError",
    "Symbol",
    "SymbolKind",
    "TarnsimError",
    "UnknownVariableError",
    "VariableTypeError",
    "VariableValueError",
    "Distribution",
    "library_path",
    "lognormal",
    "normal",
    "run_many",
    "run_one",
    "sample",
    "simulate",
    "uniform",
    "population",
    "PopulationResult",
    "SubjectFailure",
    "truncated",
    "FitResult",
    "fit",
    "metric_sensitivity",
    "plot_sensitivity",
    "sensitivity",
]
