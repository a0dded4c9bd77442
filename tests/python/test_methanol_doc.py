"""docs/methanol-model.md shows commands with what they print: each command
block runs, with this build's tarnsim first on the path, and prints exactly
the block that follows it."""

import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import cli

REPOSITORY = Path(__file__).resolve().parents[2]
DOCUMENT = REPOSITORY / "docs" / "methanol-model.md"
DEADLINE = 120  # seconds a command may take before the test fails instead of hanging
BLOCKS = re.findall(r"^```(\w*)\n(.*?)^```$", DOCUMENT.read_text(), re.MULTILINE | re.DOTALL)
COMMANDS = [k for k, (language, _) in enumerate(BLOCKS) if language == "sh"]


def test_every_command_block_is_followed_by_what_it_prints():
    assert COMMANDS
    assert all(k + 1 < len(BLOCKS) and BLOCKS[k + 1][0] == "text" for k in COMMANDS)


@pytest.mark.parametrize("k", COMMANDS, ids=[BLOCKS[k][1].split("\n")[0] for k in COMMANDS])
def test_the_command_prints_what_the_document_shows(tmp_path, k):
    environment = {**os.environ, "PATH": f"{os.path.dirname(cli())}:{os.environ['PATH']}"}
    done = subprocess.run(
        ["bash", "-euo", "pipefail", "-c", BLOCKS[k][1]],
        cwd=tmp_path,
        env=environment,
        capture_output=True,
        text=True,
        timeout=DEADLINE,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == BLOCKS[k + 1][1]
