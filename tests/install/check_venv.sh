#!/usr/bin/env bash
# The Python install route for Debian, whose python3 is externally managed:
# a virtual environment that sees Debian's numpy, pandas, setuptools and
# pybind11, and pip building the package from a copy of the source tree
# without reaching any package index.
# Usage: check_venv.sh SOURCE_DIR VERSION PYTHON
set -euo pipefail
source=$1 version=$2 python=$3
fail() { echo "venv check: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-venv.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A checkout as a user has it: the sources without build trees.
mkdir "$work/tarvel"
tar -C "$source" --exclude=./build --exclude=./.git --exclude=__pycache__ --exclude='*.egg-info' -cf - . \
  | tar -C "$work/tarvel" -xf -

"$python" -m venv --system-site-packages "$work/env" || fail "python3 -m venv failed (python3-venv installed?)"
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1
export NPY_NUM_BUILD_JOBS=${NPY_NUM_BUILD_JOBS:-4}
(cd "$work/tarvel" && "$work/env/bin/pip" install --no-build-isolation --no-deps . >"$work/pip.log" 2>&1) \
  || { tail -40 "$work/pip.log"; fail "pip install --no-build-isolation --no-deps . failed"; }

"$work/env/bin/pip" show tarvel | grep -x "Version: $version" >/dev/null || fail "pip show tarvel does not say Version: $version"
rm -rf "$work/tarvel"  # the installed package must not need the tree it was built from
(cd "$work" && env -u PYTHONPATH PYTHONNOUSERSITE=1 "$work/env/bin/python" "$source/tests/install/check_import.py" "$work/env" "$version" venv) || fail "the package installed into the venv does not import from it"
