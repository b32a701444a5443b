#!/usr/bin/env bash
# Builds the benchmarks (g++ Release, build/bench) and runs them.
#
#   bash scripts/bench.sh         every case, repeated, then the results table
#                                 of docs/performance.md is rewritten from the
#                                 JSON output (bench/report.py)
#   bash scripts/bench.sh smoke   every case once, briefly: checks that each one
#                                 builds and runs; no figure is kept
#
# The Python package's benchmark (python/bench/bench.py) runs last, against
# the library and the mock lobby server of the same build. The mock server's
# load benchmark (bench/lobby_load_bench.cpp) pins its three processes to the
# cores in BENCH_CORES (mock server, reference, load; default: the last three).
#
# Linux only. Needs libbenchmark-dev, libssl-dev, libicu-dev, libzmq3-dev and libcli11-dev
# (see scripts/packages.txt) and python3.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

MODE=${1:-full}
case $MODE in
    full | smoke) ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "usage: bash scripts/bench.sh [smoke]" >&2; exit 2 ;;
esac

BUILD=build/bench
OUT=$BUILD/results
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_CXX_COMPILER=g++ -DZEFFRAM_BUILD_BENCH=ON -DZEFFRAM_BUILD_TESTS=OFF \
    -DZEFFRAM_BUILD_TOOLS=ON >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target zeffram-bench zeffram-bench-e2e zeffram-bench-pacing \
    zeffram zeffram-mock-server zeffram-bench-reference-server zeffram-bench-lobby-load
mkdir -p "$OUT"
# The Python package's benchmark (python/bench/bench.py), on Debian's interpreter.
PYTHON_BENCH=(/usr/bin/python3 python/bench/bench.py --library "$BUILD/lib/libzeffram.so"
              --mock-server "$BUILD/bin/zeffram-mock-server")
# The Locust user beside a hand-written gevent user (python/bench/locust_bench.py).
LOCUST_BENCH=(/usr/bin/python3 python/bench/locust_bench.py --library "$BUILD/lib/libzeffram.so"
              --mock-server "$BUILD/bin/zeffram-mock-server")
LOBBY_LOAD=("$BUILD/bin/zeffram-bench-lobby-load" --mock-server "$BUILD/bin/zeffram-mock-server"
            --reference-server "$BUILD/bin/zeffram-bench-reference-server"
            ${BENCH_CORES:+--cores "$BENCH_CORES"})

if [[ $MODE == smoke ]]; then
    "$BUILD/bin/zeffram-bench" --benchmark_min_time=0.001 --benchmark_out_format=json \
        --benchmark_out="$OUT/smoke.json" >/dev/null
    "$BUILD/bin/zeffram-bench-e2e" --smoke --json "$OUT/smoke-e2e.json"
    "$BUILD/bin/zeffram-bench-pacing" --smoke --json "$OUT/smoke-pacing.json" >/dev/null
    # The report script must read what the programs write.
    cp docs/performance.md "$OUT/smoke-performance.md"
    python3 bench/report.py "$OUT/smoke.json" "$OUT/smoke-e2e.json" "$OUT/smoke-performance.md"
    "${PYTHON_BENCH[@]}" --smoke --json "$OUT/smoke-python.json" --doc "$OUT/smoke-performance.md"
    "${LOBBY_LOAD[@]}" --smoke
    "${LOCUST_BENCH[@]}" --smoke
    echo "bench smoke: every case ran"
    exit 0
fi

"$BUILD/bin/zeffram-bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$OUT/micro.json"
"$BUILD/bin/zeffram-bench-e2e" --json "$OUT/e2e.json"
# The pacings side by side; its table goes into docs/performance.md by hand.
"$BUILD/bin/zeffram-bench-pacing" --json "$OUT/pacing.json"
python3 bench/report.py "$OUT/micro.json" "$OUT/e2e.json" docs/performance.md
"${PYTHON_BENCH[@]}" --json "$OUT/python.json" --doc docs/performance.md
"${LOBBY_LOAD[@]}" | tee "$OUT/lobby-load.md"
"${LOCUST_BENCH[@]}" | tee "$OUT/locust-user.md"
echo "results written to docs/performance.md"
