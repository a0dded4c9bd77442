"""The cases of tests/contract/cases.csv at the Python door and at both
command-line hosts (the C one and python -m tarnsim): each refuses, fails,
completes or reads alike."""

import csv
import os
import re
import subprocess
import sys
import tempfile

import pytest

import tarnsim
from conftest import HERE, cli, read_csv

TABLE = os.path.join(HERE, "..", "contract", "cases.csv")
DEADLINE = 60  # seconds a run may take before the test fails instead of hanging
EXIT_STATUS = {"completed": 0, "failed": 1, "refused": 2}
# A value typed on a command line that a package is given as a number.
NUMBER = re.compile(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?|-?(Inf|NaN)")


def cases(door):
    with open(TABLE, newline="") as file:
        rows = list(csv.DictReader(file))
    params = []
    for row in rows:
        pending = [p.split(":") for p in row["pending"].split()]
        marks = [
            pytest.mark.skip(reason=f"delivered by {branch}")
            for where, branch in pending
            if where == door
        ]
        params.append(pytest.param(row, id=row["case"], marks=marks))
    return params


def value(text):
    return float(text) if NUMBER.fullmatch(text) else text


def algorithm(text):
    return int(text) if text.isdigit() else text


def python_outcome(row):
    """What the Python package does with the row: the outcome and the last time."""
    with tarnsim.Model() as m:
        if row["read"]:
            return ("not computed" if m.get(row["read"]) is None else "computed"), None
        try:
            if row["set"]:
                name, typed = row["set"].split("=")
                m.set(name, value(typed))
            options = {}
            if row["until"]:
                options["until"] = float(row["until"])
            if row["every"]:
                options["every"] = float(row["every"])
            if row["algorithm"]:
                options["algorithm"] = algorithm(row["algorithm"])
            result = m.run(outputs=["cvb"], **options)
        except tarnsim.RunError:
            return "failed", None
        except tarnsim.TarnsimError:
            return "refused", None
        return "completed", float(result["time"][-1])


@pytest.mark.parametrize("row", cases("python"))
def test_python(row):
    outcome, end = python_outcome(row)
    assert outcome == row["outcome"]
    if row["end"]:
        assert end == float(row["end"])


def command_line(door):
    return {"cli": [cli()], "pycli": [sys.executable, "-m", "tarnsim"]}[door]


def cli_outcome(door, row, csv_path):
    if row["read"]:
        listing = subprocess.run(
            [*command_line(door), "list", row["read"]],
            capture_output=True,
            text=True,
            timeout=DEADLINE,
        )
        assert listing.returncode == 0, listing.stderr
        lines = [line for line in listing.stdout.splitlines() if f" {row['read']} " in line]
        assert len(lines) == 1, listing.stdout
        return "not computed" if "not computed" in lines[0] else "computed"
    arguments = ["run", "--quiet", "--output", "cvb", "--csv", csv_path]
    for option, column in (("--end", "until"), ("--every", "every"), ("--alg", "algorithm")):
        if row[column]:
            arguments += [option, row[column]]
    if row["set"]:
        arguments += ["--set", row["set"]]
    process = subprocess.run(
        [*command_line(door), *arguments], capture_output=True, text=True, timeout=DEADLINE
    )
    outcomes = {status: outcome for outcome, status in EXIT_STATUS.items()}
    assert process.returncode in outcomes, process.stderr
    return outcomes[process.returncode]


def check_command_line(door, row):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "run.csv")
        assert cli_outcome(door, row, path) == row["outcome"]
        if row["end"]:
            assert read_csv(path)[-1][0] == float(row["end"])


@pytest.mark.parametrize("row", cases("cli"))
def test_cli(row):
    check_command_line("cli", row)


@pytest.mark.parametrize("row", cases("pycli"))
def test_python_cli(row):
    check_command_line("pycli", row)
