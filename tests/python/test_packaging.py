"""The package builds offline with Debian's setuptools (pip --no-build-isolation)
into a wheel for this platform that carries the model library and the
package's native helper; installed into a fresh environment it imports and
runs from outside the repository (where only the wheel's helper is found), and
reports the version CMake's project() gives, as the CLI does."""

import os
import subprocess
import tarfile
import zipfile
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parents[2] / "python"
OFFLINE = ["--no-build-isolation", "--no-index", "--no-cache-dir", "--quiet"]


def cmake_version():
    """The project version, as the CLI built by CMake reports it."""
    out = subprocess.run(
        [os.environ["TARNSIM_CLI"], "--version"], capture_output=True, text=True, check=True
    )
    name, version = out.stdout.split()
    assert name == "tarnsim"
    return version


@pytest.fixture(name="venv", scope="module")
def fixture_venv(tmp_path_factory):
    """A fresh environment that sees Debian's packages, setuptools among them."""
    venv = tmp_path_factory.mktemp("env") / "venv"
    subprocess.run(
        ["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True
    )
    return venv


def pip(venv, *arguments, cwd=None):
    # The repository's package on the path would pass for an installed one.
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    subprocess.run(
        [str(venv / "bin" / "pip"), *arguments, *OFFLINE], check=True, cwd=cwd, env=environment
    )


@pytest.fixture(name="wheel", scope="module")
def fixture_wheel(venv, tmp_path_factory):
    directory = tmp_path_factory.mktemp("wheel")
    pip(venv, "wheel", "--no-deps", "--wheel-dir", str(directory), str(PYTHON_DIR))
    (path,) = directory.glob("*.whl")
    return path


def test_the_wheel_is_for_this_platform_and_carries_the_library(wheel):
    version = cmake_version()
    assert wheel.name == f"tarnsim-{version}-py3-none-linux_x86_64.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        dist_info = f"tarnsim-{version}.dist-info"
        assert {
            "tarnsim/__init__.py",
            "tarnsim/py.typed",
            "tarnsim/libtarnsim.so",
            "tarnsim/libtarnsim_recorder.so",
        } <= names
        assert "Root-Is-Purelib: false" in archive.read(f"{dist_info}/WHEEL").decode()
        assert f'__version__ = "{version}"' in archive.read("tarnsim/_version.py").decode()
        record = archive.read(f"{dist_info}/RECORD").decode().splitlines()
        assert {line.split(",")[0] for line in record} == names
        library = archive.read("tarnsim/libtarnsim.so")
    assert library == Path(os.environ["TARNSIM_LIBRARY"]).read_bytes()


def test_pip_installs_the_package_offline_into_a_fresh_environment_that_runs_it(venv, tmp_path):
    pip(venv, "install", str(PYTHON_DIR), cwd=tmp_path)
    python = str(venv / "bin" / "python")
    environment = {
        k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "TARNSIM_LIBRARY")
    }
    finished = subprocess.run(
        [
            python,
            "-c",
            "import tarnsim; print(tarnsim.__version__); print(tarnsim.library_path()); "
            "print(tarnsim.Model().run(until=1)['time'][:2].tolist())",
        ],
        cwd=tmp_path,
        env=environment,
        capture_output=True,
        text=True,
    )
    assert finished.returncode == 0, finished.stderr
    version, library, times = finished.stdout.splitlines()
    assert version == cmake_version()
    assert library.startswith(str(venv)) and library.endswith("tarnsim/libtarnsim.so")
    assert times == "[0.0, 0.1]"


def test_a_source_distribution_keeps_the_version_outside_the_repository(venv, tmp_path):
    subprocess.run(
        [
            str(venv / "bin" / "python"),
            "-c",
            f"import setuptools.build_meta as backend; backend.build_sdist({str(tmp_path)!r})",
        ],
        cwd=PYTHON_DIR,
        check=True,
    )
    (sdist,) = tmp_path.glob("*.tar.gz")
    version = cmake_version()
    assert sdist.name == f"tarnsim-{version}.tar.gz"
    with tarfile.open(sdist) as archive:
        archive.extractall(tmp_path)
    unpacked = tmp_path / f"tarnsim-{version}"
    pip(venv, "wheel", "--no-deps", "--wheel-dir", str(tmp_path), str(unpacked))
    assert (tmp_path / f"tarnsim-{version}-py3-none-linux_x86_64.whl").is_file()
