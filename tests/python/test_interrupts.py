"""Ctrl-C and errors that arrive while runs go: nothing is left locked or
running, no result that completed is lost, the right exception is raised, and
afterwards a new model runs as in a fresh process.

Each interrupt test runs its program in a child process with its own
deadline; the child installs Python's SIGINT handler first, since a
background job of a non-interactive shell starts with SIGINT ignored."""

import os
import pickle
import signal
import subprocess
import sys
import threading

import pytest

import tarnsim
from conftest import run_python

DEADLINE = 300  # seconds a child may take: a guard against a hang, with room for a loaded machine

PRELUDE = """
import os, signal, sys, threading
signal.signal(signal.SIGINT, signal.default_int_handler)
import tarnsim


def after():
    # A new model of this process, as a fresh process would run it.
    result = tarnsim.Model().run(until=3, outputs=["cvb", "amet"], every=0.5)
    print("after", result.status, result["cvb"].tolist(), result["amet"].tolist(), flush=True)
"""


def fresh_after_line():
    finished = run_python(PRELUDE + "after()\n", timeout=DEADLINE)
    assert finished.returncode == 0, finished.stderr
    return finished.stdout


def check_child(finished, expected):
    """The child's lines: those expected, then the fresh process's run."""
    assert finished.returncode == 0, finished.stderr
    lines = finished.stdout.splitlines(keepends=True)
    assert [line.rstrip("\n") for line in lines[:-1]] == expected
    assert lines[-1] == fresh_after_line()


REPEATED_SIGINT_SCRIPT = (
    PRELUDE
    + """
def pester(started, done):
    started.wait()
    while not done.is_set():
        os.kill(os.getpid(), signal.SIGINT)


# The pestering thread gets its turn between almost any two steps of the run's cleanup.
sys.setswitchinterval(1e-6)
outcomes = []
for trial in range(100):
    started, done = threading.Event(), threading.Event()
    pesterer = threading.Thread(target=pester, args=(started, done))
    pesterer.start()
    try:
        model = tarnsim.Model()
        model.on_discrete_event(1001, lambda section: started.set())
        # Pestered from t = 6 on, it may end on its own or be interrupted.
        model.run(until=6.5)
        outcomes.append("ended")
    except tarnsim.TarnsimError as error:
        outcomes.append(str(error))
    except KeyboardInterrupt:
        outcomes.append("ended")
    # The signals that are still on their way end here.
    while True:
        try:
            started.set()
            done.set()
            pesterer.join()
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            break
        except KeyboardInterrupt:
            pass
    signal.signal(signal.SIGINT, signal.default_int_handler)
print(sorted(set(outcomes)))
after()
"""
)


def test_ctrl_c_over_and_over_as_a_run_ends_leaves_no_run_in_progress():
    finished = run_python(REPEATED_SIGINT_SCRIPT, timeout=DEADLINE)
    check_child(finished, ["['ended']"])


OWN_HANDLER_SCRIPT = (
    PRELUDE
    + """
RAISES = {raises}
calls = []


def handler(signum, frame):
    calls.append(signum)
    if RAISES is not None:
        raise RAISES


signal.signal(signal.SIGINT, handler)
model = tarnsim.Model()
model.on_discrete_event(1001, lambda section: os.kill(os.getpid(), signal.SIGINT))
try:
    result = model.run(until={until}, outputs=["cvb"])
    print("returned", result.status, result["time"][-1], flush=True)
except BaseException as error:
    print("raised", type(error).__name__, 6 <= model.time < 12, model.running, flush=True)
print("handler calls", len(calls))
signal.signal(signal.SIGINT, signal.default_int_handler)
after()
"""
)


@pytest.mark.parametrize(
    "raises, until, expected",
    [
        ("KeyboardInterrupt", 1e5, ["raised RunInterrupted True False", "handler calls 1"]),
        ("SystemExit(3)", 1e5, ["raised SystemExit True False", "handler calls 1"]),
        ("None", 12, ["returned completed 12.0", "handler calls 1"]),
    ],
    ids=["KeyboardInterrupt", "SystemExit", "no exception"],
)
def test_the_programs_own_handler_runs_and_what_it_raises_ends_the_run(raises, until, expected):
    script = OWN_HANDLER_SCRIPT.format(raises=raises, until=until)
    check_child(run_python(script, timeout=DEADLINE), expected)


def result_of(rows):
    return tarnsim.RunResult(
        {"time": [0.5 * k for k in range(rows)], "cvb": [float(k) for k in range(rows)]},
        ["a message"],
        "interrupted",
    )


def batch_of(results):
    failure = tarnsim.RunFailure(1, {"dose": 2.0}, "reason", tarnsim.RunError("m", results[1]))
    return tarnsim.BatchResult(results, [failure], [{"dose": 1.0}, {"dose": 2.0}])


@pytest.mark.parametrize(
    "error",
    [
        tarnsim.TarnsimError("a message"),
        tarnsim.LibraryNotFoundError("no library"),
        tarnsim.UnknownVariableError("no variable 'x'"),
        tarnsim.VariableTypeError("wrong type"),
        tarnsim.VariableValueError("wrong value"),
        tarnsim.SubscriptError("wrong subscript"),
        tarnsim.RunError("the run failed", result_of(3), "the reason"),
        tarnsim.RunInterrupted(result_of(3)),
        tarnsim.BatchError(batch_of([result_of(2), result_of(1)])),
        tarnsim.BatchInterrupted(batch_of([result_of(2), result_of(1)])),
    ],
    ids=lambda error: type(error).__name__,
)
def test_every_exception_of_the_package_survives_pickling_with_its_results(error):
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is type(error) and str(copy) == str(error)
    for name in ("result", "reason", "messages"):
        assert getattr(copy, name, None) == getattr(error, name, None)
    if hasattr(error, "results"):
        assert list(copy.results) == list(error.results)
        failures = copy.results.failures
        assert [f[:3] for f in failures] == [f[:3] for f in error.results.failures]


@pytest.mark.parametrize(
    "rows, fragment",
    [
        (3, "interrupted at t = 1 (3 rows kept); resume() continues it"),
        (1, "interrupted at t = 0 (1 row kept)"),
        (0, "interrupted before its first output point; resume() continues it"),
    ],
)
def test_an_interrupted_run_says_where_it_stopped_and_what_it_kept(rows, fragment):
    assert fragment in str(tarnsim.RunInterrupted(result_of(rows)))


def test_a_run_without_outputs_resumes(model):
    model.on_discrete_event(1001, lambda section: model.stop())
    stopped = model.run(until=6.5, outputs=[])
    assert stopped.status == "stopped" and list(stopped) == ["time"]
    whole = model.resume()
    assert whole.status == "completed" and whole["time"][-1] == 6.5
    assert whole["time"][: len(stopped["time"]) - 1].tolist() == stopped["time"][:-1].tolist()


WORKER_SIGINT_SCRIPT = (
    PRELUDE
    + """
import time
from concurrent.futures import ProcessPoolExecutor

from tarnsim._library import Library


def interrupt_the_run():
    while not Library.run_in_progress():
        time.sleep(0.001)
    os.kill(os.getpid(), signal.SIGINT)


def interrupted(task, *arguments):
    threading.Thread(target=interrupt_the_run, daemon=True).start()
    return task(*arguments)


class InterruptingPool(ProcessPoolExecutor):
    # The task of the long run gets a SIGINT of its own once the run goes.
    def submit(self, task, sets, *arguments):
        if any(s["tstop"] > 100 for s in sets):
            return super().submit(interrupted, task, sets, *arguments)
        return super().submit(task, sets, *arguments)


sets = [{"dose": 1.0, "tstop": 2.0}, {"dose": 2.0, "tstop": 1e5}, {"dose": 3.0, "tstop": 2.0}]
with InterruptingPool(max_workers=1) as pool:
    batch = tarnsim.run_many(sets, executor=pool, errors="keep", outputs=["cvb"], every=1.0)
print([result.status for result in batch])
print([(f.index, type(f.error).__name__, "at t = " in f.reason) for f in batch.failures])
print(all(len(batch[k]["time"]) == 3 for k in (0, 2)), len(batch[1]["time"]) > 0)
after()
"""
)


def test_a_run_interrupted_in_its_worker_fails_alone_and_the_batch_keeps_the_rest():
    finished = run_python(WORKER_SIGINT_SCRIPT, timeout=DEADLINE)
    check_child(
        finished,
        [
            "['completed', 'interrupted', 'completed']",
            "[(1, 'RunInterrupted', True)]",
            "True True",
        ],
    )


PARENT_SIGINT_SCRIPT = (
    PRELUDE
    + """
def progress(done, total):
    print("done", done, flush=True)


sets = [{"dose": 1.0, "tstop": 2.0}] * 2 + [{"dose": 1.0, "tstop": 1e5}] * 4
try:
    tarnsim.run_many(sets, processes=2, progress=progress, outputs=["cvb"], every=1.0)
except tarnsim.BatchInterrupted as error:
    print([result.status for result in error.results], flush=True)
after()
"""
)


def processes_of_session(session):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == session and fields[0] != "Z":
                found.append(int(entry))
    return found


def test_ctrl_c_to_the_parent_of_a_batch_stops_its_workers_and_keeps_what_completed():
    child = subprocess.Popen(
        [sys.executable, "-c", PARENT_SIGINT_SCRIPT],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=os.environ,
        start_new_session=True,
    )
    deadline = threading.Timer(DEADLINE, os.killpg, (child.pid, signal.SIGKILL))
    deadline.start()
    try:
        assert [child.stdout.readline() for _ in range(2)] == ["done 1\n", "done 2\n"]
        child.send_signal(signal.SIGINT)  # the parent alone, as a notebook's kernel gets it
        out, err = child.communicate(timeout=DEADLINE)
    finally:
        deadline.cancel()
        child.kill()
    assert child.returncode == 0, err
    lines = out.splitlines(keepends=True)
    assert lines[0] == str(["completed"] * 2 + ["interrupted"] * 4) + "\n"
    assert lines[1:] == [fresh_after_line()]
    assert processes_of_session(child.pid) == []
