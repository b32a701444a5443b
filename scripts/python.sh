#!/usr/bin/env bash
# The Python package's suite: builds the library and the mock lobby server
# (g++ Release, build/python, unless --build names a build folder that has
# them), installs python/ into a fresh virtual environment (build/python/venv)
# made from Debian's interpreter (offline: --system-site-packages for
# setuptools and pytest, pip --no-build-isolation --no-index), and runs
# python/tests with pytest against that build. Exit status 0 only when tests
# ran and all passed.
#
# With --asan-build DIR (a clang AddressSanitizer+UndefinedBehaviorSanitizer
# build, as scripts/test.sh native-asan makes), the tests run once more
# against that build's library, with the sanitizer runtime preloaded into
# the interpreter (leak checking off: the interpreter keeps its memory).
#
#   bash scripts/python.sh [--build DIR] [--asan-build DIR] [PYTEST-ARGS...]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

BUILD=""
ASAN_BUILD=""
while (($#)); do
    case $1 in
        --build) BUILD=$(cd "$2" && pwd); shift 2 ;;
        --asan-build) ASAN_BUILD=$(cd "$2" && pwd); shift 2 ;;
        *) break ;;
    esac
done
PYTHON=/usr/bin/python3  # Debian's: its python3-* packages are importable

if [[ -z $BUILD ]]; then
    BUILD=$ROOT/build/python
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_BUILD_TESTS=OFF >/dev/null
fi
# A given build folder is brought up to date too (nothing to do when it is).
cmake --build "$BUILD" --parallel "$(nproc)" --target zeffram zeffram-mock-server
[[ -n $ASAN_BUILD ]] && cmake --build "$ASAN_BUILD" --parallel "$(nproc)" --target zeffram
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

# run_pytest WHAT [VAR=VALUE...] [PREFIX...]: one run of the suite, with the
# environment changes and a command prefix; exits on any failure.
RUNS=()
run_pytest() {
    local what=$1 log=$ROOT/build/python/pytest.log
    shift
    env "$@" "$VENV/bin/python" -m pytest -p no:cacheprovider -q python/tests "${PYTEST_ARGS[@]}" |
        tee "$log"
    local status=${PIPESTATUS[0]}
    case $status in
        0) RUNS+=("$(grep -oE '[0-9]+ passed' "$log" | tail -n 1) ($what)") ;;
        5) echo "python.sh: pytest collected no tests ($what)" >&2; exit 1 ;;
        *) echo "python.sh: pytest exited with $status ($what)" >&2; exit 1 ;;
    esac
}
# The package's type hints, strict (python/pyproject.toml says where not yet).
(cd python && mypy --cache-dir "$ROOT/build/python/mypy-cache" zeffram) ||
    { echo "python.sh: mypy found type errors in python/zeffram" >&2; exit 1; }

PYTEST_ARGS=("$@")
run_pytest "$(basename "$BUILD")"

if [[ -n $ASAN_BUILD ]]; then
    runtime=$(clang-14 -print-file-name=libclang_rt.asan-x86_64.so)
    prefix=()
    # Clang 14's runtime cannot map its shadow memory under wider mmap
    # randomisation (as in scripts/test.sh).
    (($(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0) > 28)) && prefix=(setarch "$(uname -m)" -R)
    # The mock server stays the plain build's: a sanitized executable cannot
    # run with the runtime preloaded a second time.
    run_pytest "$(basename "$ASAN_BUILD"), sanitizers" ZEFFRAM_LIBRARY="$ASAN_BUILD/lib/libzeffram.so" \
        LD_PRELOAD="$runtime" ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "${prefix[@]}"
fi
(IFS=';'; echo "python suite: ${RUNS[*]}" | sed 's/;/; /g')
