"""Any model library in the hosts: tarnsim --library, TARNSIM_LIBRARY and
Model(library=...), checked with a second model whose solution is known:
a(t) = dose exp(-ke t), c = a / v (dose 10, ke 0.5, v 2, to tstop 4)."""

import math
import os
import pathlib
import subprocess
import sys
import threading

import pytest

import tarnsim
from conftest import cli, read_csv
from tarnsim import LibraryNotFoundError, TarnsimError

DECAY = os.environ["TARNSIM_DECAY_LIBRARY"]
HOSTS = {"C": lambda: [cli()], "Python": lambda: [sys.executable, "-m", "tarnsim"]}
DEADLINE = 60
TOLERANCE = 1e-9  # RK4 at 100 steps per unit of time


def amount(t, dose=10.0):
    return dose * math.exp(-0.5 * t)


def run(command, *arguments, env=None):
    return subprocess.run(
        [*command, *arguments],
        capture_output=True,
        text=True,
        env=env or os.environ,
        timeout=DEADLINE,
    )


@pytest.mark.parametrize("host", HOSTS)
@pytest.mark.parametrize("chosen_by", ["--library", "TARNSIM_LIBRARY"])
def test_the_command_line_hosts_run_another_model(tmp_path, host, chosen_by):
    csv = tmp_path / "out.csv"
    if chosen_by == "--library":
        command, env = [*HOSTS[host](), "--library", DECAY], None
    else:
        command, env = HOSTS[host](), {**os.environ, "TARNSIM_LIBRARY": DECAY}
    finished = run(command, "run", "--every", "0.5", "--csv", str(csv), env=env)
    assert finished.returncode == 0, finished.stderr
    # Without --output, the model's states.
    assert csv.read_text().splitlines()[0] == "time,a"
    rows = read_csv(str(csv))
    assert [t for t, _ in rows] == [0.5 * k for k in range(9)]
    assert [a for _, a in rows] == pytest.approx([amount(t) for t, _ in rows], rel=TOLERANCE)


@pytest.mark.parametrize(
    "arguments",
    [
        ["list"],
        ["list", "--all"],
        ["describe", "ke"],
        ["run", "-o", "c,a", "--set", "dose=4", "--every", "0.1"],
    ],
    ids=["list", "list all", "describe", "run"],
)
def test_both_command_line_hosts_show_another_model_alike(arguments):
    host = run([cli(), "--library", DECAY], *arguments)
    python = run(HOSTS["Python"](), "--library", DECAY, *arguments)
    assert (python.returncode, python.stdout) == (host.returncode, host.stdout) == (0, host.stdout)


def test_a_model_library_runs_from_python_with_its_own_defaults():
    with tarnsim.Model(library=DECAY) as model:
        assert model.library == DECAY and model.default_outputs == ("a",)
        model["dose"] = 20.0
        result = model.run(every=1)
    assert result.outputs == ["a"] and result["time"].tolist() == [0.0, 1.0, 2.0, 3.0, 4.0]
    assert result["a"] == pytest.approx([amount(t, 20.0) for t in result["time"]], rel=TOLERANCE)
    with tarnsim.Model(library=pathlib.Path(DECAY)) as by_path:
        assert by_path.library == DECAY


def test_two_model_libraries_in_one_program_keep_their_own_variables():
    with tarnsim.Model(library=DECAY) as decay, tarnsim.Model() as methanol:
        assert tarnsim.library_path() != tarnsim.library_path(DECAY)
        decay["dose"] = 4.0
        methanol["dose"] = 100.0
        concentration = decay.run(outputs=["c"], every=4)
        blood = methanol.run(until=2, outputs=["cvb"], every=1)
        assert concentration["c"] == pytest.approx([2.0, amount(4.0, 4.0) / 2], rel=TOLERANCE)
        assert blood["cvb"][0] == 1.6 and blood["cvb"][-1] > 20
        assert (decay["dose"], methanol["dose"]) == (4.0, 100.0)


def test_one_run_at_a_time_in_a_process_whatever_the_library():
    with tarnsim.Model() as methanol, tarnsim.Model(library=DECAY) as decay:
        reached, release = threading.Event(), threading.Event()
        methanol.on_discrete_event(1001, lambda section: (reached.set(), release.wait(DEADLINE)))
        future = methanol.start(until=1e5)
        try:
            assert reached.wait(DEADLINE)
            with pytest.raises(TarnsimError, match="another run is in progress"):
                decay.run()
        finally:
            methanol.stop()
            release.set()
        future.result(DEADLINE)
        assert decay.run(every=4)["time"].tolist() == [0.0, 4.0]


def test_a_batch_runs_over_another_library():
    doses = [1.0, 2.0, 3.0]
    batch = tarnsim.run_many(
        [{"dose": dose} for dose in doses], processes=2, library=DECAY, outputs=["c"], every=2
    )
    for dose, result in zip(doses, batch):
        assert result["c"] == pytest.approx(
            [amount(t, dose) / 2 for t in (0.0, 2.0, 4.0)], rel=TOLERANCE
        )


@pytest.mark.parametrize(
    "library, fragment",
    [
        ("/nonexistent/libmodel.so", "no such file"),
        ("libm.so.6", "is not a tarnsim model library"),
    ],
)
def test_a_library_that_is_not_a_model_library_is_refused(library, fragment):
    with pytest.raises(LibraryNotFoundError, match=fragment):
        tarnsim.Model(library=library)
    for host in HOSTS.values():
        finished = run(host(), "--library", library, "list")
        assert finished.returncode == 2 and finished.stdout == ""
        assert library in finished.stderr
