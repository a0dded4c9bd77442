"""Quantiles of many time courses in bounded memory: a histogram per output
and time point on a fixed logarithmic grid, whatever the number of courses.

Magnitudes from 1e-15 to 1e15 fall into bins of 10**(1/200) (positive and
negative values alike); smaller ones count as zero. A quantile q of m values
is reported as the geometric middle of the bin that holds the exact one (the
inverted-CDF order statistic, number ceil(q * m)), so it lies within
RELATIVE_ERROR of it (within 1e-15 near zero), and never outside the
smallest and largest value of its point (so a point where all agree is
exact). Counts are integers, so the
bands do not depend on the order the courses came in.
"""

from __future__ import annotations

import math
from typing import Sequence

import numpy

BINS_PER_DECADE = 200
SMALLEST, LARGEST = -15, 15  # decades of the grid
RELATIVE_ERROR = 10 ** (0.5 / BINS_PER_DECADE) - 1  # 0.58 %
_SIDE = (LARGEST - SMALLEST) * BINS_PER_DECADE
_ZERO = _SIDE  # bins: negative values below, zero, positive above
_BINS = 2 * _SIDE + 1
_LN10 = 2.302585092994046


class QuantileBands:
    """Counts per output and time point of courses that share a time grid."""

    def __init__(self, outputs: int, times: int) -> None:
        self.counts = numpy.zeros((outputs * times, _BINS), dtype=numpy.int64)
        self.shape = (outputs, times)
        self.low = numpy.full(outputs * times, numpy.inf)
        self.high = numpy.full(outputs * times, -numpy.inf)

    def add(self, values: numpy.ndarray) -> None:
        """Courses as (courses, outputs, times); NaN values are left out."""
        flat = values.reshape(values.shape[0], -1)
        known = ~numpy.isnan(flat)
        bins = numpy.where(known, _bin(numpy.where(known, flat, 0.0)), -1)
        # Sorted point by point, the (point, bin) keys come out sorted as a
        # whole: counting them needs no sort of all of them at once.
        ordered = numpy.sort(bins.T, axis=1)
        keys = (ordered + (numpy.arange(flat.shape[1]) * _BINS)[:, None])[ordered >= 0]
        starts = numpy.flatnonzero(numpy.concatenate(([True], keys[1:] != keys[:-1])))
        self.counts.reshape(-1)[keys[starts]] += numpy.diff(numpy.append(starts, len(keys)))
        with numpy.errstate(invalid="ignore"):
            self.low = numpy.fmin(self.low, numpy.nanmin(flat, axis=0, initial=numpy.inf))
            self.high = numpy.fmax(self.high, numpy.nanmax(flat, axis=0, initial=-numpy.inf))

    def quantiles(self, q: Sequence[float]) -> numpy.ndarray:
        """(len(q), outputs, times): NaN where a point has no values."""
        totals = self.counts.sum(axis=1)
        cumulative = numpy.cumsum(self.counts, axis=1)
        out = numpy.full((len(q), self.counts.shape[0]), numpy.nan)
        for k, p in enumerate(q):
            rank = numpy.maximum(numpy.ceil(p * totals), 1)
            found = numpy.array(
                [numpy.searchsorted(row, r) for row, r in zip(cumulative, rank)], dtype=numpy.int64
            )
            within = numpy.clip(_middle(found), self.low, self.high)
            out[k] = numpy.where(totals > 0, within, numpy.nan)
        return out.reshape((len(q),) + self.shape)


def _bin(x: numpy.ndarray) -> numpy.ndarray:
    # In place, step by step: this runs over every value of every course.
    step = numpy.abs(x)
    with numpy.errstate(divide="ignore"):
        numpy.log10(step, out=step)
    step -= SMALLEST
    step *= BINS_PER_DECADE
    numpy.floor(step, out=step)
    # Zero's -inf and magnitudes below the grid come to -1: the zero bin.
    numpy.clip(step, -1, _SIDE - 1, out=step)
    offset = step.astype(numpy.int64) + 1
    numpy.negative(offset, out=offset, where=x < 0)
    offset += _ZERO
    return offset


def _middle(bins: numpy.ndarray) -> numpy.ndarray:
    step = numpy.abs(bins - _ZERO) - 1
    # The C library's exp, element by element, as R's package computes it.
    exponent = ((step + 0.5) / BINS_PER_DECADE + SMALLEST) * _LN10
    magnitude = numpy.array([math.exp(e) for e in exponent.ravel()]).reshape(exponent.shape)
    return numpy.where(bins == _ZERO, 0.0, numpy.sign(bins - _ZERO) * magnitude)
