#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang-14 with AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz) and runs them.
#
#   bash scripts/fuzz.sh smoke [SECONDS]   each target in turn for SECONDS
#                                          (default 11), from its seed corpus
#   bash scripts/fuzz.sh long HOURS        every target at once for HOURS,
#                                          growing build/fuzz/corpus/<target>
#   bash scripts/fuzz.sh build             configure and build only
#
# Options before the mode: --jobs N (build jobs, default nproc).
#
# Seeds are read from fuzz/corpus/<target>/ and never written: new inputs go to
# build/fuzz/corpus/<target>/ (emptied at the start of a smoke run, kept by a
# long run), crashes to build/fuzz/artifacts/<target>/. A smoke run ends with
# one line per target and "fuzz smoke: N executions, M targets, K failed";
# the exit status is 0 only when no target failed. Reproduce a crash with
# build/fuzz/bin/zeffram_fuzz_<target> build/fuzz/artifacts/<target>/crash-...

set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 2
BUILD=build/fuzz
TARGETS=(receive package socks_reply text log_redaction)
JOBS=$(nproc)

usage() { sed -n '2,19p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while (($#)); do
    case $1 in
        --jobs)
            [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: --jobs needs a number" >&2; exit 2; }
            JOBS=$2
            shift 2
            ;;
        -h | --help) usage; exit 0 ;;
        *) break ;;
    esac
done
MODE=${1:-}
shift || true

# Clang 14's sanitizer runtimes cannot map their shadow memory when the kernel
# randomises mmap with more than 28 bits; run without randomisation then.
RUNNER=()
if (($(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0) > 28)); then
    RUNNER=(setarch "$(uname -m)" -R)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

build() {
    mkdir -p "$BUILD"
    echo "configuring and building $BUILD"
    if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DZEFFRAM_SANITIZE=address,undefined -DZEFFRAM_BUILD_FUZZ=ON \
        -DZEFFRAM_BUILD_TESTS=OFF -DZEFFRAM_BUILD_TOOLS=OFF >"$BUILD/configure.log" 2>&1; then
        tail -n 40 "$BUILD/configure.log"
        return 1
    fi
    if ! "${RUNNER[@]}" cmake --build "$BUILD" --parallel "$JOBS" >"$BUILD/build.log" 2>&1; then
        tail -n 40 "$BUILD/build.log"
        return 1
    fi
}

# run_target TARGET SECONDS LOG [LIBFUZZER-ARGS...]: one fuzzing session.
run_target() {
    local target=$1 seconds=$2 log=$3
    shift 3
    mkdir -p "$BUILD/corpus/$target" "$BUILD/artifacts/$target"
    # -timeout: an input that stalls a run for 15 s is reported as a hang.
    "${RUNNER[@]}" "$BUILD/bin/zeffram_fuzz_$target" -max_total_time="$seconds" -timeout=15 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target/" \
        "$@" "$BUILD/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1 </dev/null
}

# The number after "stat::NAME:" in a libFuzzer log.
final_stat() { sed -nE "s/^stat::$2: *([0-9]+).*/\1/p" "$1" | tail -n 1; }

smoke() {
    local seconds=${1:-11}
    [[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: smoke takes whole seconds" >&2; return 2; }
    build || return 1
    local total=0 failed=0 target log runs rate cov lines=()
    for target in "${TARGETS[@]}"; do
        rm -rf "$BUILD/corpus/$target"
        log=$BUILD/smoke-$target.log
        printf 'fuzzing %-14s %s s ... ' "$target" "$seconds"
        if run_target "$target" "$seconds" "$log"; then
            runs=$(final_stat "$log" number_of_executed_units)
            rate=$(final_stat "$log" average_exec_per_sec)
            cov=$(sed -nE 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+cov: ([0-9]+).*/\1/p' "$log" | tail -n 1)
            total=$((total + ${runs:-0}))
            lines+=("$(printf '%-14s %10s executions %7s/s  cov %s  ok' "$target" "${runs:-?}" "${rate:-?}" "${cov:-?}")")
            echo ok
        else
            failed=$((failed + 1))
            lines+=("$(printf '%-14s FAILED, see %s' "$target" "$log")")
            echo FAILED
            grep -E 'ERROR|invariant failed|runtime error|Test unit written' "$log" | head -n 8
        fi
    done
    printf '%s\n' "${lines[@]}"
    echo "fuzz smoke: $total executions, ${#TARGETS[@]} targets, $failed failed"
    ((failed == 0))
}

long() {
    local hours=${1:-}
    [[ $hours =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "fuzz.sh: long needs HOURS" >&2; return 2; }
    local seconds
    seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
    ((seconds > 0)) || { echo "fuzz.sh: long needs a positive time" >&2; return 2; }
    build || return 1
    local pids=() target rc=0 pid
    for target in "${TARGETS[@]}"; do
        echo "fuzzing $target for $seconds s, log $BUILD/long-$target.log"
        run_target "$target" "$seconds" "$BUILD/long-$target.log" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
    for target in "${TARGETS[@]}"; do
        echo "$target: $(final_stat "$BUILD/long-$target.log" number_of_executed_units) executions"
    done
    return $rc
}

case $MODE in
    smoke) smoke "$@" ;;
    long) long "$@" ;;
    build) build ;;
    *) usage; exit 2 ;;
esac
