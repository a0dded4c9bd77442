"""The examples of the READMEs work as shown: the C example compiles with the
README's command line and prints what the README says; every Python example runs."""

import os
import re
import subprocess
import sys
from pathlib import Path
from typing import List, Tuple

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
DEADLINE = 300  # seconds an example may take before the test fails instead of hanging


def blocks(markdown: Path) -> List[Tuple[str, str]]:
    """The fenced code blocks of a Markdown file: (language, text), in order."""
    return re.findall(r"^```(\w*)\n(.*?)^```$", markdown.read_text(), re.MULTILINE | re.DOTALL)


def test_the_c_example_compiles_and_prints_what_the_readme_shows(tmp_path):
    found = blocks(REPOSITORY / "README.md")
    languages = [language for language, _ in found]
    source = found[languages.index("c")][1]
    build = next(
        k for k, (language, text) in enumerate(found) if language == "sh" and "example.c" in text
    )
    shown = found[build + 1]
    assert shown[0] == "text"
    # The README's paths, relative to the repository, lead to this build's files.
    (tmp_path / "example.c").write_text(source)
    (tmp_path / "include").symlink_to(REPOSITORY / "include")
    library_dir = tmp_path / "build" / "release" / "models" / "methanol"
    library_dir.parent.mkdir(parents=True)
    library_dir.symlink_to(Path(os.environ["TARNSIM_LIBRARY"]).parent)
    finished = subprocess.run(
        ["bash", "-e", "-c", found[build][1]],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=DEADLINE,
    )
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == shown[1]


def test_the_command_line_examples_run_as_written(tmp_path):
    found = blocks(REPOSITORY / "README.md")
    program = "build/release/tools/tarnsim/tarnsim"
    # The first block of commands; the regimen section's block is checked with its output.
    examples = next(text for language, text in found if language == "sh" and program + " run" in text)
    # The README's paths, relative to the repository, lead to this build's
    # host and to a model library of the tests.
    (tmp_path / program).parent.mkdir(parents=True)
    (tmp_path / program).symlink_to(os.environ["TARNSIM_CLI"])
    (tmp_path / "path" / "to").mkdir(parents=True)
    (tmp_path / "path" / "to" / "libmymodel.so").symlink_to(os.environ["TARNSIM_DECAY_LIBRARY"])
    (tmp_path / "doses.csv").write_text("time,amt,cmt\n12,3,stom\n")
    for line in examples.splitlines():
        finished = subprocess.run(
            ["bash", "-c", line], cwd=tmp_path, capture_output=True, text=True, timeout=DEADLINE
        )
        assert finished.returncode == 0 and finished.stdout, f"{line}\n{finished.stderr}"


@pytest.mark.parametrize("markdown", ["README.md", "python/README.md"])
def test_the_python_examples_run(tmp_path, markdown):
    found = blocks(REPOSITORY / markdown)
    code = "\n\n".join(text for language, text in found if language == "python")
    script = tmp_path / "examples.py"
    script.write_text(code)
    # The one-compartment example where the guide builds it, in a home of the test's own.
    (tmp_path / "onecompartment").mkdir()
    (tmp_path / "onecompartment" / "libonecompartment.so").symlink_to(
        os.environ["TARNSIM_EXAMPLE_LIBRARY"]
    )
    finished = subprocess.run(
        [sys.executable, str(script)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        env={**os.environ, "HOME": str(tmp_path)},
        timeout=DEADLINE,
    )
    assert finished.returncode == 0, finished.stderr
