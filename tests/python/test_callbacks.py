"""Python callbacks for discrete events, watched variables and status messages."""

import logging

import pytest

from tarnsim import TarnsimError, VariableTypeError

WINDOW_END, WINDOW_START = 1001, 1002  # exposure window ends at tchng = 6, restarts at 24


def test_discrete_event_callbacks_see_only_their_section_when_it_runs(model):
    seen = []
    model.on_discrete_event(WINDOW_END, lambda section: seen.append((section, model.time)))
    model.on_discrete_event(WINDOW_START, lambda section: seen.append((section, model.time)))
    model.run()
    assert seen == [(WINDOW_END, 6.0), (WINDOW_START, 24.0)]


def test_a_watch_fires_at_every_output_point_while_the_value_differs_from_its_registered_one(model):
    model.pre_step()
    times = []
    model.watch("cizone", lambda name: times.append((name, round(model.time, 9))))
    model.run_to(8)
    # cizone drops from 1 to 0 when the window ends at t = 6.
    assert times == [("cizone", round(6.0 + k * 0.1, 9)) for k in range(20)]


def test_removed_callbacks_are_not_called_and_removing_twice_is_harmless(model):
    calls = []
    event = model.on_discrete_event(WINDOW_END, calls.append)
    model.pre_step()
    watch = model.watch("cizone", calls.append)
    event.remove()
    watch.remove()
    watch.remove()
    model.run_to(8)
    assert calls == []


def test_a_callback_may_remove_its_own_registration(model):
    calls = []

    def once(section):
        calls.append(section)
        registration.remove()

    registration = model.on_discrete_event(WINDOW_END, once)
    model.run(until=48)  # the window ends again at 30
    assert calls == [WINDOW_END]


def test_exceptions_in_callbacks_are_logged_and_the_run_goes_on(model, caplog):
    def broken(section):
        raise ValueError("broken handler")

    model.on_discrete_event(WINDOW_END, broken)
    with caplog.at_level(logging.ERROR, logger="tarnsim"):
        result = model.run(every=24)
    assert result["time"].tolist() == [0.0, 24.0]
    assert "broken handler" in caplog.text and "error in a tarnsim callback" in caplog.text


def test_ctrl_c_in_a_callback_stops_the_run_and_is_raised_after_it(model):
    def interrupt(section):
        raise KeyboardInterrupt

    model.on_discrete_event(WINDOW_END, interrupt)
    with pytest.raises(KeyboardInterrupt):
        model.run(until=1e5)
    assert 6.0 <= model.time < 6.2
    assert model.run(until=1, every=1)["time"].tolist() == [0.0, 1.0]


def test_status_messages_reach_the_list_the_result_and_the_log(model, caplog):
    with caplog.at_level(logging.INFO, logger="tarnsim"):
        result = model.run()
    text = "Independent variable event number 1001 serviced at 6.000000."
    assert any(text in m for m in result.messages)
    assert result.messages == model.messages
    assert text in caplog.text


@pytest.mark.parametrize(
    "register, error",
    [
        (lambda m: m.watch("drp", print), VariableTypeError),
        (lambda m: m.watch("nosuch", print), KeyError),
        (lambda m: m.on_discrete_event(-1, print), VariableTypeError),
        (lambda m: m.on_discrete_event("1001", print), VariableTypeError),
    ],
)
def test_callbacks_that_could_never_be_called_are_refused(model, register, error):
    with pytest.raises(error):
        register(model)


def test_a_closed_model_takes_no_callbacks(model):
    model.close()
    with pytest.raises(TarnsimError, match="closed"):
        model.on_discrete_event(WINDOW_END, print)


@pytest.mark.parametrize(
    "variable, expected",
    [
        # Not computed before the run: the first computed value (1 at t = 0)
        # is the reference, so the watch fires from the window's end at t = 6.
        ("cizone", [round(6.0 + k * 0.1, 9) for k in range(20)]),
        # Never changes during the run.
        ("cvbbg", []),
    ],
)
def test_a_watch_of_a_value_not_yet_computed_starts_from_its_first_computed_value(
    model, variable, expected
):
    times = []
    model.watch(variable, lambda name: times.append(round(model.time, 9)))
    model.run(until=8)
    assert times == expected
