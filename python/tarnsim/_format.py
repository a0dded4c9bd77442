"""Numbers and messages formatted as the C command-line host formats them."""

from __future__ import annotations

import math
from typing import Iterable


def c_format(template: str, x: float) -> str:
    """printf formatting as the C library does it, down to the sign of a NaN."""
    text = template % x
    if math.isnan(x) and math.copysign(1.0, x) < 0:
        return text[:-4] + "-nan" if text.endswith(" nan") else "-" + text
    return text


def number_text(template: str, x: float) -> str:
    """A number in a message or a listing; a NaN without the sign, which means
    nothing to a reader and varies with how the NaN arose."""
    return "nan" if math.isnan(x) else c_format(template, x)


def number(x: float) -> str:
    """A time or a value in a message ("%g")."""
    return number_text("%g", x)


def value(x: float) -> str:
    """A variable's value in a listing or a warning ("%.10g")."""
    return number_text("%.10g", x)


def one_line(messages: Iterable[str]) -> str:
    """The library's status messages joined into one line."""
    lines = (line.strip() for text in messages for line in text.split("\n"))
    return " ".join(line for line in lines if line)
