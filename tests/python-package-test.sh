#!/usr/bin/env bash
# The Python package as the README installs it (pip, offline, Debian's
# setuptools and numpy), into a folder of its own so that the test leaves the
# user's Python as it was, then its pytest tests against what was installed.
#   python-package-test.sh PYTHON SOURCE
set -euo pipefail
python=$1
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for module in numpy setuptools wheel pytest; do
    "$python" -c "import $module" 2>/dev/null ||
        { echo "python-package: $python lacks $module: run tools/setup-debian.sh" >&2; exit 1; }
done
OSTRIVANE_PYTHON_BUILD="$work/build" "$python" -m pip install --no-build-isolation --no-index --no-deps \
    --target "$work/site" "$source/python" >"$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; exit 1; }
cd "$work"
PYTHONPATH="$work/site" exec "$python" -m pytest -q -p no:cacheprovider "$source/python/tests"
