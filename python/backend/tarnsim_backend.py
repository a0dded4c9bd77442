"""Build backend of the tarnsim package: wheels, editable wheels and sdists
made with the standard library alone, so installing needs no network.

A wheel carries libtarnsim.so next to the package when one is at hand (the
path in TARNSIM_LIBRARY, or the repository's release build); an editable
install points at the source tree, which finds the build tree itself.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import sysconfig
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

try:
    import tomllib
except ImportError:  # Python before 3.11
    tomllib = None  # type: ignore[assignment]

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = "tarnsim"
LIBRARY = "libtarnsim.so"


def _project() -> Dict[str, str]:
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    if tomllib is not None:
        return tomllib.loads(text)["project"]
    # Enough of TOML for the [project] table's plain string keys.
    project, inside = {}, False
    for line in text.splitlines():
        if line.startswith("["):
            inside = line.strip() == "[project]"
        elif inside and "=" in line and '"' in line:
            key, value = line.split("=", 1)
            project[key.strip()] = value.strip().strip('"')
    return project


def _metadata() -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
        "Description-Content-Type: text/markdown",
    ]
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + readme


def _dist_name() -> str:
    project = _project()
    return f"{project['name']}-{project['version']}"


def _library() -> Optional[Path]:
    candidates = [os.environ.get("TARNSIM_LIBRARY", "")]
    candidates.append(str(ROOT.parent / "build" / "release" / "models" / "methanol" / LIBRARY))
    return next((Path(c) for c in candidates if c and Path(c).is_file()), None)


def _package_files() -> List[Tuple[str, bytes]]:
    files = []
    for path in sorted((ROOT / PACKAGE).iterdir()):
        if path.suffix in (".py", ".typed"):
            files.append((f"{PACKAGE}/{path.name}", path.read_bytes()))
    return files


def _write_wheel(directory: str, files: List[Tuple[str, bytes]], tag: str) -> str:
    dist_info = f"{_dist_name()}.dist-info"
    pure = tag.endswith("-any")
    files = files + [
        (f"{dist_info}/METADATA", _metadata().encode()),
        (
            f"{dist_info}/WHEEL",
            (
                "Wheel-Version: 1.0\nGenerator: tarnsim_backend\n"
                f"Root-Is-Purelib: {'true' if pure else 'false'}\nTag: {tag}\n"
            ).encode(),
        ),
    ]
    record = io.StringIO()
    for name, data in files:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.write(f"{name},sha256={digest},{len(data)}\n")
    record.write(f"{dist_info}/RECORD,,\n")
    files.append((f"{dist_info}/RECORD", record.getvalue().encode()))
    filename = f"{_dist_name()}-{tag}.whl"
    with zipfile.ZipFile(Path(directory) / filename, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
            wheel.writestr(info, data, zipfile.ZIP_DEFLATED)
    return filename


def _platform_tag() -> str:
    return "py3-none-" + sysconfig.get_platform().replace("-", "_").replace(".", "_")


def build_wheel(
    wheel_directory: str,
    config_settings: Optional[dict] = None,
    metadata_directory: Optional[str] = None,
) -> str:
    files = _package_files()
    library = _library()
    if library is None:
        return _write_wheel(wheel_directory, files, "py3-none-any")
    files.append((f"{PACKAGE}/{LIBRARY}", library.read_bytes()))
    return _write_wheel(wheel_directory, files, _platform_tag())


def build_editable(
    wheel_directory: str,
    config_settings: Optional[dict] = None,
    metadata_directory: Optional[str] = None,
) -> str:
    path_file = (f"{PACKAGE}_editable.pth", (str(ROOT) + "\n").encode())
    return _write_wheel(wheel_directory, [path_file], "py3-none-any")


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    base = _dist_name()
    filename = f"{base}.tar.gz"
    sources = ["pyproject.toml", "README.md", "backend/tarnsim_backend.py"]
    sources += [name for name, _ in _package_files()]
    with tarfile.open(Path(sdist_directory) / filename, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for name in sources:
            sdist.add(ROOT / name, arcname=f"{base}/{name}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return filename


def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []
