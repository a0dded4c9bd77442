"""Calibration: parameter values that make the model match measured data, by
weighted least squares with scipy's solver and Jacobians from parallel runs."""

from __future__ import annotations

import math
import os
from concurrent.futures import Executor, ProcessPoolExecutor
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy

from ._differences import RELATIVE_STEP, base_values, run_batch, run_options
from .errors import TarnsimError
from .results import RunResult

# A run that fails gives each of its data points this residual: far worse
# than any fit, yet finite, so the solver steps back instead of stopping.
FAILED_RESIDUAL = 1e4
# Singular values of the scaled Jacobian below this fraction of the largest
# leave their directions undetermined by the data.
SINGULAR = 1e-8
ERROR_MODELS = ("additive", "proportional", "log")

Initial = Union[float, Tuple[float, float, float]]


class FitResult:
    """What ``fit`` found: ``estimates`` and ``standard_errors`` (mappings of
    parameter name to value; NaN for a parameter the data cannot determine,
    which ``identifiable`` marks False), ``correlation`` (a DataFrame),
    ``residuals`` (a DataFrame of the data points with ``fitted`` and
    ``residual``), ``objective`` (the sum of squared weighted residuals),
    ``runs`` (the model runs it took), ``success`` and ``message`` (the
    solver's)."""

    def __init__(self, **fields: Any) -> None:
        self.estimates: Dict[str, float] = fields["estimates"]
        self.standard_errors: Dict[str, float] = fields["standard_errors"]
        self.identifiable: Dict[str, bool] = fields["identifiable"]
        self.correlation: Any = fields["correlation"]
        self.residuals: Any = fields["residuals"]
        self.objective: float = fields["objective"]
        self.runs: int = fields["runs"]
        self.success: bool = fields["success"]
        self.message: str = fields["message"]
        self._problem: _Problem = fields["problem"]

    @property
    def fitted(self) -> Any:
        """The model at the estimates at the data points."""
        return self.residuals[["experiment", "time", "output", "fitted"]]

    def curves(self, every: Optional[float] = None, until: Optional[float] = None) -> Any:
        """The fitted curves: a DataFrame with ``experiment``, ``time``,
        ``output`` and ``value``, one run per experiment at the estimates
        (every communication point unless ``every`` is given)."""
        return self._problem.curves(self.estimates, every, until)

    def summary(self) -> str:
        """A printable table of the estimates with their standard errors."""
        lines = [f"{'parameter':<12} {'estimate':>14} {'std. error':>14} {'rel. error':>11}"]
        for name, value in self.estimates.items():
            se = self.standard_errors[name]
            note = "" if self.identifiable[name] else "  not identifiable"
            relative = abs(se / value) if value else math.nan
            lines.append(f"{name:<12} {value:>14.6g} {se:>14.6g} {relative:>11.3g}{note}")
        points = len(self.residuals)
        lines.append(
            f"objective {self.objective:.6g} from {points} data points; "
            f"{self.runs} runs; {self.message}"
        )
        return "\n".join(lines)

    def __repr__(self) -> str:
        return self.summary()

    def plot(self, ax: Any = None, every: Optional[float] = None) -> Any:
        """The data as points against the fitted curves, one colour per
        experiment and output. Returns the axes."""
        import matplotlib.pyplot as plt

        if ax is None:
            _, ax = plt.subplots()
        curves = self.curves(every)
        for (experiment, output), points in self.residuals.groupby(["experiment", "output"]):
            line = curves[(curves["experiment"] == experiment) & (curves["output"] == output)]
            label = f"{output}, {experiment}"
            drawn = ax.plot(line["time"], line["value"], label=label)
            ax.plot(points["time"], points["value"], "o", color=drawn[0].get_color())
        ax.set_xlabel("time")
        ax.legend()
        return ax


def fit(
    data: Any,
    parameters: Mapping[str, Initial],
    *,
    experiments: Any = None,
    base: Optional[Mapping[str, Any]] = None,
    log: bool = True,
    weights: Any = None,
    error: str = "additive",
    until: Optional[float] = None,
    every: Optional[float] = None,
    algorithm: Any = None,
    rtol: Optional[float] = None,
    atol: Optional[float] = None,
    step: float = RELATIVE_STEP,
    processes: Optional[int] = None,
    executor: Optional[Executor] = None,
    library: Optional[str] = None,
    doses: Any = None,
) -> FitResult:
    """Estimates ``parameters`` by weighted least squares on ``data``.

    ``data`` is a DataFrame with ``time``, ``output`` and ``value`` columns,
    or ``time`` and one column per output; an ``experiment`` column assigns
    rows to experiments, whose own settings come from ``experiments``, a
    DataFrame with an ``experiment`` column and one column per setting
    (``dose``...), on top of ``base`` (settings of every run). Each
    experiment is one run to its last data time (or ``until``) with output
    every ``every`` (by default the largest step that the data times are
    multiples of); each data time must be an output point. ``doses`` gives
    every run the doses ``Model.run`` takes; a DataFrame of doses with an
    ``experiment`` column gives each row to that experiment's runs instead.

    ``parameters`` maps names to an initial value or ``(low, initial,
    high)``; the bounds are honoured. With ``log`` (the default) parameters
    are estimated as logarithms, so they stay positive and a step means the
    same for every size. Residuals are ``error`` "additive" (model − data),
    "proportional" ((model − data)/data) or "log" (log model − log data, for
    log-normal noise), times the square root of ``weights`` (a column name
    of ``data`` or an array). scipy's trust-region least-squares solver
    minimises their sum of squares, with Jacobians from central differences
    (``step`` relative, tolerances tightened as in ``sensitivity``) run in
    parallel on ``processes`` or ``executor``.

    A run that fails (a parameter too extreme) gives its data points a large
    residual instead of stopping the fit. Standard errors and correlations
    come from the Jacobian at the estimates; a parameter in a direction the
    data cannot determine (a singular value of the scaled Jacobian below
    1e-8 of the largest) is reported as not identifiable, its standard
    error NaN.
    """
    from scipy.optimize import least_squares

    if error not in ERROR_MODELS:
        raise TarnsimError(f"error is one of {ERROR_MODELS}, got {error!r}")
    problem = _Problem(data, parameters, experiments, base, log, weights, error, until, every,
                       algorithm, rtol, atol, step, library, doses)
    own_pool = executor is None
    if own_pool:
        executor = ProcessPoolExecutor(max_workers=processes or os.cpu_count() or 1)
    try:
        problem.executor = executor
        solution = least_squares(
            problem.residuals, problem.start, jac=problem.jacobian, bounds=problem.bounds,
            method="trf", x_scale=problem.x_scale, xtol=1e-12, ftol=1e-12, gtol=1e-12, max_nfev=200,
        )
        return problem.result(solution)
    finally:
        if own_pool:
            executor.shutdown()


class _Problem:
    """The data, the runs and the residuals of one fit."""

    def __init__(self, data: Any, parameters: Mapping[str, Initial], experiments: Any,
                 base: Optional[Mapping[str, Any]], log: bool, weights: Any, error: str,
                 until: Optional[float], every: Optional[float], algorithm: Any,
                 rtol: Optional[float], atol: Optional[float], step: float,
                 library: Optional[str], doses: Any) -> None:
        self.names = list(parameters)
        if not self.names:
            raise TarnsimError("fit needs at least one parameter")
        self.log, self.error, self.step, self.library = log, error, step, library
        self.data = _long_data(data)
        self.sqrt_weights = numpy.sqrt(_weights(weights, self.data))
        if error == "log" and (self.data["value"] <= 0).any():
            raise TarnsimError("the log error model needs positive data")
        self.settings = _experiment_settings(self.data, experiments, base, library)
        self.doses = _experiment_doses(doses, list(self.settings))
        self.every = every if every is not None else _common_step(self.data["time"])
        self.until = until
        self.algorithm, self.rtol, self.atol = algorithm, rtol, atol
        self.start, self.bounds = self._scale(parameters)
        # Logarithms share one scale; plain values are scaled by their start.
        self.x_scale = 1.0 if log else numpy.where(self.start != 0.0, numpy.abs(self.start), 1.0)
        self.executor: Optional[Executor] = None
        self.runs = 0
        self._cache: Dict[bytes, numpy.ndarray] = {}

    def _scale(self, parameters: Mapping[str, Initial]) -> Tuple[numpy.ndarray, Any]:
        low, start, high = [], [], []
        for name, given in parameters.items():
            unbounded = 0.0 if self.log else -math.inf
            lo, x0, hi = given if isinstance(given, (tuple, list)) else (unbounded, given, math.inf)
            lo, x0, hi = float(lo), float(x0), float(hi)
            if self.log and (x0 <= 0.0 or lo < 0.0):
                raise TarnsimError(f"parameter {name}: a log scale needs positive values")
            if not lo <= x0 <= hi or not math.isfinite(x0):
                raise TarnsimError(f"parameter {name}: need low <= initial <= high, got {given}")
            if self.log:
                lo, x0, hi = (math.log(v) if v > 0.0 else -math.inf for v in (lo, x0, hi))
            low.append(lo), start.append(x0), high.append(hi)
        return numpy.array(start), (numpy.array(low), numpy.array(high))

    def values(self, x: numpy.ndarray) -> Dict[str, float]:
        return {n: float(math.exp(v) if self.log else v) for n, v in zip(self.names, x)}

    def _sets(self, values: Mapping[str, float]) -> List[Dict[str, Any]]:
        return [{**settings, **values} for settings in self.settings.values()]

    def _run(self, sets: List[Dict[str, Any]]) -> List[Optional[RunResult]]:
        options = run_options(self.until_of(), self.outputs(), self.every, self.algorithm,
                              self.rtol, self.atol)
        batch = run_batch(sets, options, executor=self.executor, library=self.library,
                          doses=self._doses_of(len(sets)))
        self.runs += len(sets)
        failed = {failure.index for failure in batch.failures}
        return [None if k in failed else result for k, result in enumerate(batch)]

    def _doses_of(self, runs: int) -> Any:
        """The doses of a batch of runs, which go through the experiments in turn."""
        if not isinstance(self.doses, dict):
            return self.doses
        import pandas

        experiments = list(self.settings)
        frames = [self.doses[experiments[k % len(experiments)]].assign(set=k) for k in range(runs)]
        return pandas.concat(frames, ignore_index=True)

    def until_of(self) -> float:
        return self.until if self.until is not None else float(self.data["time"].max())

    def outputs(self) -> List[str]:
        return list(dict.fromkeys(self.data["output"]))

    def _predictions(self, results: Sequence[Optional[RunResult]]) -> numpy.ndarray:
        """The model at the data points, NaN where a run failed."""
        predicted = numpy.full(len(self.data), numpy.nan)
        for experiment, result in zip(self.settings, results):
            if result is None:
                continue
            rows = numpy.flatnonzero(self.data["experiment"].to_numpy() == experiment)
            time = result["time"]
            for row in rows:
                t, output = self.data["time"].iat[row], self.data["output"].iat[row]
                match = numpy.flatnonzero(numpy.isclose(time, t, rtol=1e-9, atol=1e-9))
                if not len(match):
                    raise TarnsimError(f"no output point at data time {t}; give every")
                predicted[row] = result[output][match[-1]]
        return predicted

    def _residuals_of(self, predicted: numpy.ndarray) -> numpy.ndarray:
        observed = self.data["value"].to_numpy(dtype=float)
        with numpy.errstate(divide="ignore", invalid="ignore"):
            if self.error == "additive":
                r = predicted - observed
            elif self.error == "proportional":
                r = (predicted - observed) / numpy.abs(observed)
            else:
                r = numpy.log(predicted) - numpy.log(observed)
        r = r * self.sqrt_weights
        return numpy.where(numpy.isfinite(r), r, FAILED_RESIDUAL)

    def _evaluate(self, xs: List[numpy.ndarray]) -> List[numpy.ndarray]:
        """Residuals at several points in one parallel batch."""
        per_point = len(self.settings)
        sets = [s for x in xs for s in self._sets(self.values(x))]
        results = self._run(sets)
        return [
            self._residuals_of(self._predictions(results[k * per_point : (k + 1) * per_point]))
            for k in range(len(xs))
        ]

    def residuals(self, x: numpy.ndarray) -> numpy.ndarray:
        key = x.tobytes()
        if key not in self._cache:
            self._cache = {key: self._evaluate([x])[0]}
        return self._cache[key]

    def jacobian(self, x: numpy.ndarray) -> numpy.ndarray:
        steps = [self.step if self.log else self.step * max(abs(v), 1e-12) for v in x]
        points = []
        for k, h in enumerate(steps):
            for sign in (-1.0, 1.0):
                moved = x.copy()
                moved[k] += sign * h
                points.append(moved)
        values = self._evaluate(points)
        columns = [(values[2 * k + 1] - values[2 * k]) / (2.0 * h) for k, h in enumerate(steps)]
        return numpy.column_stack(columns)

    def result(self, solution: Any) -> FitResult:
        import pandas

        x = solution.x
        jac = self.jacobian(x)
        r = self.residuals(x)
        estimates = self.values(x)
        identifiable = _identifiable(jac)
        covariance = _covariance(jac, r, identifiable)
        scale = numpy.array([estimates[n] if self.log else 1.0 for n in self.names])
        errors = numpy.sqrt(numpy.diag(covariance)) * scale
        with numpy.errstate(divide="ignore", invalid="ignore"):
            sd = numpy.sqrt(numpy.diag(covariance))
            correlation = covariance / numpy.outer(sd, sd)
        table = self.data.copy()
        fitted = self._predictions(self._run(self._sets(estimates)))
        table["fitted"], table["residual"] = fitted, r
        return FitResult(
            estimates=estimates,
            standard_errors=dict(zip(self.names, map(float, errors))),
            identifiable=dict(zip(self.names, map(bool, identifiable))),
            correlation=pandas.DataFrame(correlation, index=self.names, columns=self.names),
            residuals=table,
            objective=float(r @ r),
            runs=self.runs,
            success=bool(solution.success),
            message=str(solution.message),
            problem=self,
        )

    def curves(self, estimates: Mapping[str, float], every: Optional[float],
               until: Optional[float]) -> Any:
        import pandas

        options = run_options(until if until is not None else self.until_of(), self.outputs(),
                              every, self.algorithm, self.rtol, self.atol)
        sets = self._sets(estimates)
        batch = run_batch(sets, options, processes=1, library=self.library,
                          doses=self._doses_of(len(sets)))
        frames = []
        for experiment, result in zip(self.settings, batch):
            for output in self.outputs():
                frames.append(pandas.DataFrame({"experiment": experiment, "time": result["time"],
                                                "output": output, "value": result[output]}))
        return pandas.concat(frames, ignore_index=True)


def _long_data(data: Any) -> Any:
    """The data as rows of experiment, time, output and value."""
    import pandas

    frame = pandas.DataFrame(data).copy()
    if "time" not in frame.columns:
        raise TarnsimError("data needs a time column")
    if "experiment" not in frame.columns:
        frame["experiment"] = 0
    if "output" in frame.columns:
        if "value" not in frame.columns:
            raise TarnsimError("data with an output column needs a value column")
    else:
        measured = [c for c in frame.columns if c not in ("time", "experiment", "weight")]
        frame = frame.melt(id_vars=["experiment", "time"], value_vars=measured,
                           var_name="output", value_name="value").dropna(subset=["value"])
    frame = frame.reset_index(drop=True)
    frame["time"] = frame["time"].astype(float)
    frame["value"] = frame["value"].astype(float)
    if frame.empty:
        raise TarnsimError("data has no points")
    return frame


def _weights(weights: Any, data: Any) -> numpy.ndarray:
    if weights is None:
        return numpy.ones(len(data))
    if isinstance(weights, str) and weights not in data.columns:
        raise TarnsimError(f"weights names no column of the data (long form): {weights!r}")
    values = numpy.asarray(data[weights] if isinstance(weights, str) else weights, dtype=float)
    if values.shape != (len(data),) or not (numpy.isfinite(values) & (values >= 0)).all():
        raise TarnsimError("weights must be one finite, non-negative number per data point")
    return values


def _experiment_settings(data: Any, experiments: Any, base: Optional[Mapping[str, Any]],
                         library: Optional[str]) -> Dict[Any, Dict[str, Any]]:
    """Each experiment's settings: ``base``, then its row of ``experiments``."""
    common = base_values(base, [], library)
    named = list(dict.fromkeys(data["experiment"]))
    rows: Dict[Any, Dict[str, Any]] = {}
    if experiments is not None:
        for record in experiments.to_dict("records"):
            key = record.pop("experiment")
            rows[key] = record
    missing = [e for e in named if experiments is not None and e not in rows]
    if missing:
        raise TarnsimError(f"experiments has no row for {missing}")
    return {e: {**common, **rows.get(e, {})} for e in named}


def _experiment_doses(doses: Any, experiments: List[Any]) -> Any:
    """The doses every run gets, or, from a table with an ``experiment``
    column, each experiment's own (a table each, by experiment)."""
    if not (hasattr(doses, "columns") and "experiment" in doses.columns):
        return doses
    unknown = [e for e in dict.fromkeys(doses["experiment"]) if e not in experiments]
    if unknown:
        raise TarnsimError(f"doses name experiments the data lacks: {unknown}")
    own = doses.drop(columns=["experiment"])
    return {e: own[(doses["experiment"] == e).to_numpy()] for e in experiments}


def _common_step(times: Any) -> float:
    """The largest step the data times are whole multiples of."""
    positive = numpy.unique(numpy.asarray(times, dtype=float))
    positive = positive[positive > 0]
    if not len(positive):
        raise TarnsimError("data needs a time after 0; give until and every")
    step = float(positive[0])
    for t in positive[1:]:
        step = _gcd(step, float(t))
    return step


def _gcd(a: float, b: float) -> float:
    while b > 1e-9 * a:
        a, b = b, math.fmod(a, b)
        if abs(b - a) < 1e-9 * a:
            break
    return a


def _identifiable(jac: numpy.ndarray) -> numpy.ndarray:
    """Whether each parameter is determined: it takes no part in a direction
    whose singular value is below SINGULAR of the largest (columns scaled to
    unit length first, so that units do not matter)."""
    norms = numpy.linalg.norm(jac, axis=0)
    result = norms > 0
    if not result.any():
        return result
    scaled = jac[:, result] / norms[result]
    _, s, vt = numpy.linalg.svd(scaled, full_matrices=False)
    weak = s < SINGULAR * s[0]
    if scaled.shape[0] < scaled.shape[1]:
        weak = numpy.ones(scaled.shape[1], dtype=bool)
        weak[: len(s)] = s < SINGULAR * s[0]
        vt = numpy.linalg.svd(scaled)[2]
    involved = (numpy.abs(vt[weak]) > 0.1).any(axis=0) if weak.any() else numpy.zeros(
        scaled.shape[1], dtype=bool)
    result[numpy.flatnonzero(result)] = ~involved
    return result


def _covariance(jac: numpy.ndarray, r: numpy.ndarray, identifiable: numpy.ndarray) -> numpy.ndarray:
    """s²(JᵀJ)⁻¹ over the identifiable parameters, NaN for the others."""
    n = jac.shape[1]
    covariance = numpy.full((n, n), numpy.nan)
    kept = numpy.flatnonzero(identifiable)
    freedom = len(r) - len(kept)
    if len(kept) and freedom > 0:
        j = jac[:, kept]
        s2 = float(r @ r) / freedom
        covariance[numpy.ix_(kept, kept)] = s2 * numpy.linalg.inv(j.T @ j)
    return covariance
