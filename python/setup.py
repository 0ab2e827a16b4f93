"""Builds the extension over libostrivane.a, which the repository's CMake
build makes first (the one list of the library's sources and their flags
stays in library/CMakeLists.txt). Run through pip: see pyproject.toml.

In the checkout the repository is the folder above this one. An sdist
carries the part of it the library needs under library-source/: the folder
library/, which holds everything the library compiles, its public headers in
include/, and the top CMakeLists.txt that configures it alone, so that it
builds anywhere."""
import os
import re
import shutil
import subprocess

import numpy
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

here = os.path.dirname(os.path.abspath(__file__))
carried = "library-source"
repository = os.path.join(here, carried) if os.path.isdir(os.path.join(here, carried)) else os.path.dirname(here)

# The library is a handful of units: more jobs than this gain nothing and
# take a shared machine's cores.
default_jobs = 4

# What the library is built from, as the sdist carries it.
library_files = ["CMakeLists.txt", "LICENSE"]
library_folders = ["library", "include"]


def project_version():
    with open(os.path.join(repository, "CMakeLists.txt")) as f:
        found = re.search(r"project\(\s*ostrivane\s+VERSION\s+([0-9.]+)", f.read())
    if found is None:
        raise SystemExit("ostrivane: CMakeLists.txt names no project VERSION")
    return found.group(1)


def configure_library(build):
    if shutil.which("cmake") is None:
        raise SystemExit("ostrivane: building the library needs CMake and a C++ compiler: run tools/setup-debian.sh")
    subprocess.run(["cmake", "-S", repository, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DOSTRIVANE_LIBRARY_ONLY=ON"],
                   check=True, stdout=subprocess.DEVNULL)


class build_ext_with_library(build_ext):
    def run(self):
        library_build = os.path.join(os.path.abspath(self.build_temp), "libostrivane")
        configure_library(library_build)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, default_jobs))
        subprocess.run(["cmake", "--build", library_build, "--target", "ostrivane_histogram_static", "-j", jobs],
                       check=True, stdout=subprocess.DEVNULL)
        archive = os.path.join(library_build, "libostrivane.a")
        for extension in self.extensions:
            extension.extra_objects = [archive]
            extension.depends = [archive]
        super().run()


class sdist_with_library(sdist):
    """Also carries what the library is built from: its folder, its public
    headers and the top CMakeLists.txt that configures it."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        os.makedirs(os.path.join(base_dir, carried), exist_ok=True)
        for name in library_files:
            shutil.copy2(os.path.join(repository, name), os.path.join(base_dir, carried, name))
        for folder in library_folders:
            shutil.copytree(os.path.join(repository, folder), os.path.join(base_dir, carried, folder))


# OSTRIVANE_PYTHON_BUILD moves setuptools' build folder and metadata out of
# the source tree, so that builds from two checkouts or test runs never
# share one, and a test run leaves the checkout as it was.
build_base = os.environ.get("OSTRIVANE_PYTHON_BUILD")
if build_base:
    os.makedirs(build_base, exist_ok=True)

setup(
    version=project_version(),
    options={"build": {"build_base": build_base}, "egg_info": {"egg_base": build_base}} if build_base else {},
    packages=["ostrivane"],
    package_data={"ostrivane": ["py.typed", "*.pyi"]},
    exclude_package_data={"ostrivane": ["*.c"]},
    ext_modules=[Extension(
        "ostrivane._histogram",
        sources=["ostrivane/_histogram.c"],
        include_dirs=[os.path.join(repository, "include"), numpy.get_include()],
        define_macros=[("OSTRIVANE_VERSION", '"%s"' % project_version())],
        # The archive needs only libc and its threads; its symbols stay inside
        # the extension, so that another copy of the library in the process
        # does not meet them.
        extra_compile_args=["-std=c99", "-Wall", "-Wextra"],
        extra_link_args=["-pthread", "-Wl,--exclude-libs,ALL"],
    )],
    cmdclass={"build_ext": build_ext_with_library, "sdist": sdist_with_library},
)
# Built with Debian's setuptools and numpy, without a download:
#   python3 -m pip install --user --break-system-packages --no-build-isolation --no-index ./python
