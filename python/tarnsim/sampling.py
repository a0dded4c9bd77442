"""Reproducible parameter sets for Monte-Carlo runs: named parameters drawn
from normal, log-normal or uniform distributions with a seed."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Mapping, Optional

import numpy


@dataclass(frozen=True)
class Distribution:
    """A distribution to draw one parameter from."""

    kind: str
    first: float
    second: float

    def draw(self, rng: numpy.random.Generator, n: int) -> numpy.ndarray:
        if self.kind == "normal":
            return rng.normal(self.first, self.second, n)
        if self.kind == "lognormal":
            return self.first * numpy.exp(rng.normal(0.0, self.second, n))
        return rng.uniform(self.first, self.second, n)


def normal(mean: float, sd: float) -> Distribution:
    """Normal with this mean and standard deviation."""
    return Distribution("normal", mean, sd)


def lognormal(median: float, sigma: float) -> Distribution:
    """Log-normal with this median; sigma is the standard deviation of the log."""
    return Distribution("lognormal", median, sigma)


def uniform(low: float, high: float) -> Distribution:
    """Uniform on [low, high)."""
    return Distribution("uniform", low, high)


def sample(
    distributions: Mapping[str, Distribution], n: int, seed: Optional[int] = None
) -> Any:
    """``n`` parameter sets as a DataFrame, one column per parameter, drawn in
    the order given; the same seed gives the same sets. Pass it to
    ``run_many`` as it is."""
    import pandas

    rng = numpy.random.default_rng(seed)
    return pandas.DataFrame({name: d.draw(rng, n) for name, d in distributions.items()})
