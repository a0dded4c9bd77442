"""Doses from the command line: --dose and --doses of the C host, and of
python -m tarnsim, which takes them alike."""

import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import cli, read_csv

REPOSITORY = Path(__file__).resolve().parents[2]
DEADLINE = 60  # seconds a run may take before the test fails instead of hanging
OUTPUTS = ["-o", "stom,aintest,cvb,amet"]
HOSTS = {"C": lambda: [cli()], "Python": lambda: [sys.executable, "-m", "tarnsim"]}


def run(*arguments, host="C"):
    return subprocess.run(
        [*HOSTS[host](), *arguments], capture_output=True, text=True, env=os.environ,
        timeout=DEADLINE,
    )


def rows(tmp_path, name, *arguments):
    csv = tmp_path / f"{name}.csv"
    finished = run("run", *OUTPUTS, "--every", "0.5", "--csv", str(csv), *arguments)
    assert finished.returncode == 0, finished.stderr
    return read_csv(str(csv))


def test_a_bolus_into_the_stomach_equals_the_models_own_oral_dose(tmp_path):
    # The model puts dose * bw (bw = 0.03 kg) into the stomach at the start.
    model = rows(tmp_path, "model", "--set", "dose=100")
    host = rows(tmp_path, "host", "--dose", "cmt=stom,amt=3")
    assert len(host) == len(model) == 49
    for mine, theirs in zip(host, model):
        assert mine == pytest.approx(theirs, rel=1e-9, abs=1e-12)


def test_a_dose_file_gives_what_the_options_give(tmp_path):
    doses = tmp_path / "doses.csv"
    doses.write_text("cmt, amt ,time,rate,ii,addl\nstom,3,0,,6,3\naintest,1,2.25,0.5,,\n\n")
    from_file = rows(tmp_path, "file", "--doses", str(doses))
    from_options = rows(
        tmp_path,
        "options",
        "--dose",
        "cmt=stom,amt=3,ii=6,addl=3",
        "--dose",
        "time=2.25,cmt=aintest,amt=1,rate=0.5",
    )
    assert from_file == from_options
    assert from_file != rows(tmp_path, "none")


REFUSED = [
    (["--dose", "cmt=bw,amt=3"], "--dose 'cmt=bw,amt=3': bw is not an ODE state"),
    (["--dose", "cmt=cvb,amt=3"], "cvb is not an ODE state"),
    (["--dose", "cmt=nosuch,amt=3"], "no variable 'nosuch'"),
    (["--dose", "cmt=stom,amt=-3"], "the amount is negative"),
    (["--dose", "cmt=stom,amt=3,rate=-1"], "the rate is negative"),
    (["--dose", "cmt=stom,amt=3,addl=2"], "repeats need an interval greater than 0"),
    (["--dose", "cmt=stom,amt=3,ii=-1,addl=2"], "repeats need an interval greater than 0"),
    (["--dose", "cmt=stom,amt=inf"], "not a finite number"),
    (["--dose", "cmt=stom,amt=3,time=nan"], "not a finite number"),
    (["--dose", "cmt=stom"], "amt is missing"),
    (["--dose", "amt=3"], "cmt is missing"),
    (["--dose", "cmt=stom,amt=3,amt=4"], "amt is given twice"),
    (["--dose", "cmt=stom,amt=3,dose=4"], "expected KEY=VALUE"),
    (["--dose", "cmt=stom,amt=three"], "amt must be a number, got 'three'"),
    (["--dose", "cmt=stom,amt=3,ii=1,addl=-1"], "addl must be a whole number"),
    (["--dose", "cmt=stom,amt=3,ii=1,addl=1.5"], "addl must be a whole number"),
    (["--dose"], "--dose needs a value"),
    (["--doses", "/nonexistent/doses.csv"], "cannot read '/nonexistent/doses.csv'"),
]


@pytest.mark.parametrize("host", HOSTS)
@pytest.mark.parametrize("arguments, message", REFUSED, ids=[" ".join(a) for a, _ in REFUSED])
def test_a_refused_dose_stops_the_command_before_the_run(arguments, message, host):
    if host == "Python" and arguments == ["--dose"]:
        message = "--dose: expected one argument"  # argparse's words
    finished = run("run", *arguments, host=host)
    assert finished.returncode == 2
    assert message in finished.stderr
    assert finished.stdout == ""


FILES = [
    ("time,amt\n0,3\n", "the header has no column cmt"),
    ("time,amt,cmt,dose\n0,3,stom,1\n", "column 'dose' is unknown or repeated"),
    ("time,amt,cmt,amt\n0,3,stom,1\n", "column 'amt' is unknown or repeated"),
    ("time,amt,cmt\n0,3\n", "doses.csv:2: 2 cells for 3 columns"),
    ("time,amt,cmt\n0,,stom\n", "doses.csv:2: amt must be a number, got ''"),
    ("time,amt,cmt\n\n0,-3,stom\n", "doses.csv:3: the amount is negative"),
    ("", "has no header row"),
]


@pytest.mark.parametrize("host", HOSTS)
@pytest.mark.parametrize("content, message", FILES, ids=[m for _, m in FILES])
def test_a_faulty_dose_file_is_refused_with_its_line(tmp_path, content, message, host):
    doses = tmp_path / "doses.csv"
    doses.write_text(content)
    finished = run("run", "--doses", str(doses), host=host)
    assert finished.returncode == 2
    assert message in finished.stderr


def test_the_python_host_prints_and_writes_what_the_c_host_does(tmp_path):
    doses = tmp_path / "doses.csv"
    doses.write_text("cmt,amt,time,rate,ii,addl\nstom,3,0,,6,3\naintest,1,2.25,0.5,,\n")
    arguments = ["run", *OUTPUTS, "--every", "0.5", "--end", "12", "--doses", str(doses),
                 "--dose", "cmt=stom,amt=1.5,time=1,rate=3"]
    host = run(*arguments, "--csv", str(tmp_path / "host.csv"))
    python = run(*arguments, "--csv", str(tmp_path / "python.csv"), host="Python")
    assert (python.returncode, python.stdout) == (host.returncode, host.stdout) == (0, host.stdout)
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "host.csv").read_bytes()


def test_the_readme_regimen_prints_what_the_readme_shows(tmp_path):
    text = (REPOSITORY / "README.md").read_text()
    section = text[text.index("## A dosing regimen") :]
    command, shown, csv = re.findall(r"^```\w*\n(.*?)^```$", section, re.MULTILINE | re.DOTALL)[:3]
    arguments = shlex.split(command)[1:]
    finished = subprocess.run(
        [cli(), *arguments], capture_output=True, text=True, env=os.environ, timeout=DEADLINE
    )
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == shown
    (tmp_path / "regimen.csv").write_text(csv)
    from_file = run(*arguments[:1], "--doses", str(tmp_path / "regimen.csv"), *arguments[3:])
    assert from_file.stdout == shown


@pytest.mark.parametrize("host", HOSTS)
def test_help_describes_the_dose_options(host):
    usage = run(*(["run"] if host == "Python" else []), "--help", host=host).stdout
    assert "--dose RECORD" in usage and "--doses FILE" in usage
