"""Builds the extension module quorv._quorv with the project's CMake (see pyproject.toml).

The CMake build lands in setuptools' temporary directory and builds only the module and the
libraries it links. CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs (default: every
core the process may run on). pip shows a build's output only with -v, so the build says what it
does on the terminal itself, where there is one.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The project's version, project(quorv VERSION ...), which CMake also gives the module."""
    top = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*quorv\s+VERSION\s+([0-9][0-9.]*)", top).group(1)


def tell(line):
    """Prints a line where the user sees it: on the terminal when the output is captured (pip
    without -v), else on the output (pip -v, a build log)."""
    if not sys.stdout.isatty():
        try:
            with open("/dev/tty", "w") as tty:
                tty.write(f"\n{line}\n")
            return
        except OSError:
            pass  # no terminal: a CI job, a build log
    print(line, flush=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DQUORV_BUILD_PYTHON=ON",
            "-DQUORV_BUILD_TESTS=OFF",
            "-DQUORV_BUILD_OCTAVE=OFF",
            "-DQUORV_BUILD_MATLAB=OFF",
            "-DQUORV_BUILD_EVAL=OFF",
            "-DQUORV_BUILD_BENCH=OFF",
        ]
        try:
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for pybind11 in its usual places
        cores = os.sched_getaffinity(0) if hasattr(os, "sched_getaffinity") else None
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(
            len(cores) if cores else os.cpu_count() or 1)
        tell(f"quorv: compiling the library and the module quorv._quorv with CMake ({jobs} jobs, "
             "CMAKE_BUILD_PARALLEL_LEVEL sets them); this takes a while")
        subprocess.check_call(configure)
        subprocess.check_call(
            ["cmake", "--build", str(build), "--target", "quorv_python", "--parallel", jobs]
        )
        tell("quorv: module compiled")
        built = sorted((build / "python" / "quorv").glob("_quorv.*"))
        if not built:
            raise RuntimeError(f"the CMake build left no module in {build / 'python' / 'quorv'}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("quorv._quorv", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
