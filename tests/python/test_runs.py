"""Runs of the methanol model: results, settings, failures, stepping, stopping,
continuing and closing."""

import math
import os
import signal
import subprocess
import sys
import threading
import warnings

import pytest

import tarnsim
from conftest import cli, read_csv, run_python
from tarnsim import (
    OverwrittenSettingWarning,
    RunError,
    SubscriptError,
    TarnsimError,
    VariableTypeError,
    VariableValueError,
)

OUTPUTS = ["cvb", "cl", "amet", "massbal", "stom", "urb"]
LONG_RUN = 1e5  # hours: far longer than any test waits, so only a stop can end it
DEADLINE = 60  # seconds a thread test may wait before it fails


@pytest.mark.parametrize(
    "parameters, options",
    [
        ({}, []),
        ({"dose": 100.0}, ["--set", "dose=100"]),
        ({"dose": 30.0, "ods": 0.5}, ["--set", "dose=30", "--set", "ods=0.5", "--alg", "cvode"]),
    ],
    ids=["defaults", "oral dose", "oral dose with cvode"],
)
def test_results_equal_the_command_line_host_bit_for_bit(model, tmp_path, parameters, options):
    csv = tmp_path / "host.csv"
    subprocess.run(
        [
            cli(),
            "run",
            "-q",
            "--every",
            "0.1",
            "-o",
            ",".join(OUTPUTS),
            "--csv",
            str(csv),
            *options,
        ],
        check=True,
        capture_output=True,
    )
    model.update(parameters)
    algorithm = "cvode" if "cvode" in options else None
    result = model.run(outputs=OUTPUTS, algorithm=algorithm)
    rows = read_csv(str(csv))
    assert len(rows) == len(result["time"]) == 241
    columns = ["time"] + OUTPUTS
    assert [[result[c][k] for c in columns] for k in range(len(rows))] == rows


def test_run_keywords_set_the_end_and_the_output_grid(model):
    result = model.run(until=12, outputs=["cvb", "drp(2)"], every=2)
    assert result["time"].tolist() == [0.0, 2.0, 4.0, 6.0, 8.0, 10.0, 12.0]
    assert result.outputs == ["cvb", "drp(2)"]
    assert result["drp(2)"].tolist() == [model["drp", 2]] * 7
    assert model["tstop"] == 12.0


def test_tolerances_and_algorithm_change_the_run_and_a_new_model_forgets_them(model):
    first = model.run(outputs=["cvb", "amet"])
    tight = model.run(
        outputs=["cvb", "amet"],
        algorithm="rkf5",
        rtol=1e-9,
        atol={"stom": 1e-12},
    )
    assert model["ialg"] == 9 and tight != first
    model.close()
    with tarnsim.Model() as fresh:
        assert fresh.run(outputs=["cvb", "amet"]) == first


@pytest.mark.parametrize(
    "options, error, fragment",
    [
        ({"every": 1 / 3}, VariableValueError, "no communication interval near cint"),
        ({"every": -1}, VariableValueError, "every must be a positive number"),
        ({"outputs": ["drp"]}, SubscriptError, "'drp' is an array"),
        ({"outputs": "cvb"}, VariableTypeError, "a list of names"),
        ({"outputs": ["nosuch"]}, KeyError, "nosuch"),
        ({"algorithm": "magic"}, VariableValueError, "unknown algorithm"),
        ({"algorithm": 16}, VariableValueError, "unknown algorithm"),
        ({"algorithm": 6}, VariableValueError, "unknown algorithm 6; choose one of adams"),
        ({"algorithm": 7}, VariableValueError, "unknown algorithm 7"),
        ({"algorithm": "10"}, VariableValueError, "unknown algorithm '10'"),
        ({"algorithm": 11}, VariableValueError, "rosenbrock"),
        ({"algorithm": "dassl"}, VariableValueError, "unknown algorithm 'dassl'"),
        ({"until": "soon"}, VariableTypeError, "until must be a number"),
        ({"rtol": 0}, VariableValueError, "positive number"),
        ({"rtol": {"bw": 1e-6}}, VariableValueError, "'bw' is not a state"),
    ],
)
def test_bad_run_arguments_raise_before_anything_changes(model, options, error, fragment):
    with pytest.raises(error, match=fragment):
        model.run(**{"until": 48, **options})
    assert model["tstop"] == 24.0


TOLERANCE_DOORS = {
    "run": lambda model, **options: model.run(until=2, outputs=["cvb"], **options),
    "start": lambda model, **options: model.start(until=2, outputs=["cvb"], **options).result(60),
    "run_many": lambda model, **options: tarnsim.run_many(
        [{"dose": 100.0}], processes=1, until=2, outputs=["cvb"], progress=False, **options
    )[0],
}


@pytest.mark.parametrize("door", TOLERANCE_DOORS)
@pytest.mark.parametrize("old, new", [("relative_error", "rtol"), ("absolute_error", "atol")])
def test_the_former_tolerance_names_are_deprecated_aliases(model, door, old, new):
    run = TOLERANCE_DOORS[door]
    model["dose"] = 100.0
    with pytest.warns(DeprecationWarning, match=f"{old} is deprecated; use {new}"):
        former = run(model, **{old: 0.1})
    assert former == run(model, **{new: 0.1})
    with pytest.raises(TypeError, match=f"give {new} or {old}, not both"):
        run(model, **{old: 1e-6, new: 1e-6})
    with tarnsim.Model() as fresh:
        fresh["dose"] = 100.0
        assert former != run(fresh)  # the tolerance took effect


@pytest.mark.parametrize(
    "settings, options, fragment",
    [
        ({}, {"until": -5}, "tstop = -5: the end time must be after the start time zzticg = 0"),
        ({}, {"until": math.inf}, "tstop = inf: the end time must be a finite number"),
        ({"cint": 0.0}, {}, "cint = 0: the communication interval must be positive"),
        ({"cint": -0.1}, {}, "cint = -0.1: the communication interval must be positive"),
        (
            {"nstp": 0},
            {"algorithm": "rk4"},
            "nstp = 0: the fixed-step method rk4 needs at least 1 step",
        ),
        ({"zzticg": 30.0}, {}, "tstop = 24: the end time must be after the start time"),
    ],
)
def test_settings_a_run_cannot_use_are_refused_before_it(model, settings, options, fragment):
    model.update(settings)
    model.on_discrete_event(1001, lambda section: pytest.fail("the run started"))
    with pytest.raises(VariableValueError, match=fragment):
        model.run(**options)
    assert model["tstop"] == 24.0 and model["ialg"] == 2


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_non_finite_reals_are_refused_unless_allowed(model, value):
    drp = model["drp"]
    with pytest.raises(VariableValueError, match="real variables take finite numbers"):
        model["dose"] = value
    with pytest.raises(VariableValueError, match=r"drp\(2\) = .*finite numbers"):
        model.update({"dose": 1.0, "drp": [0.0, value, 0.0, 0.0, 0.0, 0.0]})
    assert model["dose"] == 0.0 and model["drp"] == drp
    model.set("dose", value, allow_nonfinite=True)
    assert str(model["dose"]) == str(value)


ODEPACK_GIVES_UP = {"dose": 100.0}


@pytest.mark.parametrize(
    "settings, options, fragment, last_time",
    [
        # A floating-point error in the model's equations (every volume is zero).
        (
            {"bw": 0.0},
            {},
            "^the run failed at t = 0: floating point error\\.$",
            0.0,
        ),
        # The library solver stops on tolerances it cannot meet, long before the end.
        (
            ODEPACK_GIVES_UP,
            {"algorithm": "odepack", "rtol": 1e-16, "atol": 1e-20},
            "before its end time 24: Requested accuracy exceeds machine precision",
            2.1345224598088533e-05,  # where the library gave up: the states' time
        ),
        # A NaN the user asked for makes the states diverge at the first output point.
        (
            {"dose": math.nan},
            {"until": 1},
            "^the run diverged at t = 0.1 with method gear",
            0.1,
        ),
        # An explicit method far beyond its stability limit.
        (
            {},
            {"algorithm": "rk4", "until": 0.5},
            r"the run diverged at t = 0.3 with method rk4 .*take a smaller step",
            0.3,
        ),
    ],
    ids=["floating-point error", "solver gives up", "non-finite states", "diverged"],
)
def test_a_run_that_fails_raises_with_its_reason_and_partial_result(
    model, settings, options, fragment, last_time
):
    model.update(settings, allow_nonfinite=True)
    with pytest.raises(RunError, match=fragment) as raised:
        model.run(outputs=["cvb"], every=0.1, **options)
    result = raised.value.result
    assert result.status == "failed" and result["time"][-1] == pytest.approx(last_time)
    assert raised.value.reason in str(raised.value)
    model.close()
    with tarnsim.Model() as fresh:
        assert fresh.run(until=1)["time"][-1] == 1.0


def test_a_failed_background_run_delivers_the_run_error(model):
    model["bw"] = 0.0
    with pytest.raises(RunError, match="floating point error") as raised:
        model.start(outputs=["cvb"]).result(DEADLINE)
    assert raised.value.result["time"].tolist() == [0.0]


def test_settings_the_model_replaces_are_reported_once(model):
    model["qc"] = 99.0  # the initial section computes it from qcc and bw
    model["stom"] = 5.0  # a state: its initial condition wins
    model["km"] = 10.0  # taken as given
    with pytest.warns(OverwrittenSettingWarning) as caught:
        model.run(until=1)
    assert {w.filename for w in caught} == {__file__}  # where the run was asked for
    assert [str(w.message) for w in caught] == [
        "qc was set to 99, but the model replaced it with 1.081265136 when the run started",
        "stom was set to 5, but the model replaced it with 0 when the run started",
    ]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        model.run(until=1)
    model["qc"] = 99.0
    with pytest.warns(OverwrittenSettingWarning, match="qc was set to 99"):
        model.start(until=1).result(DEADLINE)


def test_stepping_from_the_initial_point(model):
    with pytest.raises(TarnsimError, match="pre_step"):
        model.step()
    assert model.pre_step() == model["zzticg"] == 0.0
    assert model.step() == pytest.approx(0.1)
    assert model.run_to(0.35) == pytest.approx(0.35)
    assert model.run_to(0.2) == pytest.approx(0.35)
    assert model["cint"] == 0.1


@pytest.mark.parametrize(
    "stop_at_window_end, target",
    [(False, 8.25), (True, 7.0)],
    ids=["after the end", "after a stop"],
)
def test_run_to_goes_on_from_the_end_and_from_a_stop(model, stop_at_window_end, target):
    if stop_at_window_end:
        model.on_discrete_event(1001, lambda section: model.stop())
    ended = model.run(until=6.5, outputs=["cvb"])
    assert ended.status == ("stopped" if stop_at_window_end else "completed")
    assert model.run_to(target) == target == model.time
    assert model["tstop"] == max(6.5, target)


def test_run_to_raises_when_the_run_fails_before_the_time(model):
    model.pre_step()
    model["vl"] = 0.0  # the liver's volume, set by the initial section, divides its rates
    with pytest.raises(RunError, match="floating point error"):
        model.run_to(2)
    with pytest.raises(VariableValueError, match="finite time"):
        model.run_to(math.inf)


def test_reinitialize_starts_the_next_run_where_the_last_ended(model):
    model.run(until=6, every=1)
    model.reinitialize()
    assert model.run(until=12, every=1)["time"].tolist() == [6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0]


def test_only_the_newest_model_runs(model):
    with tarnsim.Model():
        with pytest.raises(TarnsimError, match="most recently created"):
            model.run()


class WindowEndStopper:
    """Holds the run at the end of the first exposure window (t = 6) until the
    test has called stop() from another thread, so the run must end within
    that interval."""

    def __init__(self, model):
        self.reached, self.stopped = threading.Event(), threading.Event()
        model.on_discrete_event(1001, self._hold)

    def _hold(self, section):
        self.reached.set()
        self.stopped.wait(DEADLINE)


def test_stop_from_another_thread_ends_a_blocking_run(model):
    stopper = WindowEndStopper(model)

    def stop():
        if stopper.reached.wait(DEADLINE):
            model.stop()
            stopper.stopped.set()

    thread = threading.Thread(target=stop)
    thread.start()
    result = model.run(until=LONG_RUN, outputs=["cvb"])
    thread.join(DEADLINE)
    assert 6.0 <= result["time"][-1] < 6.2 and result.status == "stopped"


def test_a_stopped_run_resumes_to_the_points_and_values_of_one_that_never_stopped(model):
    options = {"until": 12, "outputs": ["cvb", "amet"], "every": 0.5}
    uninterrupted = model.run(**options)
    model.close()
    with tarnsim.Model() as stopped:
        stopped.on_discrete_event(1001, lambda section: stopped.stop())
        part = stopped.run(**options)
        assert part.status == "stopped" and part["time"][-1] == 6.0
        whole = stopped.resume()
        assert whole.status == "completed" and whole == uninterrupted
        with pytest.raises(TarnsimError, match="reached its end time 12; give until="):
            stopped.resume()
        longer = stopped.resume(until=13)
        assert longer["time"][-3:].tolist() == [12.0, 12.5, 13.0] and stopped["tstop"] == 13.0


def test_resume_needs_a_run_to_continue(model):
    with pytest.raises(TarnsimError, match="pre_step"):
        model.resume()
    model.on_discrete_event(1001, lambda section: model.stop())
    model.run(until=12)
    model.pre_step()  # a fresh start: the stopped run is gone
    with pytest.raises(TarnsimError, match="no run to resume"):
        model.resume()


SIGINT_SCRIPT = """
import tarnsim

model = tarnsim.Model()
model.on_discrete_event(1001, lambda section: print("window end", flush=True))
try:
    model.run(until=1e5, outputs=["cvb"])
except tarnsim.RunInterrupted as interrupted:
    result = interrupted.result
    print("interrupted", result.status, result["time"][-1] == model.time >= 6, flush=True)
    resumed = model.resume(until=model.time + 1)
    print("resumed to", resumed["time"][-1] == model.time, flush=True)
"""


def test_ctrl_c_stops_a_blocking_run_and_keeps_its_rows():
    child = subprocess.Popen(
        [sys.executable, "-c", SIGINT_SCRIPT],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=os.environ,
    )
    # A child that never prints would hold readline for ever.
    deadline = threading.Timer(DEADLINE, child.kill)
    deadline.start()
    try:
        assert child.stdout.readline() == "window end\n"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=DEADLINE)
    finally:
        deadline.cancel()
        child.kill()
    assert child.returncode == 0, err
    assert out.splitlines() == ["interrupted interrupted True", "resumed to True"]


LATE_SIGINT_SCRIPT = """
import logging, os, signal
import tarnsim


class InterruptOnStatistics(logging.Handler):
    # The integrator's statistics come after the run's last output point.
    def emit(self, record):
        if "Integrator statistics" in record.getMessage():
            os.kill(os.getpid(), signal.SIGINT)


logging.getLogger("tarnsim").addHandler(InterruptOnStatistics())
logging.getLogger("tarnsim").setLevel(logging.INFO)
try:
    tarnsim.Model().run(until=1, outputs=["cvb"], stats=True)
except tarnsim.RunInterrupted as interrupted:
    print("interrupted", interrupted.result.status, interrupted.result["time"][-1])
"""


def test_ctrl_c_after_the_last_output_point_still_interrupts_the_run():
    finished = run_python(LATE_SIGINT_SCRIPT, timeout=DEADLINE)
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == "interrupted interrupted 1.0\n"


def test_a_background_run_ends_on_stop_and_delivers_its_result(model):
    stopper = WindowEndStopper(model)
    future = model.start(until=LONG_RUN, outputs=["cvb"])
    assert stopper.reached.wait(DEADLINE)
    assert model.running
    with pytest.raises(TarnsimError, match="in progress"):
        model.run()
    with pytest.raises(TarnsimError, match="while the model runs"):
        model.watch("cvb", print)
    model.stop()
    stopper.stopped.set()
    result = future.result(DEADLINE)
    assert 6.0 <= result["time"][-1] < 6.2 and not model.running
    assert model.run(until=1, every=1)["time"].tolist() == [0.0, 1.0]


def test_a_background_run_to_its_end_gives_the_blocking_result(model):
    expected = model.run(outputs=["cvb"])
    assert model.start(outputs=["cvb"]).result(DEADLINE) == expected


def test_closing_a_model_ends_its_background_run(model):
    stopper = WindowEndStopper(model)
    future = model.start(until=LONG_RUN)
    assert stopper.reached.wait(DEADLINE)
    stopper.stopped.set()
    model.close()
    with pytest.raises(RunError, match="closed"):
        future.result(DEADLINE)
    with tarnsim.Model() as fresh:
        assert fresh.run(until=1, every=1)["time"].tolist() == [0.0, 1.0]


GC_SCRIPT = """
import gc, threading, tarnsim

gc.disable()  # collections happen only where this script asks for them
DROP_IN_CALLBACK = {drop_in_callback}
reached = threading.Event()
holder = []


def start():
    model = tarnsim.Model()
    if DROP_IN_CALLBACK:
        holder.append(model)

        def on_window_end(section):
            reached.set()
            holder.clear()  # the last reference goes on the library's thread

    else:
        # A cycle through a callback that has not run yet: only the collector
        # can free the model, whichever of the run's callbacks is in flight.
        model.on_discrete_event(1002, lambda section: model.time)

        def on_window_end(section):
            reached.set()

    model.on_discrete_event(1001, on_window_end)
    return model.start(until=1e5)


future = start()
assert reached.wait(60)
gc.collect()
try:
    future.result(60)
except tarnsim.RunError as error:
    print("ended:", error)
with tarnsim.Model() as fresh:  # the lowest free slot: 1 unless the old instance lives on
    print("next instance", fresh.index, "ends at", fresh.run(every=24)["time"][-1])
"""


@pytest.mark.parametrize(
    "drop_in_callback",
    [False, True],
    ids=["collected on the host thread", "dropped inside a callback"],
)
def test_collecting_a_model_mid_run_ends_the_run_without_a_crash(drop_in_callback):
    finished = run_python(GC_SCRIPT.format(drop_in_callback=drop_in_callback))
    assert finished.returncode == 0, finished.stderr
    assert "ended: the run was ended because its model was closed" in finished.stdout
    assert "next instance 1 ends at 24.0" in finished.stdout
