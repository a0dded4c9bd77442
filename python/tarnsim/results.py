"""The time series a run returns."""

from __future__ import annotations

from typing import Any, Dict, Iterable, Iterator, List, Mapping, Optional, Tuple

import numpy


class RunResult(Mapping[str, numpy.ndarray]):
    """The outputs of one run: float64 numpy arrays of equal length, by name.

    The first key is ``"time"``, then one key per output in the order asked
    for (``"cvb"``, ``"drp(2)"``), each holding every value exactly as the
    model computed it; ``to_pandas()`` gives a DataFrame indexed by time.
    ``messages`` holds the status messages the run produced; ``status`` tells
    how it ended: ``"completed"``, ``"stopped"`` (by ``stop()``),
    ``"interrupted"`` (Ctrl-C) or ``"failed"``. The last row is always the
    point where the run ended. ``units`` gives each column's unit as the
    model declares it (empty where it declares none). ``doses`` tells which
    doses the run gave.
    """

    def __init__(
        self,
        columns: Optional[Mapping[str, Iterable[float]]] = None,
        messages: Iterable[str] = (),
        status: str = "completed",
        units: Optional[Mapping[str, str]] = None,
    ) -> None:
        columns = {"time": ()} if columns is None else columns
        if next(iter(columns), None) != "time":
            raise ValueError("a RunResult's first column is the time")
        self._columns: Dict[str, numpy.ndarray] = {
            key: numpy.asarray(column, dtype=numpy.float64) for key, column in columns.items()
        }
        self.messages: List[str] = list(messages)
        self.status = status
        self.units: Dict[str, str] = {key: (units or {}).get(key, "") for key in self._columns}
        #: The doses given, in order: (time, state, amt, rate).
        self.given: List[Tuple[float, str, float, float]] = []

    @classmethod
    def empty(
        cls, outputs: Iterable[str] = (), units: Optional[Mapping[str, str]] = None
    ) -> "RunResult":
        """A result without rows."""
        return cls({"time": (), **{label: () for label in outputs}}, units=units)

    @property
    def outputs(self) -> List[str]:
        """The output labels, without the time."""
        return [key for key in self._columns if key != "time"]

    def __getitem__(self, key: str) -> numpy.ndarray:
        return self._columns[key]

    def __iter__(self) -> Iterator[str]:
        return iter(self._columns)

    def __len__(self) -> int:
        return len(self._columns)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Mapping) or list(other) != list(self):
            return False
        return all(
            numpy.array_equal(self[key], numpy.asarray(other[key]), equal_nan=True)
            for key in self
        )

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        rows = len(self._columns["time"])
        return f"<RunResult {self.status}, {rows} rows of {', '.join(self)}>"

    @property
    def doses(self) -> Any:
        """The doses the run gave, a pandas DataFrame with a row per dose
        (each repeat its own) in the order given: time, cmt, amt and rate
        (0 for a bolus)."""
        frame = _pandas().DataFrame(self.given, columns=["time", "cmt", "amt", "rate"])
        return frame.astype({"time": float, "cmt": str, "amt": float, "rate": float})

    def to_numpy(self) -> Dict[str, numpy.ndarray]:
        """The columns as a plain dict of arrays."""
        return dict(self._columns)

    def to_pandas(self) -> Any:
        """A pandas DataFrame of the outputs, indexed by time (requires pandas);
        ``attrs["units"]`` maps the time and each output to its unit."""
        pandas = _pandas()
        index = pandas.Index(self._columns["time"], name="time")
        columns = {label: self._columns[label] for label in self.outputs}
        frame = pandas.DataFrame(columns, index=index)
        frame.attrs["units"] = dict(self.units)
        return frame


def _pandas() -> Any:
    try:
        import pandas
    except ImportError as error:
        raise ImportError("to_pandas() needs pandas (Debian: python3-pandas)") from error
    return pandas
