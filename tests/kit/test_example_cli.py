"""The example model, built out of tree against the installed kit, driven by
the command-line hosts (the installed tarnsim and the Python package's, with
--library) and checked against its closed form."""

import os
import re
import subprocess
import sys

import pytest

from closed_form import TIGHT, VARIABLE_STEP_METHODS, agrees, exact

EXAMPLE = os.environ["TARNSIM_EXAMPLE_LIBRARY"]
HOSTS = {"tarnsim": [os.environ["TARNSIM_CLI"]], "python": [sys.executable, "-m", "tarnsim"]}
DEADLINE = 120
STATES = ["agut", "acent"]
TIGHTLY = ["--rtol", str(TIGHT), "--atol", str(TIGHT)]


def tarnsim(host, *arguments):
    finished = subprocess.run(
        [*HOSTS[host], "--library", EXAMPLE, *arguments],
        capture_output=True,
        text=True,
        timeout=DEADLINE,
    )
    assert finished.returncode == 0, finished.stderr
    return finished


def columns(header, line, *names):
    """The text of a listing's named columns in one line, cut where the header's columns start."""
    starts = [header.index(name) for name in names]
    ends = [start + re.search(r" \S", header[start:]).end() - 1 for start in starts]
    return [line[start:end].strip() for start, end in zip(starts, ends)]


def listing(host, *pattern):
    """Name, kind and value text of every variable, in its order, the
    internal ones too."""
    header, *lines = tarnsim(host, "list", "--all", *pattern).stdout.splitlines()
    # The value is the last column but for the unit and description.
    value = header.index("value")
    rows = []
    for line in lines:
        name, kind = columns(header, line, "name", "kind")
        rows.append((name, kind, line[value:].split("  ")[0].strip()))
    return rows


def parameters(host):
    """The model's settings as `list` shows them."""
    values = {name: value for name, _, value in listing(host)}
    return {name: float(values[name]) for name in ("dose", "tau", "ndoses", "ka", "ke", "v")}


def run_csv(host, tmp_path, *arguments):
    """The header and the rows of a run's CSV file, and its printed table's header."""
    csv = tmp_path / "out.csv"
    printed = tarnsim(host, "run", "--csv", str(csv), *arguments).stdout.splitlines()
    header, *lines = csv.read_text().splitlines()
    rows = [[float(x) for x in line.split(",")] for line in lines]
    return header.split(","), rows, printed[0].split()


@pytest.mark.parametrize("host", HOSTS)
def test_list_shows_the_example_models_variables(host):
    variables = listing(host)
    names = [name for name, _, _ in variables]
    model = "t agut acent dagut dacent agut0 acent0 dose tau ndoses ka ke v cthresh c ngiven tbelow"
    assert names[:18] == [*model.split(), "tstop"]
    assert len(names) == 18 + 47 and names[-1] == "zzticg"
    kinds = {name: kind for name, kind, _ in variables}
    assert [kinds[name] for name in ["t", *STATES]] == ["independent", "state", "state"]
    assert parameters(host) == {"dose": 100, "tau": 12, "ndoses": 4, "ka": 1, "ke": 0.2, "v": 10}
    assert [name for name, _, _ in listing(host, "A*")] == ["agut", "acent", "agut0", "acent0"]


@pytest.mark.parametrize("method", VARIABLE_STEP_METHODS)
@pytest.mark.parametrize("host", HOSTS)
def test_a_run_shows_the_models_states_by_default_and_follows_the_closed_form(
    host, method, tmp_path
):
    p = parameters(host)
    header, rows, printed = run_csv(host, tmp_path, "--alg", method, *TIGHTLY, "--every", "6")
    assert header == printed == ["time", *STATES]
    assert [row[0] for row in rows] == [6.0 * k for k in range(9)]  # to the model's tstop, 48
    for t, *values in rows:
        for name, computed in zip(STATES, values):
            assert agrees(computed, exact(p, name, t)), (name, t, computed)


@pytest.mark.parametrize("host", HOSTS)
def test_settings_outputs_and_the_state_event_through_the_command_line(host, tmp_path):
    settings = ["--set", "ndoses=2", "--set", "tau=6", "--end", "24"]
    outputs = ["-o", "c,tbelow,ngiven", "--every", "0.5"]
    header, rows, _ = run_csv(host, tmp_path, *settings, *outputs, "--alg", "cvode", *TIGHTLY)
    p = {**parameters(host), "ndoses": 2, "tau": 6}
    assert header == ["time", "c", "tbelow", "ngiven"]
    assert [row[0] for row in rows] == [0.5 * k for k in range(49)]
    assert all(agrees(c, exact(p, "c", t)) for t, c, _, _ in rows)
    assert rows[-1][3] == 2
    # c first falls below cthresh (2 mg/L) after the second dose.
    tbelow = rows[-1][2]
    assert tbelow > 6 and abs(exact(p, "c", tbelow) - 2.0) < 1e-6
    assert all(row[2] == (-1.0 if row[0] < tbelow else tbelow) for row in rows)


@pytest.mark.parametrize("host", HOSTS)
def test_the_command_line_shows_what_the_example_declares(tmp_path, host):
    header, *lines = tarnsim(host, "list").stdout.splitlines()
    shown = {columns(header, line, "name")[0]: line for line in lines}
    # Derivatives, initial conditions and the run flags are the model's own.
    assert "agut" in shown and not {"dagut", "agut0", "zzstopflag"} & set(shown)
    assert shown["c"].endswith("mg/L       concentration in the central compartment")
    # The kit declares the standard variables.
    assert shown["ialg"].endswith(" 9              1          integration algorithm code")
    described = tarnsim(host, "describe", "ke").stdout
    assert "unit:        1/h\n" in described and "group:       parameter\n" in described
    csv = tmp_path / "out.csv"
    tarnsim(host, "run", "-q", "--units", "-o", "c,ngiven", "--csv", str(csv))
    assert csv.read_text().splitlines()[0] == "time [h],c [mg/L],ngiven [1]"
