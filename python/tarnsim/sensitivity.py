"""Local sensitivities of model outputs to parameters, by central differences
of parallel runs."""

from __future__ import annotations

from concurrent.futures import Executor
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

import numpy

from ._differences import (
    RELATIVE_STEP,
    base_values,
    check_values,
    perturbed_sets,
    run_batch,
    run_options,
    step_of,
)
from .batch import BatchResult
from .errors import TarnsimError
from .results import RunResult

METRICS = ("peak", "time_of_peak", "auc")


def sensitivity(
    outputs: Sequence[str],
    parameters: Sequence[str],
    until: Optional[float] = None,
    every: Optional[float] = None,
    at: Optional[Sequence[float]] = None,
    base: Optional[Mapping[str, Any]] = None,
    relative: bool = True,
    *,
    step: float = RELATIVE_STEP,
    algorithm: Any = None,
    rtol: Optional[float] = None,
    atol: Optional[float] = None,
    processes: Optional[int] = None,
    executor: Optional[Executor] = None,
    library: Optional[str] = None,
    doses: Any = None,
) -> Any:
    """Local sensitivities of each output to each parameter at every output
    point, as a tidy DataFrame with columns ``time``, ``output``,
    ``parameter``, ``value`` (∂y/∂p) and ``normalised`` ((∂y/∂p)·p/y, NaN
    where y is 0).

    The derivatives are central differences around ``base`` (names to values;
    a parameter it leaves out keeps the model's value): each parameter is
    lowered and raised by ``step`` times its value (``relative``, the
    default) or by ``step`` itself, and the 1 + 2·len(parameters) runs go
    to ``processes`` or ``executor`` as in ``run_many``. The runs integrate
    with every state's tolerances tightened to ``rtol`` 1e-10 and ``atol``
    1e-12, so that the difference of two runs is the parameter's effect and
    not integration noise: the step's truncation error (of order step²) and
    the noise (of order rtol/step) both stay near 1e-6 of the derivative.
    ``at`` keeps only the output points at those times (each must be one).
    ``doses`` gives every run the doses ``Model.run`` takes.
    A run that fails raises TarnsimError.
    """
    base_set, steps, batch = _difference_runs(
        outputs, parameters, until, every, base, relative, step, algorithm, rtol, atol,
        processes, executor, library, doses,
    )
    centre = batch[0]
    rows = _rows_at(centre["time"], at)
    frames = []
    for k, name in enumerate(parameters):
        low, high = batch[1 + 2 * k], batch[2 + 2 * k]
        for output in outputs:
            y = centre[output][rows]
            derivative = (high[output][rows] - low[output][rows]) / (2.0 * steps[k])
            frames.append(_frame(centre["time"][rows], output, name, derivative, y, base_set[name]))
    return _concat(frames, "time")


def metric_sensitivity(
    outputs: Sequence[str],
    parameters: Sequence[str],
    until: Optional[float] = None,
    every: Optional[float] = None,
    base: Optional[Mapping[str, Any]] = None,
    relative: bool = True,
    **options: Any,
) -> Any:
    """Sensitivities of each output's dose metrics, as a DataFrame with
    columns ``metric`` ("peak", "time_of_peak", "auc"), ``output``,
    ``parameter``, ``value`` and ``normalised``; the arguments are those of
    ``sensitivity``. The peak and its time come from the parabola through
    the highest output point and its neighbours, so that they move smoothly
    with the parameters; the area under the curve to the end of the run is
    the trapezoid rule's over the output points, so a fine ``every`` makes
    it close to the integral."""
    base_set, steps, batch = _difference_runs(
        outputs, parameters, until, every, base, relative,
        options.pop("step", RELATIVE_STEP), options.pop("algorithm", None),
        options.pop("rtol", None), options.pop("atol", None), options.pop("processes", None),
        options.pop("executor", None), options.pop("library", None), options.pop("doses", None),
    )
    if options:
        raise TarnsimError(f"unknown options {sorted(options)}")
    frames = []
    for k, name in enumerate(parameters):
        for output in outputs:
            centre, low, high = (dose_metrics(r, output) for r in (batch[0], *batch[1 + 2 * k : 3 + 2 * k]))
            derivative = (high - low) / (2.0 * steps[k])
            frames.append(_frame(numpy.array(METRICS), output, name, derivative, centre, base_set[name]))
    return _concat(frames, "metric")


def dose_metrics(result: RunResult, output: str) -> numpy.ndarray:
    """Peak, time of peak and area under the curve of one output of a run."""
    t, y = result["time"], result[output]
    peak_time, peak = _vertex(t, y)
    return numpy.array([peak, peak_time, float(numpy.trapz(y, t))])


def _vertex(t: numpy.ndarray, y: numpy.ndarray) -> Tuple[float, float]:
    """Time and value of the maximum: the vertex of the parabola through the
    highest point and its neighbours, or the point itself at an end."""
    k = int(numpy.argmax(y))
    if k == 0 or k == len(y) - 1:
        return float(t[k]), float(y[k])
    a, b, c = numpy.polyfit(t[k - 1 : k + 2] - t[k], y[k - 1 : k + 2], 2)
    if a >= 0.0:
        return float(t[k]), float(y[k])
    s = -b / (2.0 * a)
    return float(t[k] + s), float(c - b * b / (4.0 * a))


def plot_sensitivity(frame: Any, output: Optional[str] = None, ax: Any = None) -> Any:
    """A heat map of the normalised coefficients of one output (the first by
    default): parameters down, times (or metrics) across. Returns the axes."""
    import matplotlib.pyplot as plt

    across = "time" if "time" in frame.columns else "metric"
    output = output if output is not None else frame["output"].iloc[0]
    table = frame[frame["output"] == output].pivot(
        index="parameter", columns=across, values="normalised"
    )
    if ax is None:
        _, ax = plt.subplots()
    limit = float(numpy.nanmax(numpy.abs(table.to_numpy()))) or 1.0
    image = ax.imshow(
        table.to_numpy(), aspect="auto", cmap="RdBu_r", vmin=-limit, vmax=limit,
        interpolation="nearest",
    )
    ax.set_yticks(range(len(table.index)), list(table.index))
    ticks = numpy.linspace(0, len(table.columns) - 1, min(len(table.columns), 8)).astype(int)
    ax.set_xticks(ticks, [f"{table.columns[k]:g}" if across == "time" else table.columns[k] for k in ticks])
    ax.set_xlabel(across)
    ax.set_title(f"normalised sensitivity of {output}")
    ax.figure.colorbar(image, ax=ax)
    return ax


def _difference_runs(
    outputs: Sequence[str],
    parameters: Sequence[str],
    until: Optional[float],
    every: Optional[float],
    base: Optional[Mapping[str, Any]],
    relative: bool,
    step: float,
    algorithm: Any,
    rtol: Optional[float],
    atol: Optional[float],
    processes: Optional[int],
    executor: Optional[Executor],
    library: Optional[str],
    doses: Any,
) -> Tuple[Dict[str, Any], List[float], BatchResult]:
    outputs, parameters = list(outputs), list(parameters)
    if not outputs or not parameters:
        raise TarnsimError("sensitivity needs at least one output and one parameter")
    if len(set(parameters)) != len(parameters):
        raise TarnsimError(f"parameters are named twice in {parameters}")
    if not step > 0.0:
        raise TarnsimError(f"step must be positive, got {step!r}")
    base_set = base_values(base, parameters, library)
    check_values(base_set, parameters)
    steps = [step_of(float(base_set[name]), step, relative) for name in parameters]
    batch = run_batch(
        perturbed_sets(base_set, parameters, steps),
        run_options(until, outputs, every, algorithm, rtol, atol),
        processes=processes,
        executor=executor,
        library=library,
        doses=doses,
    )
    if batch.failures:
        failure = batch.failures[0]
        raise TarnsimError(f"a run of the differences failed ({failure.parameters}): {failure.reason}")
    lengths = {len(result["time"]) for result in batch}
    if len(lengths) != 1:
        raise TarnsimError("the runs of the differences have different output points")
    return base_set, steps, batch


def _rows_at(time: numpy.ndarray, at: Optional[Sequence[float]]) -> numpy.ndarray:
    if at is None:
        return numpy.arange(len(time))
    rows = []
    for t in at:
        match = numpy.flatnonzero(numpy.isclose(time, t, rtol=1e-9, atol=1e-9))
        if not len(match):
            raise TarnsimError(f"no output point at time {t}; choose every so that it is one")
        rows.append(match[-1])
    return numpy.array(rows)


def _frame(where: numpy.ndarray, output: str, name: str, derivative: Any, y: Any, p: Any) -> Any:
    import pandas

    derivative = numpy.asarray(derivative, dtype=float)
    y = numpy.asarray(y, dtype=float)
    with numpy.errstate(divide="ignore", invalid="ignore"):
        normalised = numpy.where(y != 0.0, derivative * float(p) / y, numpy.nan)
    return pandas.DataFrame(
        {"output": output, "parameter": name, "value": derivative, "normalised": normalised},
        index=pandas.Index(where, name="where"),
    ).reset_index()


def _concat(frames: List[Any], where: str) -> Any:
    import pandas

    frame = pandas.concat(frames, ignore_index=True).rename(columns={"where": where})
    return frame[[where, "output", "parameter", "value", "normalised"]]
