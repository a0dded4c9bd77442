"""Local sensitivities by central differences, against the one-compartment
example's closed form and against finer differences on the methanol model."""

import os

import numpy
import pytest

import tarnsim

EXAMPLE = os.environ.get("TARNSIM_EXAMPLE_LIBRARY", "")
BASE = {"dose": 100.0, "ka": 1.0, "ke": 0.2, "v": 10.0, "tau": 12.0, "ndoses": 4}
AGREEMENT = 1e-5  # relative, above a floor of 1e-9 of the largest derivative


def concentration(p, t):
    """The example's exact concentration: one Bateman function per dose given
    by t. Written with numpy so that a complex parameter carries its derivative."""
    c = 0.0
    for i in range(int(p["ndoses"])):
        s = t - i * p["tau"]
        if s < 0:
            break
        bateman = numpy.exp(-p["ke"] * s) - numpy.exp(-p["ka"] * s)
        c = c + p["dose"] * p["ka"] / (p["ka"] - p["ke"]) * bateman
    return c / p["v"]


def exact_derivative(function, p, name, *args):
    """∂f/∂p by the complex step, exact to rounding."""
    moved = dict(p)
    moved[name] = p[name] + 1e-30j
    return numpy.imag(function(moved, *args)) / 1e-30


def peak_time(p):
    """When a single dose's concentration peaks."""
    return numpy.log(p["ka"] / p["ke"]) / (p["ka"] - p["ke"])


@pytest.fixture(scope="module")
def example():
    if not os.path.exists(EXAMPLE):
        pytest.fail("TARNSIM_EXAMPLE_LIBRARY must name the one-compartment example's library")
    return EXAMPLE


@pytest.mark.parametrize("relative", [True, False])
def test_sensitivities_of_the_concentration_agree_with_the_closed_form(example, relative):
    names = ["dose", "ka", "ke", "v"]
    frame = tarnsim.sensitivity(
        ["c"], names, until=48, every=0.5, base=BASE, relative=relative, processes=2,
        library=example,
    )
    assert list(frame.columns) == ["time", "output", "parameter", "value", "normalised"]
    for name in names:
        rows = frame[frame["parameter"] == name]
        exact = numpy.array([exact_derivative(concentration, BASE, name, t) for t in rows["time"]])
        floor = 1e-9 * numpy.abs(exact).max()
        numpy.testing.assert_allclose(rows["value"], exact, rtol=AGREEMENT, atol=floor)
        c = numpy.array([concentration(BASE, t) for t in rows["time"]])
        expected = numpy.where(c != 0, exact * BASE[name] / numpy.where(c != 0, c, 1), numpy.nan)
        numpy.testing.assert_allclose(rows["normalised"], expected, rtol=AGREEMENT, atol=1e-9)
    # c is proportional to the dose and inversely to the volume.
    later = frame["time"] > 0
    for name, coefficient in [("dose", 1.0), ("v", -1.0)]:
        scaled = frame[later & (frame["parameter"] == name)]["normalised"]
        numpy.testing.assert_allclose(scaled, coefficient, rtol=AGREEMENT)


def test_at_keeps_the_points_at_those_times(example):
    frame = tarnsim.sensitivity(
        ["c", "acent"], ["ke"], until=24, every=0.5, at=[2, 13.5], base=BASE, processes=1,
        library=example,
    )
    assert sorted(set(frame["time"])) == [2.0, 13.5]
    assert sorted(set(frame["output"])) == ["acent", "c"]
    with pytest.raises(tarnsim.TarnsimError, match="no output point at time 2.25"):
        tarnsim.sensitivity(["c"], ["ke"], until=24, every=0.5, at=[2.25], base=BASE,
                            processes=1, library=example)


def test_dose_metrics_follow_the_single_dose_closed_form(example):
    single = {**BASE, "ndoses": 1}
    frame = tarnsim.metric_sensitivity(
        ["c"], ["ka", "ke", "dose"], until=48, every=0.01, base=single, processes=2,
        library=example,
    ).set_index(["metric", "parameter"])

    def peak(p):
        return concentration(p, peak_time(p))

    # The peak is the vertex of a parabola through output points 0.01 h apart.
    for name in ["ka", "ke"]:
        for metric, function, tolerance in [("peak", peak, 1e-4), ("time_of_peak", peak_time, 5e-3)]:
            expected = exact_derivative(function, single, name)
            assert frame.loc[(metric, name), "value"] == pytest.approx(expected, rel=tolerance)
    # The area grows with the dose in proportion; when the peak comes does not change.
    assert frame.loc[("auc", "dose"), "normalised"] == pytest.approx(1.0, rel=1e-6)
    assert frame.loc[("time_of_peak", "dose"), "value"] == pytest.approx(0.0, abs=1e-6)
    auc = single["dose"] / single["v"] / single["ke"] * (1 - numpy.exp(-single["ke"] * 48))
    area = frame.loc[("auc", "dose"), "value"] * single["dose"]
    assert area == pytest.approx(auc, rel=1e-4)


def test_methanol_sensitivities_agree_with_a_much_finer_difference():
    names = ["vmaxc", "km", "dose"]
    arguments = dict(until=12, every=0.5, base={"dose": 100.0}, processes=2)
    coarse = tarnsim.sensitivity(["cvb"], names, **arguments)
    fine = tarnsim.sensitivity(["cvb"], names, step=1e-6, rtol=1e-12, atol=1e-14, **arguments)
    numpy.testing.assert_allclose(coarse["normalised"], fine["normalised"], rtol=1e-4, atol=1e-6)
    assert (coarse[coarse["parameter"] == "vmaxc"]["normalised"].iloc[4:] < 0).all()


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(outputs=["c"], parameters=[]), "at least one output and one parameter"),
        (dict(outputs=["c"], parameters=["ke", "ke"]), "named twice"),
        (dict(outputs=["c"], parameters=["ke"], step=0.0), "step must be positive"),
        (dict(outputs=["c"], parameters=["v"], base={"v": 0.0}, relative=False), "failed"),
    ],
)
def test_refusals(example, arguments, message):
    with pytest.raises(tarnsim.TarnsimError, match=message):
        tarnsim.sensitivity(until=4, every=1, processes=1, library=example, **arguments)


def test_the_heat_map_shows_one_row_per_parameter(example):
    import matplotlib

    matplotlib.use("Agg")
    frame = tarnsim.sensitivity(["c"], ["ka", "ke"], until=8, every=1, base=BASE, processes=1,
                                library=example)
    ax = tarnsim.plot_sensitivity(frame)
    assert [label.get_text() for label in ax.get_yticklabels()] == ["ka", "ke"]
    assert ax.images[0].get_array().shape == (2, 9)
