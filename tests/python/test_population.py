"""Virtual populations: subjects drawn from (seed, subject), streamed bands
and metrics, the same on any number of workers."""

import math
import statistics

import numpy
import pandas
import pytest

import tarnsim
from tarnsim import TarnsimError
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
        ({"bw": 0.02}, None, {"doses": [(0, 1.0)]}, "doses"),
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
