"""Shared fixtures of the Python package's tests.

CTest gives each module the library of its build in TARNSIM_LIBRARY and the
command-line host in TARNSIM_CLI.
"""

import os
import subprocess
import sys
from typing import Iterator, List

import pytest

import tarnsim

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture
def model() -> Iterator[tarnsim.Model]:
    with tarnsim.Model() as m:
        yield m


def cli() -> str:
    path = os.environ.get("TARNSIM_CLI")
    if not path:
        pytest.fail("TARNSIM_CLI must name the tarnsim command-line host")
    return path


def run_python(code: str, timeout: float = 120) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter, so a crash fails the test instead of the session."""
    return subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=os.environ,
    )


def read_csv(path: str) -> List[List[float]]:
    """Rows of a CSV written with %.17g: every value exactly as computed."""
    with open(path) as file:
        next(file)
        return [[float(x) for x in line.split(",")] for line in file]
