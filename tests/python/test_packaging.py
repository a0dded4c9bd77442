"""The package installs with pip from the repository, with no package index."""

import os
import subprocess
import sys
import zipfile

PYTHON_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python")


def test_pip_installs_the_package_with_its_library_into_a_fresh_environment(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    subprocess.run(
        [python, "-m", "pip", "install", "--no-index", "--quiet", "--no-cache-dir", PYTHON_DIR],
        check=True,
        cwd=tmp_path,
    )
    environment = {
        k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "TARNSIM_LIBRARY")
    }
    finished = subprocess.run(
        [
            python,
            "-c",
            "import tarnsim; print(tarnsim.library_path()); print(tarnsim.Model().run(until=1)['time'])",
        ],
        cwd=tmp_path,
        env=environment,
        capture_output=True,
        text=True,
    )
    assert finished.returncode == 0, finished.stderr
    library, times = finished.stdout.splitlines()
    assert library.startswith(str(venv)) and library.endswith("tarnsim/libtarnsim.so")
    assert times.startswith("[0.0, 0.1")


def test_the_wheel_records_every_file_it_carries(tmp_path):
    sys.path.insert(0, os.path.join(PYTHON_DIR, "backend"))
    try:
        import tarnsim_backend
    finally:
        sys.path.pop(0)
    wheel = zipfile.ZipFile(tmp_path / tarnsim_backend.build_wheel(str(tmp_path)))
    names = set(wheel.namelist())
    record = wheel.read("tarnsim-1.0.0.dist-info/RECORD").decode().splitlines()
    assert {line.split(",")[0] for line in record} == names
    assert {"tarnsim/__init__.py", "tarnsim/py.typed", "tarnsim/libtarnsim.so"} <= names
    assert "Name: tarnsim" in wheel.read("tarnsim-1.0.0.dist-info/METADATA").decode()
