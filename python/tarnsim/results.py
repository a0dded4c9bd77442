"""The time series a run returns."""

from __future__ import annotations

from typing import Any, Dict, Iterable, List


class RunResult(Dict[str, List[float]]):
    """The outputs of one run: a dict of equally long lists.

    The first key is ``"time"``, then one key per output in the order asked
    for (``"cvb"``, ``"drp(2)"``). ``messages`` holds the status messages the
    run produced. Plain lists keep every value exactly as the model computed
    it; ``to_numpy()`` and ``to_pandas()`` convert when those are installed.

    ``status`` tells how the run ended: ``"completed"``, ``"stopped"`` (by
    ``stop()``), ``"interrupted"`` (Ctrl-C) or ``"failed"``. The last row is
    always the point where the run ended.
    """

    def __init__(self, outputs: Iterable[str] = ()) -> None:
        super().__init__()
        self["time"] = []
        for label in outputs:
            self[label] = []
        self.messages: List[str] = []
        self.status = "completed"

    @property
    def outputs(self) -> List[str]:
        """The output labels, without the time."""
        return [key for key in self if key != "time"]

    def add_row(self, time: float, values: Iterable[float]) -> None:
        self["time"].append(time)
        for label, value in zip(self.outputs, values):
            self[label].append(value)

    def to_numpy(self) -> Dict[str, Any]:
        """A dict of float64 numpy arrays (requires numpy)."""
        try:
            import numpy
        except ImportError as error:
            raise ImportError("to_numpy() needs numpy (Debian: python3-numpy)") from error
        return {key: numpy.asarray(column, dtype=numpy.float64) for key, column in self.items()}

    def to_pandas(self) -> Any:
        """A pandas DataFrame with one column per key, time first (requires pandas)."""
        try:
            import pandas
        except ImportError as error:
            raise ImportError("to_pandas() needs pandas (Debian: python3-pandas)") from error
        return pandas.DataFrame({key: list(column) for key, column in self.items()})

    def __reduce__(self) -> Any:
        # Rebuilt from plain data in worker processes and on Dask clients.
        return (_rebuild, (list(self.keys()), list(self.values()), self.messages, self.status))


def _rebuild(
    keys: List[str], columns: List[List[float]], messages: List[str], status: str
) -> RunResult:
    result = RunResult(keys[1:])
    for key, column in zip(keys, columns):
        result[key] = column
    result.messages = messages
    result.status = status
    return result
