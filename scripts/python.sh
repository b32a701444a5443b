#!/usr/bin/env bash
# The Python package's suite: builds the library and the mock lobby server
# (g++ Release, build/python, unless --build names a build folder that has
# them), installs python/ into a fresh virtual environment (build/python/venv)
# made from Debian's interpreter (offline: --system-site-packages for
# setuptools and pytest, pip --no-build-isolation --no-index), and runs
# python/tests with pytest against that build. Exit status 0 only when tests
# ran and all passed.
#
#   bash scripts/python.sh [--build DIR] [PYTEST-ARGS...]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

BUILD=""
if [[ ${1:-} == --build ]]; then
    BUILD=$(cd "$2" && pwd)
    shift 2
fi
PYTHON=/usr/bin/python3  # Debian's: its python3-* packages are importable

if [[ -z $BUILD ]]; then
    BUILD=$ROOT/build/python
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_BUILD_TESTS=OFF >/dev/null
    cmake --build "$BUILD" --parallel "$(nproc)" --target zeffram zeffram-mock-server
fi
LIBRARY=$BUILD/lib/libzeffram.so
MOCK=$BUILD/bin/zeffram-mock-server
for f in "$LIBRARY" "$MOCK"; do
    [[ -e $f ]] || { echo "python.sh: $f is missing" >&2; exit 1; }
done

VENV=$ROOT/build/python/venv
rm -rf "$VENV"
"$PYTHON" -m venv --system-site-packages "$VENV"
PIP_DISABLE_PIP_VERSION_CHECK=1 "$VENV/bin/pip" install --quiet --no-build-isolation --no-index \
    ./python
export ZEFFRAM_LIBRARY=$LIBRARY ZEFFRAM_MOCK_SERVER=$MOCK
# The tests must import the installed package, not the source folder.
"$VENV/bin/python" -c 'import sys, zeffram; assert zeffram.__file__.startswith(sys.prefix), zeffram.__file__'

status=0
"$VENV/bin/python" -m pytest -p no:cacheprovider -q python/tests "$@" || status=$?
case $status in
    0) echo "python: every test passed" ;;
    5) echo "python: pytest collected no tests" >&2; exit 1 ;;
    *) echo "python: pytest exited with $status" >&2; exit 1 ;;
esac
