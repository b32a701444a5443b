#!/usr/bin/env bash
# The concurrency tests under the interleaving shaker (platform/shake.h)
# across many seeds: each seed runs the selected tests in one process per
# test binary with ZEFFRAM_SHAKE_SEED set, seeds in parallel. Odd seeds run
# under the throughput pacing, even ones under the default pacing (or, with
# --pacings, seed S under the (S mod count)th pacing of the list). Under the
# shaker every test also checks that descriptors, threads and mappings come
# back to where they were (tests/support/shake_report.h). A seed fails when
# a test fails or its process does not end within the time-out (a hang).
# The script ends with the failing seeds, a command to replay each, and a
# line 'shake: N seeds, N passed, N failed'; its exit status is 0 only when
# every seed passed.
#
#     bash scripts/shake.sh --build build/release --seeds 1000 --jobs 8
#     bash scripts/shake.sh --build build/tsan --seeds 100     # a TSan build
#     bash scripts/shake.sh --build build/win --wine --seeds 100
#
# The build must have been configured with -DZEFFRAM_SHAKER=ON (the test
# builds of scripts/test.sh are). Run a sanitizer build under the same
# TSAN_OPTIONS / ASAN_OPTIONS (and setarch -R) as scripts/test.sh does.

set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export LC_ALL=C.UTF-8

# BINARY:GTEST_FILTER of every test run for a seed: Connect/Disconnect from
# many threads (with a stuck daemon, a late refusal, direct socket calls
# against a close), the churn tests, a Connect during a delivering close,
# and the connection suite's delivering close and heartbeat (started and
# ended from several threads among them).
DEFAULT_TESTS=(
    "zeffram_test_stress:*ConnectThreads*:StuckDaemon.*:ConnectCount.*:DirectCalls.*:Churn.*:ConcurrentCalls.*"
    "zeffram_test_connection:DeliveringClose.*:HeartBeat.*"
)

usage() {
    cat <<'EOF'
Usage: bash scripts/shake.sh [OPTIONS]

  --build DIR     the build folder (default build/release)
  --seeds N       how many seeds (default 20)
  --first S       the first seed (default 1): seeds S .. S+N-1
  --jobs N        seeds run at once (default: nproc)
  --wine          run the Windows executables of DIR under Wine (a server
                  of its own on DIR/wineprefix); a seed whose Wine server
                  died meanwhile runs once more on a new server, a seed
                  whose test failed never does
  --timeout S     seconds one test process may take (default 300)
  --tests B:F     run binary B with gtest filter F instead of the default
                  selection (repeatable)
  --leave-out P   leave the tests matching the gtest pattern P out of
                  every binary's selection (repeatable)
  --pacings LIST  the pacings (ZEFFRAM_TEST_PACING) that the seeds take in
                  turn, comma-separated (default default,throughput; also
                  group, group-throughput: every connection in a group)
  --out DIR       where the logs go (default DIR/shake)
  -h, --help      this text
EOF
}

BUILD=build/release SEEDS=20 FIRST=1 JOBS=$(nproc) WINE=0 TIMEOUT=300 OUT="" TESTS=() LEAVE_OUT=""
PACINGS=(default throughput)
while (($#)); do
    case $1 in
        -h | --help) usage; exit 0 ;;
        --build) BUILD=$2; shift ;;
        --seeds) SEEDS=$2; shift ;;
        --first) FIRST=$2; shift ;;
        --jobs) JOBS=$2; shift ;;
        --wine) WINE=1 ;;
        --timeout) TIMEOUT=$2; shift ;;
        --tests) TESTS+=("$2"); shift ;;
        --leave-out) LEAVE_OUT+=${LEAVE_OUT:+:}$2; shift ;;
        --pacings) IFS=, read -r -a PACINGS <<<"$2"; shift ;;
        --out) OUT=$2; shift ;;
        *) echo "shake.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
for n in "$SEEDS" "$FIRST" "$JOBS" "$TIMEOUT"; do
    [[ $n =~ ^[0-9]+$ ]] || { echo "shake.sh: '$n' is not a number" >&2; exit 2; }
done
((${#PACINGS[@]})) || { echo "shake.sh: --pacings names no pacing" >&2; exit 2; }
for p in "${PACINGS[@]}"; do
    [[ $p =~ ^(default|throughput|group|group-throughput)$ ]] ||
        { echo "shake.sh: unknown pacing '$p'" >&2; exit 2; }
done
((${#TESTS[@]})) || TESTS=("${DEFAULT_TESTS[@]}")
if [[ -n $LEAVE_OUT ]]; then
    # A gtest filter has one negative part, after the first '-'.
    for i in "${!TESTS[@]}"; do
        [[ ${TESTS[i]} == *-* ]] && TESTS[i]+=:$LEAVE_OUT || TESTS[i]+=-$LEAVE_OUT
    done
fi
[[ $BUILD == /* ]] || BUILD=$PWD/$BUILD
OUT=${OUT:-$BUILD/shake}
[[ $OUT == /* ]] || OUT=$PWD/$OUT
rm -rf "$OUT"
mkdir -p "$OUT" || exit 2

EXE="" EMULATOR=()
if ((WINE)); then
    EXE=.exe
    EMULATOR=(/usr/lib/wine/wine64)
    # shellcheck source=scripts/wine.sh
    . "$ROOT/scripts/wine.sh"
    trap zeffram_wine_stop EXIT
    zeffram_wine_start "$BUILD/wineprefix" || { echo "shake.sh: Wine did not start" >&2; exit 2; }
fi
for t in "${TESTS[@]}"; do
    [[ -x $BUILD/bin/${t%%:*}$EXE ]] || { echo "shake.sh: no $BUILD/bin/${t%%:*}$EXE" >&2; exit 2; }
done

pacing_of() { echo "${PACINGS[$1 % ${#PACINGS[@]}]}"; }

# run_seed SEED: every selected test with the seed; writes OUT/SEED.log and
# OUT/SEED.result ("pass", or the tests that failed or hung).
run_seed() {
    local seed=$1 log=$OUT/$1.log result="" t bin filter rc pacing
    pacing=$(pacing_of "$seed")
    : >"$log"
    for t in "${TESTS[@]}"; do
        bin=${t%%:*} filter=${t#*:}
        ZEFFRAM_SHAKE_SEED=$seed ZEFFRAM_TEST_PACING=$pacing \
            timeout -k 10 "$TIMEOUT" "${EMULATOR[@]}" "$BUILD/bin/$bin$EXE" --gtest_filter="$filter" \
            </dev/null >"$log.part" 2>&1
        rc=$?
        if ((rc == 124 || rc == 137)); then
            result+="$bin hung (no end within $TIMEOUT s); "
        elif ((rc != 0)); then
            result+="$bin: $(sed -n 's/^\[  FAILED  \] \([A-Za-z][^ ,]*\).*/\1/p' "$log.part" | sort -u | paste -sd ' ') (exit $rc); "
        fi
        cat "$log.part" >>"$log"
    done
    rm -f "$log.part"
    echo "${result:-pass}" >"$OUT/$seed.result"
}

replay_line() {
    local seed=$1 t
    for t in "${TESTS[@]}"; do
        printf '    ZEFFRAM_SHAKE_SEED=%s ZEFFRAM_TEST_PACING=%s %s%s --gtest_filter=%q\n' \
            "$seed" "$(pacing_of "$seed")" "${EMULATOR[*]:+${EMULATOR[*]} }" \
            "$BUILD/bin/${t%%:*}$EXE" "${t#*:}"
    done
}

echo "shake: seeds $FIRST..$((FIRST + SEEDS - 1)) of ${TESTS[*]} in $BUILD, $JOBS at a time"
start=$SECONDS
last=$((FIRST + SEEDS - 1))

# Under Wine, the seeds that failed while Wine's own server died run once
# more on a new server: their failure tells nothing about the library. The
# server is looked at before each seed starts; a seed failed "meanwhile" when
# its result came after the last look that found the server alive.
RERUN=()
wine_server_check() {
    ((WINE)) || return 0
    if ! zeffram_wine_server_died; then
        touch "$OUT/.alive"
        return 0
    fi
    wait_seeds
    local s
    for s in "$OUT"/*.result; do
        [[ $s -nt $OUT/.alive && $(cat "$s") != pass ]] && RERUN+=("$(basename "$s" .result)")
    done
    echo "shake: the Wine server died; seeds to run again: ${RERUN[*]:-none}"
    zeffram_wine_restart || { echo "shake: the Wine server could not be restarted" >&2; exit 1; }
    touch "$OUT/.alive"
}

# The seeds running in the background. Waits name them: under Wine the
# shell's own Wine server is a background job too, which never ends.
PIDS=()
wait_seeds() {
    ((${#PIDS[@]})) && wait "${PIDS[@]}"
    PIDS=()
}
wait_one_seed() {
    local finished="" p left=()
    wait -n -p finished "${PIDS[@]}"
    for p in "${PIDS[@]}"; do [[ $p == "$finished" ]] || left+=("$p"); done
    PIDS=("${left[@]}")
}

wine_server_check
for ((seed = FIRST; seed <= last; seed++)); do
    while ((${#PIDS[@]} >= JOBS)); do wait_one_seed; done
    wine_server_check
    run_seed "$seed" &
    PIDS+=($!)
    if (((seed - FIRST + 1) % 50 == 0)); then
        echo "shake: $((seed - FIRST + 1)) seeds started, $((SECONDS - start)) s"
    fi
done
wait_seeds
wine_server_check
reruns=0
while ((${#RERUN[@]})); do
    seed=${RERUN[0]}
    RERUN=("${RERUN[@]:1}")
    mv "$OUT/$seed.log" "$OUT/$seed.first.log"
    run_seed "$seed"
    reruns=$((reruns + 1))
    wine_server_check
done

passed=0 failed=0
for ((seed = FIRST; seed <= last; seed++)); do
    result=$(cat "$OUT/$seed.result")
    if [[ $result == pass ]]; then
        passed=$((passed + 1))
        continue
    fi
    failed=$((failed + 1))
    echo "seed $seed: ${result%; } (log: $OUT/$seed.log); replay:"
    replay_line "$seed"
done
extra=""
((reruns)) && extra=", $reruns run again after Wine's server died"
echo "shake: $SEEDS seeds, $passed passed, $failed failed, $((SECONDS - start)) s$extra"
((failed == 0))
