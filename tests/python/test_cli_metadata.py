"""What the command-line host tells about a model's variables: units and
descriptions in the listing, one variable in full, units in the CSV header;
and a model that declares nothing."""

import functools
import os
import re
import subprocess
import sys

import pytest

from conftest import cli

DEADLINE = 60  # seconds a command may take before the test fails instead of hanging
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_host(command, *arguments, library=None):
    prefix = ["--library", library] if library else []
    return subprocess.run(
        [*command, *prefix, *arguments],
        capture_output=True,
        text=True,
        env=os.environ,
        timeout=DEADLINE,
    )


@pytest.fixture(params=["C", "Python"])
def tarnsim(request):
    """The command-line host under test: tarnsim or python -m tarnsim."""
    command = [cli()] if request.param == "C" else [sys.executable, "-m", "tarnsim"]
    return functools.partial(run_host, command)


def decay_library():
    path = os.environ.get("TARNSIM_DECAY_LIBRARY")
    if not path:
        pytest.fail("TARNSIM_DECAY_LIBRARY must name the decay model's library")
    return path


def listed(output):
    """The rows of a listing by variable name."""
    rows = {}
    for line in output.splitlines()[1:]:
        fields = line.split(None, 6)
        rows[fields[1]] = line
    return rows


def described(output):
    return dict(line.split(":", 1) for line in output.splitlines())


def test_listing_shows_each_variables_unit_and_description(tarnsim):
    rows = listed(tarnsim("list", "c*").stdout)
    assert rows["cvb"].endswith("not computed   mg/L       venous blood concentration")
    assert rows["concppm"].endswith(
        "0              ppm        methanol concentration of the chamber air at the start"
    )


@pytest.mark.parametrize(
    "arguments, present, absent",
    [
        (["list"], {"cvb", "stom"}, {"z99978", "zzticg"}),
        (["list", "z9997*"], set(), {"z99978"}),
        (["list", "--all"], {"cvb", "z99978", "zzticg"}, set()),
        (["list", "z9997*", "--all"], {"z99978", "z99970"}, {"cvb"}),
    ],
)
def test_internal_names_are_listed_only_with_all(arguments, present, absent, tarnsim):
    result = tarnsim(*arguments)
    assert result.returncode == 0
    names = set(listed(result.stdout))
    assert present <= names and not absent & names


@pytest.mark.parametrize(
    "name, expected",
    [
        (
            "cvb",
            {
                "description": "venous blood concentration",
                "unit": "mg/L",
                "group": "output",
                "datatype": "double",
                "kind": "variable",
                "dimensions": "-",
                "value": "not computed",
            },
        ),
        (
            "DRP",
            {
                "name": "drp",
                "unit": "1",
                "group": "dose",
                "datatype": "float",
                "dimensions": "6",
                "value": "[0.25, 0.1000000015, 0.25, 0.1000000015, 0.25, 0.05000000075]",
            },
        ),
        ("bw", {"unit": "kg", "group": "parameter", "value": "0.03"}),
        ("stom", {"unit": "mg", "group": "state", "kind": "state"}),
        ("z99978", {"unit": "-", "description": "-", "group": "internal", "kind": "derivative"}),
    ],
)
def test_describe_prints_one_variable_in_full(name, expected, tarnsim):
    result = tarnsim("describe", name)
    assert result.returncode == 0
    fields = {key: value.strip() for key, value in described(result.stdout).items()}
    assert set(fields) == {
        "name",
        "number",
        "description",
        "unit",
        "group",
        "datatype",
        "kind",
        "dimensions",
        "value",
    }
    assert {key: fields[key] for key in expected} == expected


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["describe", "nosuch"], "the model has no variable 'nosuch'"),
        (["describe"], "describe needs the NAME of a variable"),
        (["describe", "cvb", "cl"], "describe takes one NAME"),
        (["describe", "--all"], "describe takes one NAME"),
        (["list", "a*", "b*"], "list takes at most one PATTERN"),
    ],
)
def test_describe_and_list_refuse_what_they_cannot_show(arguments, message, tarnsim):
    result = tarnsim(*arguments)
    assert (result.returncode, result.stdout) == (2, "")
    assert message in result.stderr


@pytest.mark.parametrize(
    "units, header",
    [(False, "time,cvb,drp(2),massbal"), (True, "time [h],cvb [mg/L],drp(2) [1],massbal [%]")],
)
def test_units_go_into_the_csv_header_only_when_asked(tmp_path, units, header, tarnsim):
    csv = tmp_path / "out.csv"
    options = ["--units"] if units else []
    result = tarnsim(
        "run", "--end", "1", "-o", "cvb,drp(2),massbal", "--csv", str(csv), *options
    )
    assert result.returncode == 0
    assert csv.read_text().splitlines()[0] == header
    # The printed table keeps its names.
    assert result.stdout.splitlines()[0].split() == ["time", "cvb", "drp(2)", "massbal"]


def test_a_model_that_declares_nothing_runs_and_shows_empty_fields(tmp_path, tarnsim):
    library = decay_library()
    listing = tarnsim("list", library=library)
    header, *rows = listing.stdout.splitlines()
    assert header.split()[-2:] == ["unit", "description"]
    assert rows and all(not row.endswith(" ") for row in rows)
    everything = listed(tarnsim("list", "--all", library=library).stdout)
    assert set(listed(listing.stdout)) == {name for name in everything if not name.startswith("zz")}
    fields = described(tarnsim("describe", "ke", library=library).stdout)
    assert [fields[key].strip() for key in ("unit", "description", "group")] == [
        "-",
        "-",
        "unspecified",
    ]
    csv = tmp_path / "out.csv"
    run = tarnsim("run", "-q", "--units", "--csv", str(csv), library=library)
    assert run.returncode == 0
    assert csv.read_text().splitlines()[0] == "time,a"


def mentioned_names(names):
    """Model variables that the READMEs name as code."""
    found = set()
    for readme in ("README.md", "python/README.md", "r/README.md"):
        with open(os.path.join(ROOT, readme)) as file:
            text = file.read()
        code = " ".join(re.findall(r"`[^`]+`", text) + re.findall(r"```.*?```", text, re.S))
        found |= set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", code)) & names
    return found


def test_every_variable_the_readmes_name_has_a_unit_and_a_description(tarnsim):
    names = set(listed(tarnsim("list", "--all").stdout))
    mentioned = mentioned_names(names)
    assert {"cvb", "massbal", "dose"} <= mentioned
    for name in sorted(mentioned):
        fields = described(tarnsim("describe", name).stdout)
        assert fields["unit"].strip() != "-", name
        assert fields["description"].strip() != "-", name
