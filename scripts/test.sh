#!/usr/bin/env bash
# The project's test command: installs the Debian packages that are missing
# (scripts/packages.txt), then configures, builds and runs every suite, each in
# its own build folder, and ends with one line per suite and a count of suites
# passed and failed. A failed suite does not stop the ones after it.
#
# Run `bash scripts/test.sh --help` for the options.

set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 2

# Wine derives the ANSI code page from the locale and the tests expect 1252.
export LC_ALL=C.UTF-8

# shellcheck source=scripts/wine.sh
. "$ROOT/scripts/wine.sh"
# shellcheck source=scripts/apt.sh
. "$ROOT/scripts/apt.sh"

# Every suite in the order it runs; each name has a function suite_<name>
# with '-' read as '_'.
SUITES=(layout abi native-release native-asan native-tsan wine fuzz memcheck demo fresh wireshark docs consumer packages python wheels csharp node load bench)

usage() {
    cat <<EOF
Usage: bash scripts/test.sh [OPTIONS] [SELECTOR ...]

Installs the packages of scripts/packages.txt that are missing (apt-get, as
root), then builds and runs the selected suites; with no selector, all of them:

  layout          the checks that need no build (scripts/layout.sh):
                  the folder layers with the public headers' home
                  folders (scripts/include_graph.py), the files
                  generated from requests/requests.json
                  (scripts/generate.py --check), clang-format on
                  every C/C++ file, shellcheck on scripts/
  abi             the export tables of the shared library and the
                  DLL hold only the public API, and the binary
                  interface matches the baselines in abi/
                  (scripts/abi.sh)                                  (build/abi)
  native-release  g++ Release build, every CTest test, then the
                  concurrency tests across 16 seeds of the
                  interleaving shaker (scripts/shake.sh)            (build/release)
  native-asan     clang++-14 Debug with AddressSanitizer and
                  UndefinedBehaviorSanitizer, every test, 8 seeds   (build/asan)
  native-tsan     clang++-14 Debug with ThreadSanitizer, every
                  test, 8 seeds                                     (build/tsan)
  wine            MinGW-w64 cross build, the tests under Wine,
                  4 seeds                                           (build/win)
                  (these four are built with -DZEFFRAM_SHAKER=ON;
                  ZEFFRAM_SHAKE_FIRST=S makes the seeds start at S
                  instead of a random first seed)
  fuzz            every libFuzzer target, 11 s each (scripts/fuzz.sh smoke)
                                                                    (build/fuzz)
  memcheck        the core suites under valgrind memcheck
                  (scripts/valgrind.sh)                             (build/valgrind)
  demo            zeffram-cli demo: both sides in one process      (build/release)
  fresh           the README's commands on a machine that has
                  nothing: a minimal Debian root (debootstrap,
                  cached), a clone of HEAD in it, scripts/demo.sh,
                  the README's install from source and a project
                  built against it (scripts/fresh.sh; as root,
                  skipped otherwise; about 2 min)                   (build/fresh)
  wireshark       the Wireshark dissector on a tcpdump capture of
                  zeffram-cli and the mock server on loopback,
                  checked field by field with tshark (as root;
                  skipped otherwise)                                (build/wireshark)
  docs            the API reference without a Doxygen warning
                  (scripts/docs.sh), every code block of README.md
                  and docs/ a part of an example, every example run
                  against the mock server (scripts/examples.sh)     (build/docs)
  consumer        a separate project built against the installed
                  library (scripts/consumer.sh)                     (build/consumer)
  packages        the Debian packages (debian/, dpkg-buildpackage),
                  their symbols, lintian --pedantic without errors
                  or warnings, and everything run from them
                  installed in a throw-away root (scripts/package.sh)
                                                                    (build/deb)
  python          the Python package installed into a virtual
                  environment, its pytest suite against the library
                  and the mock server, again against build/asan's
                  library when it exists (scripts/python.sh)       (build/python)
  wheels          the Linux and Windows wheels with the library in
                  them (tags, files, pip refusing the other
                  platform), the source distribution built outside
                  the repository, the wheel imported from a new
                  virtual environment (scripts/wheel.sh)            (build/wheel)
  csharp          the C# binding compiled with Mono's mcs, its tests
                  and example under Mono against the library and
                  the mock server (scripts/csharp.sh)               (build/csharp)
  node            the Node.js package after npm ci, its tests with
                  node --test and its example against the library
                  and the mock server (scripts/node.sh)             (build/node)
  load            Locust runs of the example bot against the mock
                  server, with 'python -m locust' from a virtual
                  environment holding the Linux wheel (tests/load/,
                  about 70 s)                                       (build/load)
  bench           every benchmark built and run once, briefly      (build/bench)

A selector picks every suite whose name it equals, begins ("native-...")
or ends ("...-asan"): 'native' runs the three native suites, 'tsan' only
native-tsan.

Options:
  --clean         remove the selected suites' build folders first
  --jobs N        parallel build jobs and tests (default: nproc = $(nproc))
  --no-install    do not check or install packages
  -h, --help      this text

The last line reads 'N passed, N failed', counting suites (skipped suites are
listed above it but not counted). The exit status is 0 only when no suite failed.
EOF
}

# ---- options ------------------------------------------------------------------

JOBS=$(nproc)
CLEAN=0
INSTALL=1
SELECTORS=()
while (($#)); do
    case $1 in
        -h | --help) usage; exit 0 ;;
        --clean) CLEAN=1 ;;
        --no-install) INSTALL=0 ;;
        --jobs)
            [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: --jobs needs a number" >&2; exit 2; }
            JOBS=$2
            shift
            ;;
        -*) echo "test.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
        *) SELECTORS+=("$1") ;;
    esac
    shift
done

SELECTED=()
if ((${#SELECTORS[@]} == 0)); then
    SELECTED=("${SUITES[@]}")
else
    for suite in "${SUITES[@]}"; do
        for sel in "${SELECTORS[@]}"; do
            if [[ $suite == "$sel" || $suite == "$sel"-* || $suite == *-"$sel" ]]; then
                SELECTED+=("$suite")
                break
            fi
        done
    done
    for sel in "${SELECTORS[@]}"; do
        matched=0
        for suite in "${SUITES[@]}"; do
            [[ $suite == "$sel" || $suite == "$sel"-* || $suite == *-"$sel" ]] && matched=1
        done
        ((matched)) || { echo "test.sh: no suite matches '$sel' (see --help)" >&2; exit 2; }
    done
fi

# ---- results and clean-up -----------------------------------------------------

RESULT_LINES=()
PASSED=0
FAILED=0

# record SUITE PASS|FAIL|SKIP DETAIL; the time counts from SUITE_START.
START=$SECONDS
SUITE_START=$SECONDS
record() {
    local detail=${3:-}
    [[ $2 == SKIP ]] || detail+="${detail:+, }$((SECONDS - SUITE_START)) s"
    RESULT_LINES+=("$1: $2${detail:+ ($detail)}")
    case $2 in
        PASS) PASSED=$((PASSED + 1)) ;;
        FAIL) FAILED=$((FAILED + 1)) ;;
    esac
    echo "==> ${RESULT_LINES[-1]}"
}

banner() { printf '\n==== %s ====\n' "$*"; }
# A progress line with the seconds since the script started.
step() { printf '[%4d s] %s\n' "$((SECONDS - START))" "$*"; }

print_summary() {
    banner summary
    local line
    for line in "${RESULT_LINES[@]}"; do echo "$line"; done
    echo "$PASSED passed, $FAILED failed"
}

# The Wine server, the proxies and the temporary policy-rc.d are undone on
# every way out, including Ctrl-C.
POLICY_RC_CREATED=0
cleanup() {
    zeffram_wine_stop
    stop_socks_proxies
    if ((POLICY_RC_CREATED)); then rm -f /usr/sbin/policy-rc.d; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- packages -----------------------------------------------------------------

install_packages() {
    if ! command -v dpkg-query >/dev/null; then
        echo "no dpkg-query: not a Debian system, packages are not checked"
        return 0
    fi
    local pkgs=() missing=()
    mapfile -t pkgs < <(zeffram_packages demo build test)
    ((${#pkgs[@]})) || return 1
    mapfile -t missing < <(zeffram_missing "${pkgs[@]}")
    if ((${#missing[@]} == 0)); then
        echo "all ${#pkgs[@]} packages of scripts/packages.txt are installed"
        return 0
    fi

    echo "installing: ${missing[*]}"
    # Keep package scripts from starting system services (a system-wide danted
    # on port 1080): the tests start their own private proxies.
    if ((EUID == 0)) && [[ ! -e /usr/sbin/policy-rc.d ]]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        POLICY_RC_CREATED=1
    fi
    local rc=0
    zeffram_apt_get update -q &&
        zeffram_apt_get install -y -q --no-install-recommends "${missing[@]}" || rc=1
    if ((POLICY_RC_CREATED)); then
        rm -f /usr/sbin/policy-rc.d
        POLICY_RC_CREATED=0
    fi
    return $rc
}

# ---- building and running -----------------------------------------------------

# run_logged LOG CMD...: runs CMD with its output in LOG; on failure shows
# the end of LOG.
run_logged() {
    local log=$1
    shift
    if "$@" >"$log" 2>&1 </dev/null; then
        return 0
    fi
    echo "---- last lines of $log ----"
    tail -n 60 "$log"
    return 1
}

# configure_and_build DIR CMAKE-ARGS...: sets WARNINGS, or FAILURE on failure.
configure_and_build() {
    local dir=$1
    shift
    ((CLEAN)) && rm -rf "$dir"
    mkdir -p "$dir"
    step "configuring $dir"
    if ! run_logged "$dir/configure.log" cmake -S "$ROOT" -B "$dir" -G Ninja "$@"; then
        FAILURE="configure failed, see $dir/configure.log"
        return 1
    fi
    step "building $dir (-j$JOBS)"
    if ! run_logged "$dir/build.log" "${RUNNER[@]}" cmake --build "$dir" --parallel "$JOBS"; then
        FAILURE="build failed, see $dir/build.log"
        return 1
    fi
    WARNINGS=$(grep -c 'warning:' "$dir/build.log" || true)
}

# run_ctest DIR TIMEOUT [CTEST-ARGS...]: runs the tests with their output on
# the terminal and in DIR/ctest.log; sets DETAIL (and FAILURE on failure).
run_ctest() {
    local dir=$1 timeout=$2
    shift 2
    step "testing $dir (-j$JOBS, --timeout $timeout)"
    "${RUNNER[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout "$timeout" \
        --parallel "$JOBS" "$@" </dev/null 2>&1 | tee "$dir/ctest.log"
    local rc=${PIPESTATUS[0]}
    # "100% tests passed, 0 tests failed out of 123"
    local tally total failed
    tally=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest.log" | tail -n 1)
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$tally")
    failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$tally")
    local warn=""
    ((${WARNINGS:-0})) && warn=", $WARNINGS compiler warnings in this build"
    if ((rc == 0)) && [[ -n $tally ]]; then
        DETAIL="$total tests$warn"
        return 0
    fi
    if [[ -n $tally ]] && ((failed > 0)); then
        FAILURE="$failed of $total tests failed$warn"
    elif [[ -n $tally ]]; then
        FAILURE="ctest exited with $rc after $total tests, see $dir/ctest.log"
    else
        FAILURE="ctest exited with $rc, no tests ran, see $dir/ctest.log"
    fi
    return 1
}

# run_shaker DIR SEEDS [SHAKE-ARGS...]: the concurrency tests of DIR under
# the interleaving shaker, one seed after another from a first seed that
# changes from run to run (so that CI tries new seeds every time; the
# failing ones are printed with how to replay them), JOBS at a time
# (scripts/shake.sh). Adds to DETAIL, or sets FAILURE.
run_shaker() {
    local dir=$1 seeds=$2 first
    shift 2
    first=${ZEFFRAM_SHAKE_FIRST:-$(((RANDOM << 15 | RANDOM) + 1))}
    step "shaking $dir: $seeds seeds from $first (scripts/shake.sh)"
    "${RUNNER[@]}" bash scripts/shake.sh --build "$dir" --seeds "$seeds" --first "$first" \
        --jobs "$JOBS" --timeout 300 "$@" </dev/null 2>&1 | tee "$dir/shake.log"
    local rc=${PIPESTATUS[0]} tally
    tally=$(sed -nE 's/^shake: ([0-9]+ seeds, [0-9]+ passed, [0-9]+ failed).*/\1/p' "$dir/shake.log")
    if ((rc == 0)); then
        DETAIL+="${DETAIL:+, }shaker: $tally"
        return 0
    fi
    FAILURE="shaker: ${tally:-did not finish}, see $dir/shake.log"
    return 1
}

# Seeds of the shaker per build in the test command: a minute or two each on
# two cores. scripts/shake.sh runs as many as wanted (docs/reliability.md).
SHAKE_SEEDS_NATIVE=16
SHAKE_SEEDS_SANITIZER=8
SHAKE_SEEDS_WINE=4

# Builds in DIR with CMAKE-ARGS and runs all its tests, then SEEDS seeds of
# the shaker; records SUITE.
build_and_test() {
    local suite=$1 dir=$2 timeout=$3 seeds=$4
    shift 4
    FAILURE="" DETAIL="" WARNINGS=0
    if configure_and_build "$dir" -DZEFFRAM_SHAKER=ON "$@" && start_socks_proxies &&
        run_ctest "$dir" "$timeout" && run_shaker "$dir" "$seeds"; then
        record "$suite" PASS "$DETAIL"
    else
        record "$suite" FAIL "$FAILURE"
    fi
}

# ---- SOCKS proxies ------------------------------------------------------------

# Starts the real SOCKS proxies (Dante open and PAM-authenticated,
# microsocks) once for the whole run, on free loopback ports that reach the
# tests through environment variables (scripts/proxies.sh). The real-proxy
# suite fails instead of skipping when they are missing.
PROXIES_STARTED=0
start_socks_proxies() {
    [[ -d tests/proxy_real ]] || return 0
    ((PROXIES_STARTED)) && return 0
    # shellcheck source=scripts/proxies.sh
    . "$ROOT/scripts/proxies.sh"
    zeffram_proxies_start || return 1
    export ZEFFRAM_REQUIRE_REAL_PROXIES=1
    PROXIES_STARTED=1
}

# Stops what start_socks_proxies started; safe to call when nothing runs.
stop_socks_proxies() {
    ((PROXIES_STARTED)) || return 0
    zeffram_proxies_stop
    PROXIES_STARTED=0
}

# ---- suites -------------------------------------------------------------------

# Prefix of the commands that run test executables (the build runs them too,
# to list their tests). Clang 14's sanitizer runtimes cannot map their shadow
# memory when the kernel randomises mmap with more than 28 bits, so the
# sanitizer suites then run without address-space randomisation.
RUNNER=()
sanitizer_runner() {
    local bits
    bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)
    if ((bits > 28)); then
        echo "vm.mmap_rnd_bits is $bits: running without address-space randomisation"
        RUNNER=(setarch "$(uname -m)" -R)
    fi
}

suite_native_release() {
    banner native-release
    build_and_test native-release build/release 120 "$SHAKE_SEEDS_NATIVE" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
}

suite_native_asan() {
    banner native-asan
    local -x ASAN_OPTIONS=detect_leaks=1
    local -x UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    local RUNNER=()
    sanitizer_runner
    build_and_test native-asan build/asan 300 "$SHAKE_SEEDS_SANITIZER" \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DZEFFRAM_SANITIZE=address,undefined
}

# Every suite, not only the threaded ones: nearly every test past the buffers
# runs a daemon thread beside the test's own, and a list would go stale.
suite_native_tsan() {
    banner native-tsan
    local -x TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    local RUNNER=()
    sanitizer_runner
    build_and_test native-tsan build/tsan 300 "$SHAKE_SEEDS_SANITIZER" \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DZEFFRAM_SANITIZE=thread
}

# The DLL must be zeffram.dll with its import library, and nothing built may
# need a MinGW runtime DLL (the toolchain links that runtime statically).
check_windows_binaries() {
    local dir=$1 f bad=""
    [[ -f $dir/bin/zeffram.dll ]] || { FAILURE="no $dir/bin/zeffram.dll"; return 1; }
    [[ -f $dir/lib/zeffram.dll.a ]] || { FAILURE="no import library $dir/lib/zeffram.dll.a"; return 1; }
    for f in "$dir"/bin/*.exe "$dir"/bin/*.dll; do
        [[ -e $f ]] || continue
        if x86_64-w64-mingw32-objdump -p "$f" | grep -qiE 'DLL Name: *lib(stdc\+\+|gcc_s|winpthread)'; then
            bad+=" ${f##*/}"
        fi
    done
    [[ -z $bad ]] || { FAILURE="MinGW runtime DLL imported by:$bad"; return 1; }
}

# Wine 8.0's server has crashed here (an assertion in its socket code, or
# SIGSEGV) with a dozen socket-heavy test processes at once, and the tests
# attached to it then hang until CTest's timeout. So the tests run at most
# two at a time, and when the server has died during the run (and only
# then) the tests that failed run once more, on a new server. A test that
# fails while the server lives is a failure: it never runs again.
WINE_JOBS=2

# run_wine_ctest DIR: the Wine tests, WINE_JOBS at a time (WINE_DIED tells
# whether the server died).
WINE_DIED=0
run_wine_ctest() {
    local dir=$1 jobs=$((JOBS < WINE_JOBS ? JOBS : WINE_JOBS))
    JOBS=$jobs run_ctest "$dir" 300 && return 0
    zeffram_wine_server_died || return 1
    local first=$FAILURE names
    names=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | paste -sd ' ')
    first+="${names:+ ($names)}"
    WINE_DIED=1
    zeffram_wine_restart || { FAILURE="$first; the Wine server could not be restarted"; return 1; }
    step "the Wine server died: running the failed tests once more on a new one"
    FAILURE=""
    if JOBS=$jobs run_ctest "$dir" 300 --rerun-failed; then
        DETAIL="$first while the Wine server died, passed on a new one"
        return 0
    fi
    FAILURE="$first while the Wine server died; on a new one: $FAILURE"
    return 1
}

suite_wine() {
    banner wine
    local dir=build/win result=PASS
    local -x WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
    FAILURE="" DETAIL="" WARNINGS=0
    configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_SHAKER=ON \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" &&
        check_windows_binaries "$dir" &&
        start_socks_proxies &&
        { zeffram_wine_start "$ROOT/$dir/wineprefix" || { FAILURE="Wine did not start (see above)"; false; }; } &&
        run_wine_ctest "$dir" || result=FAIL
    ((WINE_DIED)) && DETAIL+="${DETAIL:+, }the Wine server died during the tests"
    # The shaker starts a Wine server of its own on the same prefix.
    zeffram_wine_stop
    if [[ $result == PASS ]]; then
        JOBS=$((JOBS < WINE_JOBS ? JOBS : WINE_JOBS)) run_shaker "$dir" "$SHAKE_SEEDS_WINE" --wine ||
            result=FAIL
    fi
    local detail=$DETAIL
    [[ $result == FAIL ]] && detail=$FAILURE
    record wine "$result" "$detail"
}

# script_suite SUITE LOG SHOW SUMMARY WHAT CMD...: a suite that is one of
# scripts/: runs CMD with its output in LOG, whose folder --clean empties,
# shows the lines of LOG that match the regex SHOW and records SUITE with
# what the sed expression SUMMARY prints of LOG (SHOW and SUMMARY may be '').
script_suite() {
    local suite=$1 log=$2 show=$3 summary=$4 what=$5
    shift 5
    banner "$suite"
    ((CLEAN)) && rm -rf "${log%/*}"
    mkdir -p "${log%/*}"
    step "$what"
    if run_logged "$log" "$@"; then
        [[ -n $show ]] && grep -E "$show" "$log"
        record "$suite" PASS "$([[ -n $summary ]] && sed -nE "$summary" "$log")"
    else
        record "$suite" FAIL "see $log"
    fi
}

# The layers, the generated files, the formatting and the scripts.
suite_layout() {
    script_suite layout build/layout/layout.log '^layout: ' '' \
        "checking layers, generated files, formatting and scripts (scripts/layout.sh)" \
        bash scripts/layout.sh
}

# The export tables and the binary interface against abi/.
suite_abi() {
    script_suite abi build/abi/check.log '^abi: ' '' \
        "checking the exports and the ABI against abi/ (scripts/abi.sh)" \
        bash scripts/abi.sh --jobs "$JOBS"
}
# libFuzzer targets, each run briefly from its seed corpus.
suite_fuzz() {
    script_suite fuzz build/fuzz/smoke.log ' executions ' \
        's/^fuzz smoke: ([0-9]+ executions).*/\1/p' \
        "building and running every fuzz target for 11 s (scripts/fuzz.sh smoke)" \
        bash scripts/fuzz.sh --jobs "$JOBS" smoke
}
# valgrind memcheck of the core suites.
suite_memcheck() {
    script_suite memcheck build/valgrind/memcheck.log ' tests, ' \
        's/^memcheck: ([0-9]+ suites).*/\1/p' \
        "running the core suites under valgrind memcheck (scripts/valgrind.sh)" \
        bash scripts/valgrind.sh --jobs "$JOBS"
}
# The command-line demo run against a loopback server.
suite_demo() {
    banner demo
    local cli=build/release/bin/zeffram-cli
    if [[ ! -x $cli ]]; then
        step "building build/release for the demo"
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release || {
            record demo FAIL "$FAILURE"
            return
        }
    fi
    step "running zeffram-cli demo"
    mkdir -p build/demo
    if run_logged build/demo/demo.log "$cli" demo; then
        record demo PASS
    else
        record demo FAIL "see build/demo/demo.log"
    fi
}
# The README's commands in a minimal Debian root (scripts/fresh.sh); it
# needs root.
suite_fresh() {
    banner fresh
    mkdir -p build/fresh
    step "the README's commands in a minimal Debian root (scripts/fresh.sh)"
    local log=build/fresh/fresh.log rc=0
    bash scripts/fresh.sh --jobs "$JOBS" >"$log" 2>&1 </dev/null || rc=$?
    grep -E '^\[ *[0-9]+ s\]' "$log"
    case $rc in
        0) record fresh PASS ;;
        77) record fresh SKIP "$(sed -n 's/^fresh suite: skipped: //p' "$log")" ;;
        *)
            echo "---- last lines of $log ----"
            tail -n 60 "$log"
            record fresh FAIL "see $log"
            ;;
    esac
}
# The Wireshark dissector on a capture of a real exchange
# (tests/wireshark/dissector_test.py); it needs root to capture.
suite_wireshark() {
    banner wireshark
    local dir=build/release
    if [[ ! -x $dir/bin/zeffram-cli || ! -x $dir/bin/zeffram-mock-server ]]; then
        step "building $dir for the dissector test"
        configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release || {
            record wireshark FAIL "$FAILURE"
            return
        }
    fi
    step "capturing an exchange and dissecting it with tshark"
    mkdir -p build/wireshark
    local log=build/wireshark/dissector.log rc=0
    /usr/bin/python3 tests/wireshark/dissector_test.py "$dir" >"$log" 2>&1 </dev/null || rc=$?
    case $rc in
        0) record wireshark PASS ;;
        77) record wireshark SKIP "$(sed -n 's/^wireshark suite: skipped: //p' "$log")" ;;
        *)
            echo "---- last lines of $log ----"
            tail -n 60 "$log"
            record wireshark FAIL "see $log"
            ;;
    esac
}
# Locust against the mock lobby server (tests/load/): zeffram.locust in one
# process, then the example locustfile headless in one process, as a master
# with two workers, and against a server that resets clients; every process
# on loopback, each run bounded, and each process stopped by its group.
suite_load() {
    banner load
    local dir=build/release
    if [[ ! -x $dir/bin/zeffram-mock-server || ! -e $dir/lib/libzeffram.so ]]; then
        step "building $dir for the load tests"
        configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release || {
            record load FAIL "$FAILURE"
            return
        }
    fi
    # The documented way: the wheel with its extra in a virtual environment
    # of Debian's interpreter (python3-locust, python3-gevent and
    # python3-pytest are installed for it), Locust run as `python -m locust`
    # from there, no variable naming the library.
    step "installing the Linux wheel into build/load/venv (scripts/wheel.sh --linux-only)"
    mkdir -p build/load
    if ! run_logged build/load/wheel.log bash scripts/wheel.sh --linux-only \
        --venv build/load/venv --jobs "$JOBS"; then
        record load FAIL "see build/load/wheel.log"
        return
    fi
    step "running tests/load from build/load/venv"
    if (
        unset ZEFFRAM_LIBRARY PYTHONPATH
        export ZEFFRAM_MOCK_SERVER=$ROOT/$dir/bin/zeffram-mock-server PYTHONDONTWRITEBYTECODE=1
        run_logged build/load/load.log build/load/venv/bin/python -m pytest -p no:cacheprovider -v -s \
            --basetemp "$ROOT/build/load/tmp" tests/load
    ); then
        grep -oE '(single process|master and [0-9]+ workers|resets): .*' build/load/load.log
        record load PASS "$(sed -nE 's/^=+ ([0-9]+ passed[^=]*) in .*/\1/p' build/load/load.log)"
    else
        record load FAIL "see build/load/load.log"
    fi
}
# The API reference and the examples: Doxygen warnings fail, and so does a
# code block of README.md or docs/ that is not a part of an example, or an
# example that does not do what it says against the mock server.
suite_docs() {
    banner docs
    if [[ ! -x build/release/bin/quick_start ]]; then
        step "building build/release for the examples"
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release || {
            record docs FAIL "$FAILURE"
            return
        }
    fi
    ((CLEAN)) && rm -rf build/docs
    mkdir -p build/docs
    step "generating the API reference (scripts/docs.sh)"
    if ! run_logged build/docs/docs.log bash scripts/docs.sh build/docs; then
        record docs FAIL "Doxygen warnings, see build/docs/warnings.log"
        return
    fi
    start_socks_proxies || { record docs FAIL "the SOCKS proxies did not start"; return; }
    step "checking the code blocks and running the examples (scripts/examples.sh)"
    if run_logged build/docs/examples.log bash scripts/examples.sh build/release; then
        record docs PASS "$(sed -n 's/^examples: \([0-9]*\) passed.*/\1 examples run/p' build/docs/examples.log)"
    else
        record docs FAIL "see build/docs/examples.log"
    fi
}
# A separate project built against the installed tree.
suite_consumer() {
    banner consumer
    local args=(--jobs "$JOBS")
    [[ -d build/release/bin ]] && args+=(--linux-build build/release)
    [[ -d build/win/bin ]] && args+=(--windows-build build/win)
    step "installing and building tests/consumer (scripts/consumer.sh)"
    mkdir -p build/consumer
    if WINEPREFIX="$ROOT/build/win/wineprefix" run_logged build/consumer/consumer.log \
        bash scripts/consumer.sh "${args[@]}"; then
        record consumer PASS
    else
        record consumer FAIL "see build/consumer/consumer.log"
    fi
}
# The Python package and its tests (scripts/python.sh), on the Release
# build when there is one, and again on the sanitizer build when there is one.
suite_python() {
    local args=()
    [[ -x build/release/bin/zeffram-mock-server ]] && args=(--build build/release)
    [[ -e build/asan/lib/libzeffram.so ]] && args+=(--asan-build build/asan)
    script_suite python build/python/python.log '^python suite: ' \
        's/^python suite: (.*)/\1/p' \
        "installing python/ into a virtual environment and running its tests (scripts/python.sh)" \
        bash scripts/python.sh "${args[@]}"
}
# The Python distributions, on the Wine build's DLL when it exists (the
# Linux wheel's library is a build of its own, with the C++ runtime linked
# in).
suite_wheels() {
    local args=(--jobs "$JOBS")
    [[ -e build/win/bin/zeffram.dll ]] && args+=(--windows-build build/win)
    script_suite wheels build/wheel/wheels.log '^wheel: ' '' \
        "building and checking the wheels and the source distribution (scripts/wheel.sh)" \
        bash scripts/wheel.sh "${args[@]}"
}
# The Debian packages, installed and used in a throw-away root.
suite_packages() {
    script_suite packages build/deb/package.log '^package: |^[EW]: ' '' \
        "making the Debian packages and using them in a throw-away root (scripts/package.sh)" \
        bash scripts/package.sh --jobs "$JOBS"
}
# A language binding's suite (scripts/NAME.sh) against build/release when it
# is there: binding_suite NAME WHAT SHOW SUMMARY (as script_suite's).
binding_suite() {
    local name=$1 what=$2 show=$3 summary=$4 args=()
    [[ -x build/release/bin/zeffram-mock-server ]] && args=(--build build/release)
    script_suite "$name" "build/$name/$name.log" "$show" "$summary" "$what" \
        bash "scripts/$name.sh" "${args[@]}"
}
suite_csharp() {
    binding_suite csharp "compiling csharp/ with mcs and running its tests under Mono (scripts/csharp.sh)" \
        '^[0-9]+ passed, [0-9]+ failed$' 's/^([0-9]+ passed), 0 failed$/\1/p'
}
suite_node() {
    binding_suite node "npm ci in node/ and its tests with node --test (scripts/node.sh)" \
        '^# (pass|fail) ' 's/^# pass ([0-9]+)$/\1 passed/p'
}
# One short run of each benchmark (no timing asserted).
suite_bench() {
    script_suite bench build/bench/smoke.log '' '' \
        "building and running every benchmark once (scripts/bench.sh smoke)" \
        bash scripts/bench.sh smoke
}

# ---- main ---------------------------------------------------------------------

if ((INSTALL)); then
    banner packages
    if ! install_packages; then
        record setup FAIL "package installation failed"
        print_summary
        exit 1
    fi
fi

for suite in "${SELECTED[@]}"; do
    SUITE_START=$SECONDS
    "suite_${suite//-/_}"
done

echo
echo "total time: $((SECONDS - START)) s"
print_summary
((FAILED == 0))
