"""python -m tarnsim stands in for the command-line host: same output, same files."""

import os
import subprocess
import sys

import pytest

from conftest import cli

PYTHON_CLI = [sys.executable, "-m", "tarnsim"]


def run(command, *arguments):
    return subprocess.run([*command, *arguments], capture_output=True, text=True, env=os.environ)


@pytest.mark.parametrize(
    "arguments",
    [
        ["run"],
        ["run", "--set", "dose=100", "-o", "cvb,stom,drp(2)", "--every", "0.5"],
        [
            "run",
            "-a",
            "cvode",
            "-s",
            "dose=50",
            "-s",
            "drp[1]=0.5",
            "--end",
            "30",
            "-o",
            "cvb",
            "-o",
            "urb",
        ],
        ["run", "--set", "tstop=6", "--end", "12", "--set", "weditg=off"],
    ],
    ids=["defaults", "oral dose", "cvode", "assignments after the end time"],
)
def test_table_and_csv_equal_the_hosts_byte_for_byte(tmp_path, arguments):
    host = run([cli()], *arguments, "--csv", str(tmp_path / "host.csv"))
    python = run(PYTHON_CLI, *arguments, "--csv", str(tmp_path / "python.csv"))
    assert (python.returncode, python.stdout) == (host.returncode, host.stdout) == (0, host.stdout)
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "host.csv").read_bytes()


@pytest.mark.parametrize("pattern", [[], ["Q*"], ["drp"]])
def test_listing_equals_the_hosts(pattern):
    assert run(PYTHON_CLI, "list", *pattern).stdout == run([cli()], "list", *pattern).stdout


@pytest.mark.parametrize(
    "arguments, fragment",
    [
        (["run", "--set", "nosuch=1"], "no variable 'nosuch'"),
        (["run", "--set", "dose=abc"], "expected a number, got 'abc' for dose"),
        (["run", "--set", "multe=1.5"], "expected an integer"),
        (["run", "--set", "dose"], "--set expects NAME=VALUE"),
        (["run", "-o", "drp"], "'drp' is an array"),
        (["run", "--every", "0.25"], "multiple of the communication interval"),
        (["run", "--every", "-1"], "--every must be positive"),
        (["run", "--alg", "magic"], "unknown algorithm"),
    ],
)
def test_usage_errors_exit_with_2_and_say_why(arguments, fragment):
    finished = run(PYTHON_CLI, *arguments)
    assert finished.returncode == 2 and fragment in finished.stderr and finished.stdout == ""


def test_a_failing_run_prints_its_table_and_exits_with_1():
    python = run(PYTHON_CLI, "run", "--set", "bw=0")
    host = run([cli()], "run", "--set", "bw=0")
    assert python.returncode == host.returncode == 1
    assert python.stdout == host.stdout
    assert (
        "floating point error" in python.stderr and "the run ended with an error" in python.stderr
    )
