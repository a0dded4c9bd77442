"""The output grid of a run: rows at 0, every, 2 every, ... and at the run's
first and last points; the communication interval that meets it.

The package's native recorder (python/native/recorder.c) takes the rows by
these rules while a run goes, and the C command-line host
(tools/tarnsim/OutputGrid.cpp) follows them too, so all show the same rows.
"""

from __future__ import annotations

import functools
import math
from typing import Iterable, Optional

GRID_TOLERANCE = 1e-9  # between times on a grid the solver computed
_DECIMAL_TOLERANCE = 1e-13  # between a decimal and the double that stands for it
_MAX_DECIMALS = 12
_MIN_TIME_DECIMALS = 4
_MAX_REFINEMENT = 1e4  # how much shorter than cint a run's interval may become
_EXACT_INTEGERS = 2.0**53


def on_grid(t: float, every: float) -> bool:
    """Whether t is a multiple of every, within rounding."""
    ratio = t / every
    return abs(ratio - round(ratio)) <= GRID_TOLERANCE * max(1.0, abs(ratio))


@functools.lru_cache(maxsize=64)
def snap_scale(every: float) -> float:
    """What a time on the grid is rounded with, t -> round(t * scale) / scale,
    to show the grid's decimal value (0.5, not 0.5000000000000001)."""
    return 10.0 ** decimals(every)


def _integral(x: float) -> bool:
    return abs(x - round(x)) <= _DECIMAL_TOLERANCE * max(1.0, abs(x))


def decimals(x: float) -> int:
    """The decimals x needs to be written exactly (at most 12)."""
    for d in range(_MAX_DECIMALS):
        if _integral(x * 10.0**d):
            return d
    return _MAX_DECIMALS


def common_step(values: Iterable[float]) -> Optional[float]:
    """The largest step of which every value is a multiple, for values written
    with at most 12 decimals; None for others."""
    values = [abs(v) for v in values]
    for d in range(_MAX_DECIMALS + 1):
        scale = 10.0**d
        scaled = [v * scale for v in values]
        if all(_integral(s) and s < _EXACT_INTEGERS for s in scaled):
            step = 0
            for s in scaled:
                step = math.gcd(step, int(round(s)))
            return step / scale if step else None
    return None


# A batch asks the same question for every run.
@functools.lru_cache(maxsize=256)
def run_interval(cint: float, every: float, start: float, end: Optional[float]) -> float:
    """The communication interval of a run whose rows come at multiples of
    ``every`` from ``start`` to ``end``: ``cint`` itself when its points meet
    all of them, else the longest interval below it that does. Raises
    ValueError when no such interval is near ``cint``."""
    times = [every, start] + ([end] if end is not None else [])
    if all(on_grid(t, cint) for t in times):
        return cint
    step = common_step(times)
    interval = step / math.ceil(step / cint * (1 - GRID_TOLERANCE)) if step else 0.0
    if not interval or cint / interval > _MAX_REFINEMENT:
        raise ValueError(
            f"no communication interval near cint ({cint:g}) has points at every multiple of "
            f"every ({every:g}) and at the start ({start:g})"
            + (f" and the end ({end:g})" if end is not None else "")
            + "; choose them with fewer decimals, or set cint"
        )
    return interval


def time_decimals(every: float, times: Iterable[Optional[float]]) -> int:
    """The decimals the time column needs to show the grid and these times exactly."""
    shown = max(_MIN_TIME_DECIMALS, decimals(every))
    for t in times:
        if t is not None and math.isfinite(t):
            shown = max(shown, decimals(t))
    return shown
