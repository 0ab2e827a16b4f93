#!/usr/bin/env bash
# The Python package as it leaves the checkout: `pip wheel ./python`
# installed into a fresh virtual environment, and an sdist unpacked and
# built apart from the checkout, then installed into another; the package's
# tests run against each, from outside the checkout. Offline: the
# environments see Debian's numpy and pytest (--system-site-packages) and
# install with Debian's pip, nothing is downloaded.
#   python-wheel-test.sh PYTHON SOURCE
set -euo pipefail
python=$1
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PIP_NO_CACHE_DIR=1 PIP_NO_INDEX=1 PYTHONNOUSERSITE=1 OSTRIVANE_PYTHON_BUILD="$work/build"
unset PYTHONPATH
offline=(--no-build-isolation --no-deps --no-index)
fail() { echo "python-wheel: $*" >&2; exit 1; }
run() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "failed: $*"; }; }

# Installs the wheel $2 into a fresh environment $1 and runs the tests in $3 there.
install_and_test() {
    run "$python" -m venv --without-pip --system-site-packages "$1"
    run "$1/bin/python" -m pip install "${offline[@]}" "$2"
    (cd "$work" && "$1/bin/python" - "$1" <<'PY'
import sys, ostrivane
assert ostrivane.__file__.startswith(sys.argv[1]), ostrivane.__file__
assert ostrivane.count_bytes(b"abracadabra")[ord("a")] == 5
PY
    ) || fail "the package in $1 is not the wheel's"
    (cd "$work" && "$1/bin/python" -m pytest -q -p no:cacheprovider "$3") || fail "the tests failed against $2"
}

# What the builds wrote into the checkout's python/.
stray() { find "$source/python" -newer "$work/started" ! -type d -print | sort; }
touch "$work/started"

# The wheel from the checkout.
(cd "$source" && run "$python" -m pip wheel "${offline[@]}" -w "$work/wheels" ./python)
cp -r "$source/python/tests" "$work/tests"
install_and_test "$work/venv" "$(ls "$work"/wheels/ostrivane-*.whl)" "$work/tests"

# The sdist, made from the checkout and built where the checkout is not.
(cd "$source/python" && run "$python" setup.py -q egg_info --egg-base "$work" sdist --dist-dir "$work/sdist")
mkdir "$work/apart"
tar -xzf "$work"/sdist/ostrivane-*.tar.gz -C "$work/apart"
unpacked=$(ls -d "$work"/apart/ostrivane-*)
[[ -f $unpacked/library-source/CMakeLists.txt && -f $unpacked/library-source/include/ostrivane/histogram.h ]] ||
    fail "the sdist carries no library sources"
rm -rf "$work/build"
(cd "$work/apart" && run "$python" -m pip wheel "${offline[@]}" -w "$work/sdist-wheels" "$unpacked")
install_and_test "$work/sdist-venv" "$(ls "$work"/sdist-wheels/ostrivane-*.whl)" "$unpacked/tests"
# Nothing was written into the checkout.
[[ -z $(stray) ]] || fail "the builds wrote into $source/python: $(stray)"
