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


def verdict(messages: Iterable[str]) -> str:
    """Why a run ended, in a few words: the library's first error line (else
    its last line), ending in a full stop. Its "Error:" and the runtime's "the
    run ended at t = ...:" go, as the sentence around the reason says both."""
    lines = [line for text in messages for line in text.split("\n")]
    errors = [line for line in lines if line[:7].lower() == "error: "]
    shown = [line for line in lines if line.strip(" ")]
    reason = errors[0][7:] if errors else (shown[-1] if shown else "")
    if reason[:13].lower() == "the run ended":
        reason = reason.partition(": ")[2]
    return reason + "." if reason and not reason.endswith(".") else reason


def failure(fate: str, reason: str) -> str:
    """One sentence for a failed run: the fate with the reason, or the reason
    alone where it tells the run's fate itself."""
    if reason.startswith("the run "):
        return reason
    return fate + (f": {reason}" if reason else "")
