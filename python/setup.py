"""Builds the extension over libostrivane.a, which the repository's CMake
build makes first (the one list of the library's sources and their flags
stays in CMakeLists.txt). Run through pip: see pyproject.toml."""
import os
import shutil
import subprocess

import numpy
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))
repository = os.path.dirname(here)


class build_ext_with_library(build_ext):
    def run(self):
        if shutil.which("cmake") is None:
            raise SystemExit("ostrivane: building the library needs CMake and a C++ compiler: run tools/setup-debian.sh")
        library_build = os.path.join(os.path.abspath(self.build_temp), "libostrivane")
        subprocess.run(["cmake", "-S", repository, "-B", library_build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DOSTRIVANE_BUILD_TESTS=OFF", "-DOSTRIVANE_BUILD_BENCH=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", library_build, "--target", "ostrivane_histogram_static", "-j", jobs],
                       check=True, stdout=subprocess.DEVNULL)
        archive = os.path.join(library_build, "libostrivane.a")
        for extension in self.extensions:
            extension.extra_objects = [archive]
            extension.depends = [archive]
        super().run()


# OSTRIVANE_PYTHON_BUILD moves setuptools' build folder out of the source
# tree, so that builds from two checkouts or test runs never share one.
build_base = os.environ.get("OSTRIVANE_PYTHON_BUILD")

setup(
    options={"build": {"build_base": build_base}} if build_base else {},
    packages=["ostrivane"],
    package_data={"ostrivane": ["py.typed", "*.pyi"]},
    exclude_package_data={"ostrivane": ["*.c"]},
    ext_modules=[Extension(
        "ostrivane._histogram",
        sources=["ostrivane/_histogram.c"],
        include_dirs=[os.path.join(repository, "include"), numpy.get_include()],
        # The archive is C++ with OpenMP; its symbols stay inside the extension,
        # so that another copy of the library in the process does not meet them.
        libraries=["stdc++", "m"],
        extra_compile_args=["-std=c99", "-Wall", "-Wextra"],
        extra_link_args=["-fopenmp", "-Wl,--exclude-libs,ALL"],
    )],
    cmdclass={"build_ext": build_ext_with_library},
)
