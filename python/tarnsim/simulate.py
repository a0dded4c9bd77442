"""One call, one table: a run of a fresh Model as a pandas DataFrame."""

from __future__ import annotations

from typing import Any, Mapping, Optional, Sequence, Union

from .model import Model, Tolerance


def simulate(
    parameters: Optional[Mapping[str, Any]] = None,
    *,
    until: Optional[float] = None,
    outputs: Optional[Sequence[str]] = None,
    every: Optional[float] = None,
    algorithm: Union[str, int, None] = None,
    rtol: Tolerance = None,
    atol: Tolerance = None,
    library: Optional[str] = None,
    doses: Any = None,
) -> Any:
    """Runs a fresh Model of ``library`` with ``parameters`` set and returns
    its result as a DataFrame indexed by time (``RunResult.to_pandas()``).

    The keywords are those of ``Model.run``. Raises as ``Model.run`` does.
    """
    with Model(library) as model:
        model.update(parameters or {})
        result = model.run(
            until,
            outputs,
            every,
            algorithm=algorithm,
            rtol=rtol,
            atol=atol,
            doses=doses,
        )
    return result.to_pandas()
