#!/usr/bin/env bash
# The Python package installed with the README's command (pip, offline,
# Debian's setuptools and numpy) into a scratch user site, so that the test
# leaves the user's Python as it was; then the README's example and the
# package's pytest tests against what was installed.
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
# The install goes to the scratch folder, and pip keeps no wheel in ~/.cache.
export PYTHONUSERBASE="$work/user" OSTRIVANE_PYTHON_BUILD="$work/build" PIP_NO_CACHE_DIR=1
cd "$source"
"$python" -m pip install --user --break-system-packages --no-build-isolation --no-index ./python >"$work/pip.log" 2>&1 ||
    { cat "$work/pip.log" >&2; exit 1; }
cd "$work"
example=$("$python" - <<'PY'
import ostrivane
counts = ostrivane.count_bytes(b"abracadabra")
print(counts[ord("a")], counts.dtype, ostrivane.kernel_name())
PY
)
[[ $example =~ ^5\ uint64\ [a-z0-9-]+$ ]] || { echo "python-package: the README's example printed: $example" >&2; exit 1; }
exec "$python" -m pytest -q -p no:cacheprovider "$source/python/tests"
