"""Every code block of docs/writing-a-model.md is the examples' own source,
quoted exactly, or commands that run: the guide cannot drift from the kit."""

import re
import subprocess
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
GUIDE = (REPOSITORY / "docs" / "writing-a-model.md").read_text(encoding="utf-8")
EXAMPLES = REPOSITORY / "examples"
FENCED = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)
BLOCKS = [(match.group(1), match.group(2)) for match in FENCED.finditer(GUIDE)]
QUOTED = {"c", "cmake"}
RUN = {"sh"}


def test_every_code_block_is_quoted_source_or_commands():
    assert BLOCKS
    assert {language for language, _ in BLOCKS} <= QUOTED | RUN
    # Indented code blocks would escape both.
    prose = FENCED.sub("", GUIDE)
    assert not re.search(r"\n\n {4}\S", prose)


def test_the_code_it_shows_is_the_examples_own_source():
    sources = [path.read_text(encoding="utf-8") for path in EXAMPLES.glob("*/*")]
    for language, text in BLOCKS:
        if language in QUOTED:
            assert any(text in source for source in sources), text


def test_its_commands_run(tmp_path):
    # Each block on its own, from the repository, with a home of its own.
    environment = {"HOME": str(tmp_path), "PATH": "/usr/local/bin:/usr/bin:/bin"}
    for language, text in BLOCKS:
        if language in RUN:
            done = subprocess.run(
                ["bash", "-euo", "pipefail", "-c", text],
                cwd=REPOSITORY,
                env=environment,
                capture_output=True,
                text=True,
            )
            assert done.returncode == 0, f"{text}\n{done.stdout}\n{done.stderr}"
