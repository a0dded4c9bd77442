"""The package's version: CMake's project(VERSION) in the repository around
the package, the one place the version is kept. Wheels and source
distributions carry this module rewritten with the number itself."""

import re
from pathlib import Path


def project_version(cmakelists: Path) -> str:
    """The VERSION of project(tarnsim ...) in a CMakeLists.txt."""
    text = cmakelists.read_text(encoding="utf-8")
    match = re.search(r"\bproject\(\s*tarnsim\s+VERSION\s+([0-9][0-9.]*)", text)
    if match is None:
        raise RuntimeError(f"{cmakelists} names no version in project(tarnsim VERSION ...)")
    return match.group(1)


__version__ = project_version(Path(__file__).resolve().parents[2] / "CMakeLists.txt")
