"""The example model's exact solution: a superposition of Bateman functions,
one per oral dose given by time t (a dose given at t counts)."""

import math

VARIABLE_STEP_METHODS = ["adams", "gear", "rkf2", "rkf5", "rosenbrock", "odepack", "cvode"]
TIGHT = 1e-11  # both error tolerances of every state
AGREEMENT = 1e-6  # relative, above a floor of 1e-4


def amounts(p, t):
    """Amounts in the gut and in the central compartment at t, for the parameters p."""
    gut = central = 0.0
    for i in range(int(p["ndoses"])):
        s = t - i * p["tau"]
        if s < 0:
            break
        gut += p["dose"] * math.exp(-p["ka"] * s)
        bateman = math.exp(-p["ke"] * s) - math.exp(-p["ka"] * s)
        central += p["dose"] * p["ka"] / (p["ka"] - p["ke"]) * bateman
    return gut, central


def exact(p, name, t):
    """The exact value of agut, acent or c at t."""
    gut, central = amounts(p, t)
    return {"agut": gut, "acent": central, "c": central / p["v"]}[name]


def agrees(computed, expected):
    return abs(computed - expected) <= AGREEMENT * (abs(expected) + 1e-4)
