"""The subjects of a virtual population, drawn by the native helper from
(seed, subject) alone (the helper's draws.c, which the R package compiles
too): any worker draws any subject, and both hosts draw the same ones.

Each parameter's marginal is reached from a standard normal; a correlation
matrix correlates those normals (the normal scale), before the transform.
"""

from __future__ import annotations

import ctypes
import math
from ctypes import POINTER, c_double, c_int, c_int32, c_size_t, c_uint64
from dataclasses import dataclass
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

import numpy

from . import _native
from .errors import TarnsimError
from .sampling import Distribution

MAX_PARAMETERS = 64

FIXED, NORMAL, LOGNORMAL, LOGNORMAL_CV, UNIFORM = range(5)
_KINDS = {"normal": NORMAL, "lognormal": LOGNORMAL_CV, "lognormal_sigma": LOGNORMAL, "uniform": UNIFORM}

_PROTOTYPES: Dict[str, Tuple[Any, Tuple[Any, ...]]] = {
    "tarn_draws_uniform": (c_double, (c_uint64, c_uint64, c_uint64)),
    "tarn_draws_normal_quantile": (c_double, (c_double,)),
    "tarn_draws_cholesky": (c_int, (c_size_t, POINTER(c_double), POINTER(c_double))),
    "tarn_draws_subjects": (
        None,
        (
            c_uint64,
            c_uint64,
            c_size_t,
            c_size_t,
            POINTER(c_int32),
            POINTER(c_double),
            POINTER(c_double),
            POINTER(c_double),
        ),
    ),
}


def _helper() -> ctypes.CDLL:
    lib = _native.helper()
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, list(argtypes)
    return lib


def _doubles(array: numpy.ndarray) -> Any:
    return array.ctypes.data_as(POINTER(c_double))


@dataclass(frozen=True)
class Marginal:
    """One parameter's distribution: kind (FIXED .. UNIFORM), its two
    numbers, and the bounds it is truncated to."""

    kind: int
    a: float
    b: float = 0.0
    lower: float = -math.inf
    upper: float = math.inf


def truncated(distribution: Any, lower: float, upper: float) -> Marginal:
    """A distribution (any spelling ``population`` accepts) cut to
    [lower, upper]: its quantile is drawn between the bounds' probabilities."""
    m = marginal(distribution, "truncated")
    if m.kind == FIXED or not lower < upper:
        raise TarnsimError(f"truncated needs a distribution and lower < upper, got {lower}, {upper}")
    return Marginal(m.kind, m.a, m.b, float(lower), float(upper))


def marginal(given: Any, name: str) -> Marginal:
    """A parameter's distribution from the spellings population accepts."""
    if isinstance(given, Marginal):
        found = given
    elif isinstance(given, Distribution):
        kinds = {"normal": NORMAL, "lognormal": LOGNORMAL, "uniform": UNIFORM}
        found = Marginal(kinds[given.kind], float(given.first), float(given.second))
    elif isinstance(given, (int, float)) and not isinstance(given, bool):
        found = Marginal(FIXED, float(given))
    elif isinstance(given, (tuple, list)) and len(given) in (3, 5) and given[0] in _KINDS:
        numbers = [float(x) for x in given[1:]]
        found = Marginal(_KINDS[given[0]], *numbers)
    else:
        raise TarnsimError(
            f"{name}: a distribution is a number, ('normal', mean, sd), ('lognormal', "
            f"median, cv), ('lognormal_sigma', median, sigma) or ('uniform', low, high), "
            f"optionally followed by lower and upper bounds; got {given!r}"
        )
    _check(found, name)
    return found


def _check(m: Marginal, name: str) -> None:
    finite = all(math.isfinite(x) for x in (m.a, m.b))
    if not finite or m.lower >= m.upper or math.isnan(m.lower) or math.isnan(m.upper):
        raise TarnsimError(f"{name}: the numbers of its distribution must be finite, got {m}")
    if m.kind in (NORMAL, LOGNORMAL, LOGNORMAL_CV) and m.b < 0:
        raise TarnsimError(f"{name}: a spread cannot be negative, got {m.b}")
    if m.kind in (LOGNORMAL, LOGNORMAL_CV) and m.a <= 0:
        raise TarnsimError(f"{name}: a log-normal's median must be positive, got {m.a}")
    if m.kind == UNIFORM and not m.a < m.b:
        raise TarnsimError(f"{name}: a uniform needs low < high, got {m.a}, {m.b}")


def correlation_matrix(correlation: Any, names: Sequence[str], fixed: Sequence[bool]) -> numpy.ndarray:
    """The full correlation matrix in the order of names: from None, a mapping
    {(name, name): r}, or a square matrix (a DataFrame is taken by its labels)."""
    n = len(names)
    matrix = numpy.eye(n)
    if correlation is None:
        return matrix
    if isinstance(correlation, Mapping):
        position = {name: k for k, name in enumerate(names)}
        for pair, r in correlation.items():
            if len(pair) != 2 or any(p not in position for p in pair) or pair[0] == pair[1]:
                raise TarnsimError(f"correlation: {pair!r} is not a pair of two parameters")
            i, j = position[pair[0]], position[pair[1]]
            matrix[i, j] = matrix[j, i] = float(r)
    else:
        if hasattr(correlation, "loc") and hasattr(correlation, "columns"):
            correlation = correlation.loc[list(names), list(names)].to_numpy()
        matrix = numpy.array(correlation, dtype=numpy.float64)
        if matrix.shape != (n, n):
            raise TarnsimError(f"correlation: a {n} x {n} matrix is needed, got {matrix.shape}")
    for k in range(n):
        if fixed[k] and numpy.any(numpy.delete(matrix[k], k) != 0):
            raise TarnsimError(f"correlation: {names[k]} is fixed and cannot be correlated")
    if not numpy.all(numpy.diag(matrix) == 1.0) or numpy.any(numpy.abs(matrix) > 1):
        raise TarnsimError("correlation: the diagonal must be 1 and every entry within [-1, 1]")
    return matrix


class Subjects:
    """Draws the subjects of one population; cheap to pickle to a worker."""

    def __init__(
        self, seed: int, parameters: Mapping[str, Any], correlation: Any = None
    ) -> None:
        if isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < 2**64:
            raise TarnsimError(f"seed must be an integer in [0, 2**64), got {seed!r}")
        if len(parameters) > MAX_PARAMETERS:
            raise TarnsimError(f"a population varies at most {MAX_PARAMETERS} parameters")
        self.seed = seed
        self.names: List[str] = list(parameters)
        self.marginals = [marginal(given, name) for name, given in parameters.items()]
        matrix = correlation_matrix(
            correlation, self.names, [m.kind == FIXED for m in self.marginals]
        )
        self.factor = numpy.zeros_like(matrix)
        n = len(self.names)
        if n and not _helper().tarn_draws_cholesky(n, _doubles(matrix), _doubles(self.factor)):
            raise TarnsimError("correlation: the matrix is not symmetric positive definite")

    def draw(self, first: int, count: int) -> numpy.ndarray:
        """Subjects first .. first + count - 1: one row each, a column per parameter."""
        n = len(self.names)
        out = numpy.empty((count, n))
        if n and count:
            kinds = (c_int32 * n)(*[m.kind for m in self.marginals])
            shape = numpy.array([[m.a, m.b, m.lower, m.upper] for m in self.marginals])
            _helper().tarn_draws_subjects(
                self.seed, first, count, n, kinds, _doubles(shape), _doubles(self.factor), _doubles(out)
            )
        return out


def uniform(seed: int, subject: int, draw: int) -> float:
    """The generator's uniform double of a subject's draw."""
    return float(_helper().tarn_draws_uniform(seed, subject, draw))


def normal_quantile(p: float) -> float:
    return float(_helper().tarn_draws_normal_quantile(p))
