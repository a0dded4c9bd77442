"""Virtual populations: subjects drawn from (seed, subject), streamed bands
and metrics, the same on any number of workers."""

import math
import statistics

import numpy
import pandas
import pytest

import tarnsim
from tarnsim import TarnsimError
from conftest import run_python
from tarnsim._draws import Subjects, normal_quantile, uniform

OPTIONS = {"outputs": ["cvb", "amet"], "until": 24, "every": 1.0}
PARAMETERS = {
    "bw": ("lognormal", 0.025, 0.2),
    "vmaxc": ("lognormal", 19.0, 0.3),
    "km": ("uniform", 10.0, 30.0),
    "dose": 100.0,
}
CORRELATION = {("bw", "vmaxc"): 0.6}


@pytest.mark.parametrize("p", [1e-300, 1e-20, 1e-6, 0.02, 0.3, 0.5, 0.6, 0.975, 1 - 1e-9])
def test_the_normal_quantile_agrees_with_pythons_to_fourteen_digits(p):
    assert normal_quantile(p) == pytest.approx(statistics.NormalDist().inv_cdf(p), rel=1e-14)


def test_uniforms_lie_strictly_inside_the_unit_interval_and_depend_on_every_key():
    draws = [uniform(seed, k, j) for seed in (0, 1) for k in range(50) for j in range(4)]
    assert all(0.0 < u < 1.0 for u in draws)
    assert len(set(draws)) == len(draws)
    assert abs(statistics.mean(draws) - 0.5) < 0.05


def test_a_subject_depends_only_on_the_seed_and_its_number():
    subjects = Subjects(11, PARAMETERS, CORRELATION)
    whole = subjects.draw(0, 100)
    assert numpy.array_equal(whole[37:40], subjects.draw(37, 3))
    assert numpy.array_equal(whole, Subjects(11, PARAMETERS, CORRELATION).draw(0, 100))
    assert not numpy.array_equal(whole, Subjects(12, PARAMETERS, CORRELATION).draw(0, 100))
    assert numpy.all(whole[:, 3] == 100.0)


# Each marginal's mean, spread and support over many subjects, with the
# closed form: (given, statistic of the draws, expected, tolerance).
MARGINALS = [
    (("normal", 5.0, 2.0), numpy.mean, 5.0, 0.05),
    (("normal", 5.0, 2.0), numpy.std, 2.0, 0.05),
    (("lognormal", 3.0, 0.5), numpy.median, 3.0, 0.05),
    (("lognormal", 3.0, 0.5), lambda x: numpy.std(x) / numpy.mean(x), 0.5, 0.02),
    (("lognormal_sigma", 3.0, 0.4), lambda x: numpy.std(numpy.log(x)), 0.4, 0.01),
    (tarnsim.lognormal(3.0, 0.4), lambda x: numpy.std(numpy.log(x)), 0.4, 0.01),
    (("uniform", 2.0, 4.0), numpy.min, 2.0, 0.01),
    (("uniform", 2.0, 4.0), numpy.max, 4.0, 0.01),
    (("uniform", 2.0, 4.0), numpy.mean, 3.0, 0.02),
    (("normal", 0.0, 1.0, -0.5, 1.0), lambda x: numpy.mean((x < -0.5) | (x > 1.0)), 0.0, 0.0),
    (("normal", 0.0, 1.0, -0.5, 1.0), numpy.min, -0.5, 0.01),
    (("normal", 0.0, 1.0, -0.5, 1.0), numpy.max, 1.0, 0.01),
    (tarnsim.truncated(("normal", 0.0, 1.0), 0.0, math.inf), numpy.mean, math.sqrt(2 / math.pi), 0.02),
]


@pytest.mark.parametrize("given, statistic, expected, tolerance", MARGINALS)
def test_marginals_have_their_distributions_moments_and_support(given, statistic, expected, tolerance):
    x = Subjects(3, {"p": given}).draw(0, 20000)[:, 0]
    assert statistic(x) == pytest.approx(expected, abs=tolerance)


def test_correlation_holds_on_the_normal_scale_as_a_mapping_or_a_matrix():
    given = {"a": ("lognormal", 1.0, 0.5), "b": ("normal", 0.0, 1.0), "c": ("uniform", 0, 1)}
    mapping = Subjects(5, given, {("a", "b"): -0.7, ("b", "c"): 0.3}).draw(0, 20000)
    matrix = [[1, -0.7, 0], [-0.7, 1, 0.3], [0, 0.3, 1]]
    assert numpy.array_equal(mapping, Subjects(5, given, matrix).draw(0, 20000))
    normals = numpy.column_stack(
        [numpy.log(mapping[:, 0]), mapping[:, 1], [statistics.NormalDist().inv_cdf(u) for u in mapping[:, 2]]]
    )
    assert numpy.corrcoef(normals.T) == pytest.approx(numpy.array(matrix, dtype=float), abs=0.02)


@pytest.mark.parametrize(
    "parameters, correlation, keywords, message",
    [
        ({"bw": ("gamma", 1, 2)}, None, {}, "a distribution is"),
        ({"bw": ("uniform", 2, 1)}, None, {}, "low < high"),
        ({"bw": ("lognormal", -1, 0.2)}, None, {}, "median must be positive"),
        ({"bw": ("normal", 1, -0.2)}, None, {}, "cannot be negative"),
        ({"bw": ("normal", 1, 0.2), "km": 3.0}, {("bw", "km"): 0.5}, {}, "fixed"),
        ({"bw": ("normal", 1, 0.2), "km": ("normal", 1, 1)}, [[1, 1.2], [1.2, 1]], {}, "within"),
        ({"bw": ("normal", 1, 0.2), "km": ("normal", 1, 1)}, [[1, 1], [1, 1]], {}, "positive definite"),
        ({"bw": ("normal", 1, 0.2)}, {("bw", "nope"): 0.1}, {}, "not a pair"),
        ({"bw": 0.02}, None, {"seed": -1}, "seed"),
        ({"bw": 0.02}, None, {"doses": [tarnsim.Dose("stom", -1.0)]}, "amount is negative"),
        ({"bw": 0.02}, None, {"doses": [tarnsim.Dose("bw", 1.0)]}, "not an ODE state"),
        ({"bw": 0.02}, None, {"metrics": ("cmin",)}, "metrics"),
        ({"nope": 1.0}, None, {}, "nope"),
    ],
)
def test_bad_populations_are_refused_before_any_run(parameters, correlation, keywords, message):
    arguments = {"seed": 1, "processes": 1, **OPTIONS, **keywords}
    with pytest.raises(TarnsimError, match=message):
        tarnsim.population(4, parameters, correlation, **arguments)


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("population") / "courses.h5")
    result = tarnsim.population(
        60, PARAMETERS, CORRELATION, seed=42, processes=1, save=path, **OPTIONS
    )
    return result, path


def test_subjects_hold_their_parameters_status_and_metrics_of_their_course(saved):
    result, path = saved
    subjects = result.subjects
    assert list(subjects.columns[:6]) == ["subject", "bw", "vmaxc", "km", "dose", "status"]
    assert (subjects["status"] == "completed").all() and result.failed == 0
    drawn = Subjects(42, PARAMETERS, CORRELATION).draw(0, 60)
    assert numpy.array_equal(subjects[["bw", "vmaxc", "km", "dose"]].to_numpy(), drawn)
    one = subjects.iloc[17]
    with tarnsim.Model() as model:
        model.update({name: float(one[name]) for name in PARAMETERS})
        course = model.run(**OPTIONS)
    peak = numpy.argmax(course["cvb"])
    assert one["cmax_cvb"] == course["cvb"][peak] and one["tmax_cvb"] == course["time"][peak]
    assert one["auc_amet"] == pytest.approx(numpy.trapz(course["amet"], course["time"]), rel=1e-12)


def read_courses(path, rows):
    """The saved courses, read back in parts."""
    parts = [pandas.read_hdf(path, "courses", start=s, stop=s + 400) for s in range(0, rows, 400)]
    return pandas.concat(parts, ignore_index=True)


def check_bands(result, courses):
    for output in OPTIONS["outputs"]:
        by_time = courses.pivot(index="subject", columns="time", values=output).to_numpy()
        bands = result.bands[result.bands["output"] == output]
        for q in (0.05, 0.5, 0.95):
            exact = numpy.quantile(by_time, q, axis=0, method="inverted_cdf")
            assert bands[f"q{q:g}"].to_numpy() == pytest.approx(exact, rel=result.accuracy, abs=1e-15)


def test_bands_are_within_the_stated_accuracy_of_the_saved_courses_exact_quantiles(saved):
    result, path = saved
    courses = read_courses(path, 60 * 25)
    assert len(courses) == 60 * 25 and sorted(set(courses["subject"])) == list(range(60))
    check_bands(result, courses)
    stored = pandas.read_hdf(path, "subjects")
    pandas.testing.assert_frame_equal(stored, result.subjects.astype({"status": str}))


def test_failed_subjects_are_counted_listed_and_left_out_of_the_bands(tmp_path):
    parameters = {"bw": ("normal", 0.01, 0.01), "dose": 100.0}
    path = str(tmp_path / "courses.h5")
    result = tarnsim.population(40, parameters, seed=9, processes=1, save=path, **OPTIONS)
    negative = [k for k, bw in enumerate(result.subjects["bw"]) if bw <= 0]
    assert negative and result.failed == len(negative)
    assert [f.subject for f in result.failures] == negative
    assert all(f.parameters["bw"] <= 0 and f.reason for f in result.failures)
    assert (result.subjects.loc[negative, "status"] == "failed").all()
    assert result.subjects.loc[negative, "cmax_cvb"].isna().all()
    courses = read_courses(path, (40 - len(negative)) * 25)
    assert sorted(set(courses["subject"])) == sorted(set(range(40)) - set(negative))
    check_bands(result, courses)


def test_the_same_seed_gives_the_same_subjects_on_one_or_two_processes_and_a_dask_cluster(saved):
    import distributed

    one = saved[0]
    two = tarnsim.population(60, PARAMETERS, CORRELATION, seed=42, processes=2, **OPTIONS)
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        dask = tarnsim.population(
            60, PARAMETERS, CORRELATION, seed=42, executor=client.get_executor(), **OPTIONS
        )
    for other in (two, dask):
        pandas.testing.assert_frame_equal(other.subjects, one.subjects)
        pandas.testing.assert_frame_equal(other.bands, one.bands)


def test_the_plot_draws_the_median_the_band_and_observed_points(saved):
    import matplotlib

    matplotlib.use("Agg")
    observed = pandas.DataFrame({"time": [1.0, 2.0], "cvb": [40.0, 5.0]})
    ax = saved[0].plot("cvb", observed=observed)
    labels = [line.get_label() for line in ax.get_lines()]
    assert labels == ["q0.5", "observed"]
    assert list(ax.get_lines()[1].get_xdata()) == [1.0, 2.0]


def model_run(parameters, options):
    """A subject's run as a Model makes it: its status, reason and course."""
    with tarnsim.Model() as model:
        model.update(parameters)
        try:
            return "completed", "", model.run(**options)
        except tarnsim.RunError as error:
            return "failed", str(error), None


def test_each_subject_has_the_bits_and_the_reason_of_its_own_model_run(tmp_path):
    parameters = {"bw": ("normal", 0.01, 0.01), "dose": 100.0}
    path = str(tmp_path / "courses.h5")
    result = tarnsim.population(12, parameters, seed=9, processes=1, save=path, **OPTIONS)
    courses = pandas.read_hdf(path, "courses")
    reasons = {f.subject: f.reason for f in result.failures}
    assert 0 < len(reasons) < 12
    for k, row in result.subjects.iterrows():
        status, reason, run = model_run({"bw": row["bw"], "dose": 100.0}, OPTIONS)
        assert (row["status"], reasons.get(k, "")) == (status, reason)
        if run is None:
            continue
        mine = courses[courses["subject"] == k]
        assert numpy.array_equal(mine["time"], run["time"])
        for output in OPTIONS["outputs"]:
            course, times = run[output], run["time"]
            assert numpy.array_equal(mine[output], course)
            peak = numpy.argmax(course)
            area = numpy.cumsum((course[1:] + course[:-1]) * numpy.diff(times))[-1] / 2
            expected = [course[peak], times[peak], area]
            assert [row[f"{m}_{output}"] for m in ("cmax", "tmax", "auc")] == expected


def test_a_later_subject_that_a_run_cannot_take_fails_alone():
    # Subject 0, checked before any run, draws a finite km; some later ones overflow.
    parameters = {"km": ("lognormal_sigma", 1.0, 700.0), "dose": 100.0}
    drawn = Subjects(4, parameters).draw(0, 12)[:, 0]
    assert numpy.isfinite(drawn[0]) and not numpy.isfinite(drawn).all()
    result = tarnsim.population(12, parameters, seed=4, processes=1, **OPTIONS)
    refused = [k for k in range(12) if not numpy.isfinite(drawn[k])]
    reasons = {f.subject: f.reason for f in result.failures}
    assert all("real variables take finite numbers" in reasons[k] for k in refused)
    for k in sorted(set(range(12)) - set(refused)):
        status, reason, _ = model_run({"km": drawn[k], "dose": 100.0}, OPTIONS)
        assert (result.subjects["status"][k], reasons.get(k, "")) == (status, reason)


def test_a_run_setting_wins_over_a_drawn_control_in_every_subject():
    # until= is the end time of every run, whatever tstop a subject draws.
    parameters = {"tstop": ("normal", 1.0, 1.0), "dose": 100.0}
    assert (Subjects(4, parameters).draw(1, 11)[:, 0] <= 0).any()
    result = tarnsim.population(12, parameters, seed=4, processes=1, **OPTIONS)
    assert result.failed == 0


def test_doses_reach_every_subject_as_they_reach_its_own_run():
    parameters = {"bw": ("uniform", 0.02, 0.03), "dose": 0.0}
    options = {"outputs": ["amet"], "until": 4, "every": 1.0, "seed": 2, "processes": 1}
    doses = [tarnsim.Dose("stom", 2.0), tarnsim.Dose("stom", 1.0, time=1.5, ii=1.0, addl=1)]
    dosed = tarnsim.population(4, parameters, doses=doses, **options)
    as_frame = tarnsim.population(4, parameters, doses=pandas.DataFrame(doses), **options)
    assert dosed.subjects.equals(as_frame.subjects)
    for _, row in dosed.subjects.iterrows():
        model = tarnsim.Model()
        model["bw"], model["dose"] = row["bw"], 0.0
        run = model.run(until=4, every=1.0, outputs=["amet"], doses=doses)
        assert row["cmax_amet"] == run["amet"].max()


INTERRUPTED_TASK_SCRIPT = """
import os, signal, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)
from concurrent.futures import ProcessPoolExecutor

import tarnsim
from tarnsim._library import Library


def interrupt_the_run():
    while not Library.run_in_progress():
        time.sleep(0.001)
    time.sleep(0.05)
    os.kill(os.getpid(), signal.SIGINT)


def interrupted(task, *arguments):
    threading.Thread(target=interrupt_the_run, daemon=True).start()
    return task(*arguments)


class InterruptingPool(ProcessPoolExecutor):
    # The task of subject 1 gets a SIGINT of its own once its run goes.
    def submit(self, task, first, count):
        if first == 1:
            return super().submit(interrupted, task, first, count)
        return super().submit(task, first, count)


with InterruptingPool(max_workers=1) as pool:
    result = tarnsim.population(
        3, {"dose": 1.0}, seed=1, outputs=["cvb"], until=1e4, every=1.0, executor=pool
    )
print(result.subjects["status"].tolist())
print([(f.subject, f.reason.startswith("the run was interrupted at t = ")) for f in result.failures])
print(result.subjects["cmax_cvb"].isna().tolist())
run = tarnsim.Model().run(until=3, outputs=["cvb"], every=1.0)
print(run.status, len(run["time"]))
"""


def test_ctrl_c_in_a_task_interrupts_its_subject_alone_and_leaves_the_worker_able_to_run():
    finished = run_python(INTERRUPTED_TASK_SCRIPT, timeout=120)
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout.splitlines() == [
        "['completed', 'interrupted', 'completed']",
        "[(1, True)]",
        "[False, True, False]",
        "completed 4",
    ]
