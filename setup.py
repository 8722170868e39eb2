"""Builds the facefinder package with the project's CMake; pyproject.toml holds its description.

The package is the folder CMake makes (build/python/facefinder in a build tree): the compiled
engine (_core), the Python files, their type stubs and the detector files. setuptools only copies
it into the wheel, so the module a Python user installs is the one the project's tests run.
CMAKE_ARGS adds options to the configuration (for example -DFACEFINDER_PORTABLE=ON);
FACEFINDER_BUILD_BASE names the folder of the build (default: build-python/ here).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
# Kept apart from build/, the CMake build folder the scripts use.
BUILD_BASE = os.path.abspath(os.environ.get("FACEFINDER_BUILD_BASE") or os.path.join(HERE, "build-python"))
os.makedirs(BUILD_BASE, exist_ok=True)


# The compiled modules of the package (python/CMakeLists.txt).
PACKAGE_TARGETS = ["facefinder_python", "facefinder_openmp_wait"]


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(facefinder VERSION ([0-9.]+)", f.read()).group(1)


class cmake_build_py(build_py):
    """Configures and builds the CMake targets of the package, then copies the package's folder."""

    def run(self):
        cmake_build = os.path.join(BUILD_BASE, "cmake")
        configure = ["cmake", "-S", HERE, "-B", cmake_build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DFACEFINDER_TESTS=OFF", "-DFACEFINDER_BENCH=OFF", "-DPython_EXECUTABLE=" + sys.executable]
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", cmake_build, "--target", *PACKAGE_TARGETS, "-j", jobs], check=True)
        built = os.path.join(cmake_build, "python", "facefinder")
        if not any(name.startswith("_core") for name in os.listdir(built)):
            raise RuntimeError("CMake did not build the package's engine (see its warnings above)")
        target = os.path.join(self.build_lib, "facefinder")
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(built, target, ignore=shutil.ignore_patterns("__pycache__"))


class binary_distribution(Distribution):
    """A wheel for this platform and Python: the package holds a compiled module."""

    def has_ext_modules(self):
        return True


# The package is named so that setuptools runs build_py; what it holds is the folder CMake made.
setup(version=project_version(), packages=["facefinder"], package_dir={"facefinder": "python/facefinder"},
      distclass=binary_distribution,
      cmdclass={"build_py": cmake_build_py}, options={"build": {"build_base": BUILD_BASE},
                                                      "egg_info": {"egg_base": BUILD_BASE}})
