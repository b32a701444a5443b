#!/usr/bin/env bash
# Runs test suites under valgrind memcheck: a g++ Debug build without
# sanitizers in build/valgrind, each suite's executable run whole under
#   valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
# so that an invalid access, a use of uninitialised memory or a definite or
# indirect leak fails it.
#
#   bash scripts/valgrind.sh [--jobs N] [SUITE ...]
#
# SUITE names a folder of tests/ (default: buffers core requests). Ends with
# one line per suite and "memcheck: N suites, M failed"; the exit status is 0
# only when none failed. Each suite's output is in build/valgrind/memcheck-SUITE.log
# and valgrind's report beside it (.log.valgrind).

set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 2
BUILD=build/valgrind
JOBS=$(nproc)

if [[ ${1:-} == --jobs ]]; then
    [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "valgrind.sh: --jobs needs a number" >&2; exit 2; }
    JOBS=$2
    shift 2
fi
case ${1:-} in -h | --help) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
SUITES=("$@")
((${#SUITES[@]})) || SUITES=(buffers core requests)

command -v valgrind >/dev/null || { echo "valgrind.sh: valgrind is not installed" >&2; exit 2; }
for suite in "${SUITES[@]}"; do
    [[ -d tests/$suite ]] || { echo "valgrind.sh: no test suite tests/$suite" >&2; exit 2; }
done

mkdir -p "$BUILD"
echo "configuring and building $BUILD"
if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DZEFFRAM_BUILD_TOOLS=OFF \
    >"$BUILD/configure.log" 2>&1; then
    tail -n 40 "$BUILD/configure.log"
    exit 1
fi
targets=()
for suite in "${SUITES[@]}"; do targets+=("zeffram_test_$suite"); done
if ! cmake --build "$BUILD" --parallel "$JOBS" --target "${targets[@]}" >"$BUILD/build.log" 2>&1; then
    tail -n 40 "$BUILD/build.log"
    exit 1
fi

failed=0
lines=()
for suite in "${SUITES[@]}"; do
    log=$BUILD/memcheck-$suite.log
    printf 'memcheck %-12s ... ' "$suite"
    if valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --track-origins=yes --log-file="$log.valgrind" \
        "$BUILD/bin/zeffram_test_$suite" >"$log" 2>&1 </dev/null; then
        tests=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?.*/\1/p' "$log" | tail -n 1)
        errors=$(sed -nE 's/.*ERROR SUMMARY: ([0-9]+) errors.*/\1/p' "$log.valgrind" | tail -n 1)
        lines+=("$(printf '%-12s %4s tests, %s memcheck errors, ok' "$suite" "${tests:-?}" "${errors:-?}")")
        echo ok
    else
        failed=$((failed + 1))
        lines+=("$(printf '%-12s FAILED, see %s and %s.valgrind' "$suite" "$log" "$log")")
        echo FAILED
        grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|Invalid|uninitialised|FAILED' \
            "$log.valgrind" "$log" | head -n 12
    fi
done
printf '%s\n' "${lines[@]}"
echo "memcheck: ${#SUITES[@]} suites, $failed failed"
((failed == 0))
