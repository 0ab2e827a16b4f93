"""Builds the extension over libostrivane.a, which the repository's CMake
build makes first (the one list of the library's sources and their flags
stays in the top CMakeLists.txt). Run through pip: see pyproject.toml.

In the checkout the repository is the folder above this one. An sdist
carries the part of it the library needs under library-source/: the files
CMake lists for the library's targets and the headers they include, copied
when the sdist is made, so that it builds anywhere."""
import os
import re
import shutil
import subprocess
import tempfile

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


def included(source, found):
    """Adds the repository's files that `source` includes (quoted, from the
    repository's root or include/), and theirs, to `found`."""
    with open(os.path.join(repository, source)) as f:
        names = re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.MULTILINE)
    for name in names:
        for path in (name, os.path.join("include", name)):
            if os.path.isfile(os.path.join(repository, path)) and path not in found:
                found.add(path)
                included(path, found)


class sdist_with_library(sdist):
    """Also carries the library's sources, as CMake lists them."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        with tempfile.TemporaryDirectory() as build:
            configure_library(build)
            with open(os.path.join(build, "library-sources.txt")) as f:
                sources = {line.strip() for line in f}
        sources = {s for s in sources if s and not os.path.isabs(s) and os.path.isfile(os.path.join(repository, s))}
        found = {"CMakeLists.txt", "LICENSE"} | sources
        for source in sorted(sources):
            included(source, found)
        for path in sorted(found):
            target = os.path.join(base_dir, carried, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(repository, path), target)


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
