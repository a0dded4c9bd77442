"""What pyproject.toml cannot say about the tarnsim package.

- The version is CMake's project(VERSION) in the repository around this
  folder (tarnsim/_version.py reads it); built packages carry it as a number.
- A wheel carries the model library next to the package, where the package
  looks for it first: the file named by TARNSIM_LIBRARY, else the
  repository's release build; and the package's native helper from that
  build. Such a wheel is tagged for this platform (neither library depends on
  the Python version). Without them the wheel is pure and the package finds
  them at run time.
"""

import atexit
import os
import runpy
import shutil
import tempfile
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build import build
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1 has it from the wheel package
    from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
PACKAGE = "tarnsim"
LIBRARY = "libtarnsim.so"
HELPER = "libtarnsim_recorder.so"
VERSION = runpy.run_path(str(HERE / PACKAGE / "_version.py"))["__version__"]
VERSION_MODULE = f'"""The package\'s version."""\n\n__version__ = "{VERSION}"\n'


def model_library():
    """The library a wheel carries, or None."""
    named = os.environ.get("TARNSIM_LIBRARY")
    if named:
        if not Path(named).is_file():
            raise FileNotFoundError(f"TARNSIM_LIBRARY names no file: {named}")
        return Path(named)
    built = HERE.parent / "build" / "release" / "models" / "methanol" / LIBRARY
    return built if built.is_file() else None


def native_helper():
    """The package's native helper a wheel carries, or None."""
    named = os.environ.get("TARNSIM_RECORDER")
    if named:
        if not Path(named).is_file():
            raise FileNotFoundError(f"TARNSIM_RECORDER names no file: {named}")
        return Path(named)
    built = HERE.parent / "build" / "release" / "python" / HELPER
    return built if built.is_file() else None


def carried():
    """The shared libraries a wheel carries, by their name in the package."""
    found = {LIBRARY: model_library(), HELPER: native_helper()}
    return {name: path for name, path in found.items() if path is not None}


class Build(build):
    """Builds in a fresh directory of its own: nothing of an earlier build (a
    module since removed) can reach the wheel, and builds may run side by side."""

    def initialize_options(self):
        super().initialize_options()
        self.build_base = tempfile.mkdtemp(prefix="tarnsim-build-")
        atexit.register(shutil.rmtree, self.build_base, True)


class BuildPy(build_py):
    def run(self):
        super().run()
        package = Path(self.build_lib) / PACKAGE
        (package / "_version.py").write_text(VERSION_MODULE, encoding="utf-8")
        libraries = carried()
        for name, path in libraries.items():
            shutil.copyfile(path, package / name)
            os.chmod(package / name, 0o755)
        if LIBRARY in libraries and HELPER not in libraries:
            self.warn(
                f"the wheel carries {LIBRARY} but not the package's {HELPER} (no release "
                "build here): installed, it runs only where the system's loader finds one"
            )


class Sdist(sdist):
    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        version_module = Path(base_dir) / PACKAGE / "_version.py"
        version_module.unlink()  # a link to the source file, which must stay as it is
        version_module.write_text(VERSION_MODULE, encoding="utf-8")


class PlatformDistribution(Distribution):
    """Platform-specific when it carries a library, as if it had extension modules."""

    def has_ext_modules(self):
        return bool(carried())


class BdistWheel(bdist_wheel):
    def get_tag(self):
        python, abi, platform = super().get_tag()
        return (python, abi, platform) if self.root_is_pure else ("py3", "none", platform)


setup(
    version=VERSION,
    distclass=PlatformDistribution,
    cmdclass={"build": Build, "build_py": BuildPy, "sdist": Sdist, "bdist_wheel": BdistWheel},
)
