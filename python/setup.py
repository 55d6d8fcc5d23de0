"""Builds the extension astrada._core with the project's own CMake build.

The package is built from the astrada source tree it sits in: the engine
library, the tools' static library (network building, sidecars, PROJ) and
the pybind11 module are compiled by CMake into the package folder, the
engine library beside the module, which finds it there.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(astrada\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError(f"no project version in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "src" / "CMakeLists.txt").exists():
            raise RuntimeError(f"astrada's Python package builds inside the astrada source tree; {ROOT} is not one")
        if shutil.which("cmake") is None:
            raise RuntimeError("cmake is needed to build astrada (Debian: apt-get install cmake ninja-build g++)")
        out_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_type = os.environ.get("ASTRADA_PYTHON_BUILD_TYPE", "Release")
        generator = ["-G", "Ninja"] if shutil.which("ninja") and not (build_dir / "Makefile").exists() else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             f"-DCMAKE_BUILD_TYPE={build_type}",
             "-DASTRADA_BUILD_PYTHON=ON", "-DASTRADA_BUILD_TOOLS=ON",
             "-DASTRADA_BUILD_TESTS=OFF", "-DASTRADA_BUILD_EXAMPLES=OFF",
             f"-DPython_EXECUTABLE={sys.executable}",
             f"-DASTRADA_PYTHON_OUTPUT_DIR={out_dir}"],
            check=True)
        command = ["cmake", "--build", str(build_dir), "--target", "astrada_python"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            command += ["-j", str(os.cpu_count() or 2)]
        subprocess.run(command, check=True)


setup(
    version=project_version(),
    packages=["astrada"],
    package_dir={"": "src"},
    package_data={"astrada": ["*.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("astrada._core")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
