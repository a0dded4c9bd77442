"""The command-line hosts: tarnsim (C) and python -m tarnsim, which stands in
for it with the same output, files and exit statuses."""

import os
import re
import signal
import subprocess
import sys
import threading

import numpy
import pytest

from conftest import cli, read_csv

PYTHON_CLI = [sys.executable, "-m", "tarnsim"]
DEADLINE = 60  # seconds a run may take before the test fails instead of hanging


def run(command, *arguments):
    return subprocess.run(
        [*command, *arguments], capture_output=True, text=True, env=os.environ, timeout=DEADLINE
    )


def hosts():
    return {"C": [cli()], "Python": PYTHON_CLI}


PROGRAM = {"C": "tarnsim", "Python": "python -m tarnsim"}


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
        ["run", "--set", "tstop=6", "--end", "12", "--set", "weditg=false"],
        ["run", "--set", "dose=100", "--rtol", "1e-6", "--atol", "stom=1e-8", "--every", "0.1"],
    ],
    ids=["defaults", "oral dose", "cvode", "assignments after the end time", "tolerances"],
)
def test_table_and_csv_equal_the_hosts_byte_for_byte(tmp_path, arguments):
    host = run([cli()], *arguments, "--csv", str(tmp_path / "host.csv"))
    python = run(PYTHON_CLI, *arguments, "--csv", str(tmp_path / "python.csv"))
    assert (python.returncode, python.stdout) == (host.returncode, host.stdout) == (0, host.stdout)
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "host.csv").read_bytes()


@pytest.mark.parametrize(
    "arguments", [["list"], ["list", "Q*"], ["list", "drp"], ["list", "--all"], ["describe", "cvb"]]
)
def test_listing_equals_the_hosts(arguments):
    assert run(PYTHON_CLI, *arguments).stdout == run([cli()], *arguments).stdout


def test_listing_shows_values_the_model_computes_during_a_run_as_not_computed():
    listing = run([cli()], "list", "[qi]*").stdout
    assert "qc             double  variable      -      not computed" in listing
    assert "ids            long    variable      -      not computed" in listing
    assert "qcc            double  variable      -      15" in listing


# (arguments, exit status, what stderr says, rows of the table and the CSV).
# Rows: None for no table and no file, else the times of the rows.
CASES = [
    # Refused before the run: nothing is written.
    (["run", "--set", "dose=nan"], 2, "dose = nan: real variables take finite numbers", None),
    (["run", "--set", "dose=-inf"], 2, "dose = -inf: real variables take finite numbers", None),
    (["run", "--end", "-5"], 2, "tstop = -5: the end time must be after the start time", None),
    (["run", "--end", "inf"], 2, "tstop = inf: the end time must be a finite number", None),
    (["run", "--end", "nan"], 2, "tstop = nan: the end time must be a finite number", None),
    (["run", "--set", "cint=0"], 2, "cint = 0: the communication interval must be positive", None),
    (
        ["run", "--alg", "rk4", "--set", "nstp=0"],
        2,
        "nstp = 0: the fixed-step method rk4 needs at least 1 step",
        None,
    ),
    (["run", "--csv", "/nonexistent/out.csv"], 2, "cannot write '/nonexistent/out.csv'", None),
    (["run", "--set", "nosuch=1"], 2, "no variable 'nosuch'", None),
    (["run", "--set", "dose=abc"], 2, "expected a number, got 'abc' for dose", None),
    (["run", "--set", "multe=1.5"], 2, "expected an integer", None),
    (["run", "--set", "dose"], 2, "--set expects NAME=VALUE", None),
    (["run", "-o", "drp"], 2, "'drp' is an array", None),
    (["run", "--every", "0.333333333333333"], 2, "no communication interval near cint", None),
    (["run", "--every", "-1"], 2, "--every must be a positive number", None),
    (["run", "--alg", "magic"], 2, "unknown algorithm", None),
    (["run", "--rtol", "0"], 2, "--rtol expects a positive number or STATE=NUMBER", None),
    (["run", "--rtol", "bw=1e-6"], 2, "'bw' is not a state", None),
    # Failed runs: the reason, and the rows up to the failure.
    (
        ["run", "--set", "bw=0"],
        1,
        "floating point error.",
        [0.0],
    ),
    (
        ["run", "--set", "dose=100", "--alg", "odepack", "--rtol", "1e-16", "--atol", "1e-20"],
        1,
        # Where the library gave up, which no grid point rounds to.
        "the run stopped at t = 2.13452e-05, before its end time 24: ",
        [0.0, 2.13452e-05],
    ),
    # Diverged runs: states not finite, or beyond 1e100, at an output point.
    (
        ["run", "--set", "dose=nan", "--allow-nonfinite", "--end", "1"],
        1,
        "the run diverged at t = 0.1 with method gear",
        [0.0, 0.1],
    ),
    (
        ["run", "--alg", "rk4", "--end", "0.5"],
        1,
        "the run diverged at t = 0.3 with method rk4 (a state reached 1e+100 or is not "
        "finite); take a smaller step (more steps per interval, nstp) or a stiff method.",
        [0.0, 0.3],
    ),
    # Completed runs.
    (
        ["run", "--set", "qc=99", "--set", "stom=5", "--end", "2"],
        0,
        "warning: qc was set to 99, but the model replaced it with 1.081265136 when the run",
        [0.0, 1.0, 2.0],
    ),
    (["run", "--end", "2.5"], 0, "", [0.0, 1.0, 2.0, 2.5]),
    (["run", "--end", "1", "--every", "0.25"], 0, "", [0.0, 0.25, 0.5, 0.75, 1.0]),
    (["run", "--end", "2.55"], 0, "", [0.0, 1.0, 2.0, 2.55]),
    (["run", "--end", "2", "--stats"], 0, "Integrator statistics (gear): steps ", [0.0, 1.0, 2.0]),
]


@pytest.mark.parametrize("host", ["C", "Python"])
@pytest.mark.parametrize(
    "arguments, status, message, rows", CASES, ids=[" ".join(case[0][1:]) for case in CASES]
)
def test_each_outcome_has_its_exit_status_message_and_rows(
    tmp_path, host, arguments, status, message, rows
):
    csv = tmp_path / "out.csv"
    if "--csv" not in arguments:
        arguments = [*arguments, "--csv", str(csv)]
    finished = run(hosts()[host], *arguments)
    assert finished.returncode == status, finished.stderr
    assert message in finished.stderr
    if rows is None:
        assert finished.stdout == "" and not csv.exists()
        return
    table = finished.stdout.splitlines()
    assert [float(line.split()[0]) for line in table[1:]] == pytest.approx(rows, rel=1e-5)
    lines = csv.read_text().splitlines()
    assert lines[0] == "time,cvb,cl,amet,massbal"
    assert [float(line.split(",")[0]) for line in lines[1:]] == pytest.approx(rows, rel=1e-5)
    if status == 0 and "--stats" not in arguments:
        # Solver statistics only on request.
        assert "Integrator statistics" not in finished.stderr


@pytest.mark.parametrize(
    "arguments, stderr",
    [
        (["--set", "bw=0"], "the run failed at t = 0: floating point error."),
        (
            ["--set", "dose=100", "--alg", "odepack", "--rtol", "1e-16", "--atol", "1e-20"],
            "the run stopped at t = 2.13452e-05, before its end time 24: "
            "Requested accuracy exceeds machine precision.  Reduce error tolerances.",
        ),
    ],
    ids=["model failed", "integrator gave up"],
)
@pytest.mark.parametrize("host", ["C", "Python"])
def test_a_failed_run_says_why_in_one_sentence(host, arguments, stderr):
    finished = run(hosts()[host], "run", "-q", *arguments)
    assert (finished.returncode, finished.stderr) == (1, f"{PROGRAM[host]}: {stderr}\n")


@pytest.mark.parametrize(
    "algorithm",
    ["adams", "gear", "euler", "rk2", "rk4", "rkf2", "rkf5", "rosenbrock", "ab2", "odepack", "cvode"],
)
def test_stats_report_every_methods_work_and_the_states_that_limited_it_by_name(algorithm):
    finished = run([cli()], "run", "--alg", algorithm, "--set", "nstp=1000", "--end", "1", "--stats")
    assert finished.returncode == 0, finished.stderr
    counts = re.search(
        rf"^Integrator statistics \({algorithm}\): steps (\d+), rejected (\d+|not counted), "
        r"derivative evaluations (\d+), Jacobians (\d+), factorisations (\d+)\.$",
        finished.stderr,
        re.MULTILINE,
    )
    assert counts, finished.stderr
    assert int(counts[1]) > 0 and int(counts[3]) >= int(counts[1])
    limited = re.search(r"^Steps limited by: (.*)\.$", finished.stderr, re.MULTILINE)[1]
    if algorithm in ("euler", "rk2", "rk4", "ab2"):
        assert limited == "no state (the step size is not error-controlled)"
        return
    listing = [line.split() for line in run([cli()], "list", "--all").stdout.splitlines()]
    states = {fields[1] for fields in listing if fields[3:4] == ["state"]}
    for entry in limited.split(", "):
        name, count = entry.split(" ")
        assert name in states and int(count) > 0, limited


VALID_ALGORITHMS = (
    "adams (1), gear (2), euler (3), rk2 (4), rk4 (5), rkf2 (8), rkf5 (9), rosenbrock (12), "
    "ab2 (13), odepack (14), cvode (15)"
)


@pytest.mark.parametrize(
    "arguments, fragment",
    [
        # Numbers are decimal; nan and inf only with --allow-nonfinite.
        (["--set", "dose=0x10"], "expected a number, got '0x10' for dose"),
        (["--set", "dose=1_0"], "expected a number, got '1_0' for dose"),
        (["--set", "dose= 5"], "expected a number, got ' 5' for dose"),
        (["--set", "dose=infinity", "--allow-nonfinite"], "expected a number, got 'infinity'"),
        (["--set", "dose=nan(1)", "--allow-nonfinite"], "expected a number, got 'nan(1)'"),
        (["--end", "0x18"], "--end expects a number, got '0x18'"),
        (["--rtol", "0x1p-20"], "--rtol expects a positive number"),
        (["--every", "1_0"], "--every expects a number, got '1_0'"),
        (["--set", "dose=1e400"], "expected a number, got '1e400' for dose"),
        (["--set", "dose=1e-400"], "expected a number, got '1e-400' for dose"),
        (["--set", "drp(2)=Inf"], "drp(2) = Inf: real variables take finite numbers"),
        # Integers are decimal and in their type's range.
        (["--set", "multe=1_0"], "expected an integer, got '1_0' for multe"),
        (["--set", "multe=2147483648"], "expected an integer, got '2147483648' for multe"),
        # Logicals are true, false, 1 or 0.
        (["--set", "cjvitg=yes"], "expected true, false, 1 or 0, got 'yes' for cjvitg"),
        (["--set", "cjvitg=on"], "expected true, false, 1 or 0, got 'on' for cjvitg"),
        (["--set", "cjvitg=2"], "expected true, false, 1 or 0, got '2' for cjvitg"),
        # Methods are those of the algorithm table, not its placeholders.
        *[
            (["--alg", code], f"unknown algorithm '{code}'; choose one of {VALID_ALGORITHMS}")
            for code in ["6", "7", "10", "11", "16", "0", "05", "user", "dassl"]
        ],
    ],
)
@pytest.mark.parametrize("host", ["C", "Python"])
def test_values_that_are_not_written_as_documented_are_refused(tmp_path, host, arguments, fragment):
    csv = tmp_path / "out.csv"
    finished = run(hosts()[host], "run", *arguments, "--csv", str(csv))
    assert (finished.returncode, finished.stdout) == (2, "")
    assert fragment in finished.stderr and not csv.exists()


@pytest.mark.parametrize(
    "arguments",
    [
        ["--set", "dose=+5"],
        ["--set", "dose=.5e1"],
        ["--set", "dose=5E0"],
        ["--set", "dose=5."],
        ["--set", "multe=+2", "--set", "multe=-2147483648"],
        ["--set", "cjvitg=TRUE", "--set", "tsmitg=0", "--set", "weditg=False"],
        ["--alg", "CVODE"],
        ["--alg", "15"],
    ],
)
@pytest.mark.parametrize("host", ["C", "Python"])
def test_values_written_as_documented_are_taken(host, arguments):
    finished = run(hosts()[host], "run", "-q", "--end", "1", *arguments)
    assert (finished.returncode, finished.stderr) == (0, "")


DRP = [0.25, 0.1, 0.25, 0.1, 0.25, 0.05]  # the model's drp, single precision


@pytest.mark.parametrize("host", ["C", "Python"])
@pytest.mark.parametrize("element", ["drp(2)", "drp[2]"])
def test_set_on_an_array_element_changes_that_element_only(tmp_path, host, element):
    csv = tmp_path / "out.csv"
    outputs = ",".join(f"drp({k})" for k in range(1, 7))
    finished = run(
        hosts()[host], "run", "-q", "--end", "1", "--set", f"{element}=0.2", "-o", outputs,
        "--csv", str(csv),
    )
    assert finished.returncode == 0, finished.stderr
    expected = numpy.float32(DRP[:1] + [0.2] + DRP[2:]).tolist()
    assert [row[1:] for row in read_csv(str(csv))] == [expected, expected]


@pytest.mark.parametrize("host", ["C", "Python"])
@pytest.mark.parametrize(
    "assignment, fragment",
    [
        ("drp(7)=1", "subscript 7 of 'drp' is outside 1..6"),
        ("drp(0)=1", "subscript '0' in 'drp(0)' is not a positive integer"),
        ("drp(-1)=1", "subscript '-1' in 'drp(-1)' is not a positive integer"),
        ("drp(1,1)=1", "'drp' has 1 dimension(s), not 2"),
        ("drp=1", "'drp' is an array"),
        ("dose(1)=1", "'dose' is a scalar and takes no subscripts"),
        ("drp(2=1", "drp(2"),
    ],
)
def test_set_on_an_invalid_element_is_refused(tmp_path, host, assignment, fragment):
    finished = run(hosts()[host], "run", "--set", assignment, "--csv", str(tmp_path / "out.csv"))
    assert finished.returncode == 2 and fragment in finished.stderr
    assert finished.stdout == "" and not (tmp_path / "out.csv").exists()


@pytest.mark.parametrize("host", ["C", "Python"])
def test_no_arguments_print_the_usage_and_exit_with_2(host):
    finished = run(hosts()[host])
    assert finished.returncode == 2 and "usage:" in finished.stderr and finished.stdout == ""


@pytest.mark.parametrize("host", ["C", "Python"])
def test_quiet_prints_nothing_but_errors(tmp_path, host):
    quiet = run(hosts()[host], "run", "-q", "--set", "qc=99", "--csv", str(tmp_path / "out.csv"))
    assert (quiet.returncode, quiet.stdout, quiet.stderr) == (0, "", "")
    assert len((tmp_path / "out.csv").read_text().splitlines()) == 26
    failed = run(hosts()[host], "run", "-q", "--set", "bw=0")
    assert failed.returncode == 1 and failed.stdout == ""
    assert failed.stderr.startswith(f"{PROGRAM[host]}: the run failed at t = 0: ")
    assert failed.stderr.count("\n") == 1


def test_labels_with_commas_are_quoted_in_the_csv_header(tmp_path):
    csv = tmp_path / "out.csv"
    run([cli()], "run", "-q", "--end", "1", "-o", "cvb,drp(2)", "--csv", str(csv))
    assert csv.read_text().splitlines()[0] == "time,cvb,drp(2)"


@pytest.mark.parametrize("host", ["C", "Python"])
def test_ctrl_c_stops_the_run_keeps_the_rows_shown_and_exits_with_130(tmp_path, host):
    csv = tmp_path / "out.csv"
    with open(tmp_path / "stderr", "w+") as err:
        child = subprocess.Popen(
            [*hosts()[host], "run", "--end", "1e5", "--every", "0.1", "--csv", str(csv)],
            stdout=subprocess.PIPE,
            stderr=err,
            text=True,
            env=os.environ,
        )
        deadline = threading.Timer(DEADLINE, child.kill)
        deadline.start()
        try:
            # The header and three rows arrive while the run goes on.
            table = [child.stdout.readline() for _ in range(4)]
            child.send_signal(signal.SIGINT)
            table += child.stdout.read().splitlines(keepends=True)
            child.wait()
        finally:
            deadline.cancel()
            child.kill()
        err.seek(0)
        message = err.read()
    assert child.returncode == 130, message
    assert "interrupted at t = " in message
    times = [float(line.split()[0]) for line in table[1:]]
    assert times[:3] == [0.0, 0.1, 0.2] and times[-1] < 1e5
    file_times = [float(line.split(",")[0]) for line in csv.read_text().splitlines()[1:]]
    assert file_times == pytest.approx(times, abs=5e-5)


@pytest.mark.parametrize("with_csv", [True, False], ids=["csv", "no csv"])
def test_a_closed_standard_output_costs_the_file_no_rows(tmp_path, with_csv):
    csv = tmp_path / "out.csv"
    # More rows than a pipe holds, so that the table meets the closed end.
    arguments = ["run", "--end", "24", "--every", "0.01"] + (["--csv", str(csv)] if with_csv else [])
    with open(tmp_path / "stderr", "w+") as err:
        child = subprocess.Popen(
            [cli(), *arguments], stdout=subprocess.PIPE, stderr=err, text=True, env=os.environ
        )
        deadline = threading.Timer(DEADLINE, child.kill)
        deadline.start()
        try:
            # The reader takes the header and two rows and goes away, as head -3 does.
            head = [child.stdout.readline() for _ in range(3)]
            child.stdout.close()
            child.wait()
        finally:
            deadline.cancel()
            child.kill()
        err.seek(0)
        message = err.read()
    assert len(head) == 3 and head[0].split()[0] == "time"
    if with_csv:
        assert child.returncode == 0, message
        times = [float(line.split(",")[0]) for line in csv.read_text().splitlines()[1:]]
        assert len(times) == 2401 and times[-1] == 24.0
    else:
        assert child.returncode == 130, message
        assert "standard output closed at t = " in message
