"""Measures load runs of the example bot against the mock lobby server, for
docs/load-testing.md: every run given on the command line, one after the
other in this one invocation, each printed as a table row.

    ZEFFRAM_LIBRARY=build/release/lib/libzeffram.so \\
    ZEFFRAM_MOCK_SERVER=build/release/bin/zeffram-mock-server PYTHONPATH=python \\
    /usr/bin/python3 tests/load/measure.py --seconds 60 1000:0 1000:1 2000:2 5000:5

A run is USERS:WORKERS (0 workers: one process without a master).
"""

from __future__ import annotations

import argparse
import pathlib
import signal
import sys
import tempfile

from lobby_load import MockServer, run_locust


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("runs", nargs="+", metavar="USERS:WORKERS")
    parser.add_argument("--seconds", type=int, default=60, help="run time of each run (default 60)")
    parser.add_argument("--ramp", type=int, default=10, help="seconds over which the users start (default 10)")
    options = parser.parse_args()
    # A SIGTERM ends the runs like Ctrl+C: every process started is stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    print("| users | workers | requests/s | failures | median / p95 ms (login, send_chat_msg, connect) "
          "| Locust CPU, % of a core per 100 users | busiest Locust process, % of a core "
          "| server CPU, % of a core | server peak RSS, MiB |")
    print("|---|---|---|---|---|---|---|---|---|")
    for run in options.runs:
        users, workers = (int(x) for x in run.split(":"))
        with tempfile.TemporaryDirectory() as tmp, MockServer(pathlib.Path(tmp)) as server:
            spawn_rate = max(1, users // options.ramp)
            result = run_locust(pathlib.Path(tmp), server.url, users, spawn_rate, options.seconds, workers=workers)
            counts = server.stop()
        locust_requests = result.stats["Aggregated"].requests - result.stats["connect"].requests
        agree = "" if (locust_requests, result.stats["connect"].requests) == (counts.requests_total, counts.clients_total) else " (Locust and the server disagree)"
        total = result.stats["Aggregated"]
        times = ", ".join(
            f"{result.stats[n].median_ms:.0f} / {result.stats[n].p95_ms:.0f}" for n in ("login", "send_chat_msg", "connect")
        )
        busiest = max(result.process_cpu_seconds) / result.seconds * 100
        print(
            f"| {users} | {workers} | {total.rps:.1f} | {result.failure_count()} | {times} "
            f"| {result.cpu_seconds / result.seconds / users * 1e4:.1f} | {busiest:.0f} "
            f"| {counts.cpu_seconds / result.seconds * 100:.1f} | {counts.peak_rss_kib / 1024:.1f} |{agree}",
            flush=True,
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
