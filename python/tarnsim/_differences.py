"""Central differences of model outputs by parallel runs, shared by
sensitivity analysis and calibration.

The step and the integration tolerances are chosen together. A central
difference of step h has a truncation error of order h² and carries the
integration error e of the two runs divided by h; with the tolerances
tightened to 1e-10 the runs agree with the exact solution to about that,
relatively, and a relative step of 1e-4 keeps both errors near 1e-6 of the
derivative, far below what a fit or a ranking of parameters can notice.
"""

from __future__ import annotations

import math
from typing import Any, Dict, List, Mapping, Optional, Sequence

from .batch import BatchResult, run_many
from .errors import TarnsimError

RELATIVE_STEP = 1e-4
TIGHT_RTOL = 1e-10
TIGHT_ATOL = 1e-12


def step_of(value: float, step: float, relative: bool) -> float:
    """The difference step for a parameter: ``step`` times its size when
    relative (an absolute ``step`` for a parameter at 0)."""
    if relative and value != 0.0:
        return step * abs(value)
    return step


def perturbed_sets(
    base: Mapping[str, Any], parameters: Sequence[str], steps: Sequence[float]
) -> List[Dict[str, Any]]:
    """The base set, then for each parameter the set with it lowered and raised by its step."""
    sets = [dict(base)]
    for name, h in zip(parameters, steps):
        for sign in (-1.0, 1.0):
            sets.append({**base, name: float(base[name]) + sign * h})
    return sets


def check_values(base: Mapping[str, Any], parameters: Sequence[str]) -> None:
    for name in parameters:
        value = base.get(name)
        if not isinstance(value, (int, float)) or not math.isfinite(float(value)):
            raise TarnsimError(f"parameter {name} needs a finite base value, got {value!r}")


def run_batch(sets: List[Dict[str, Any]], options: Mapping[str, Any], **batch: Any) -> BatchResult:
    """The runs of the sets, failures kept rather than raised."""
    return run_many(sets, errors="keep", progress=False, **options, **batch)


def run_options(
    until: Optional[float],
    outputs: Sequence[str],
    every: Optional[float],
    algorithm: Any,
    rtol: Optional[float],
    atol: Optional[float],
) -> Dict[str, Any]:
    return {
        "until": until,
        "outputs": list(outputs),
        "every": every,
        "algorithm": algorithm,
        "relative_error": TIGHT_RTOL if rtol is None else rtol,
        "absolute_error": TIGHT_ATOL if atol is None else atol,
    }


def base_values(
    base: Optional[Mapping[str, Any]], names: Sequence[str], library: Optional[str]
) -> Dict[str, Any]:
    """The base set: the given values, and the model's own for the named
    parameters it leaves out."""
    from .model import Model

    values = dict(base or {})
    missing = [name for name in names if name not in values]
    if missing:
        with Model(library) as model:
            for name in missing:
                values[name] = float(model[name])
    return values
