"""A load run of many concurrent bots on one machine, on loopback only: the
mock server as several processes (two per address, sharing the port), a
Locust master and workers, each process under its descriptor limit; at the
end every count of Locust beside the servers' own. A manual run for
docs/load-testing.md, not a test of the suite.

    ZEFFRAM_MOCK_SERVER=build/release/bin/zeffram-mock-server \\
    ZEFFRAM_LIBRARY=build/release/lib/libzeffram.so PYTHONPATH=python \\
    /usr/bin/python3 tests/load/many_bots.py --bots 100000 --workers 12 --addresses 4

Each bot (tests/load/steady_bots.py) connects once and then sends one
request every 2 s and waits for its reply. Besides the whole run's figures
it prints the steady state's: Locust's percentiles of the last 10 s, taken
each second while every bot is running (the start and its connects over). A
Locust worker holds one descriptor per bot (its socket: the users wait on
the worker group's one wait handle), a server process one per client:
--workers and --addresses are chosen so that each
stays under the per-process limit, and each loopback address 127.0.0.N
takes at most what the ephemeral port range gives one destination.
"""

from __future__ import annotations

import argparse
import csv
import pathlib
import statistics
import resource
import signal
import sys
import tempfile
import time

from lobby_load import DRAIN_SHAPE, ROOT, MockServer, Process, free_port, locust_env, read_locust_csv

LOCUSTFILE = ROOT / "tests" / "load" / "steady_bots.py"


def descriptor_limit() -> int:
    return resource.getrlimit(resource.RLIMIT_NOFILE)[1]


def port_range() -> int:
    try:
        low, high = (int(x) for x in pathlib.Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split())
        return high - low + 1
    except OSError:
        return 28232


def steady_state(prefix: pathlib.Path, name: str, bots: int) -> tuple[int, float, float, float]:
    """From Locust's full history (a row a second, each with the percentiles
    of the last 10 s): the rows while every bot runs, and their median of
    the median, and their median and largest 95th percentile, in ms."""
    medians, p95s = [], []
    with open(f"{prefix}_stats_history.csv", newline="") as file:
        for row in csv.DictReader(file):
            if row["Name"] != name or int(row["User Count"]) != bots or row["95%"] == "N/A":
                continue
            medians.append(float(row["50%"]))
            p95s.append(float(row["95%"]))
    if not p95s:
        return 0, 0.0, 0.0, 0.0
    return len(p95s), statistics.median(medians), statistics.median(p95s), max(p95s)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bots", type=int, default=100000)
    parser.add_argument("--workers", type=int, default=12)
    parser.add_argument("--addresses", type=int, default=4, help="loopback addresses 127.0.0.1 .. 127.0.0.N")
    parser.add_argument("--servers-per-address", type=int, default=2)
    parser.add_argument("--spawn-rate", type=int, default=1000, help="bots started per second, all workers")
    parser.add_argument("--seconds", type=int, default=120, help="run time, the start included")
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    limit = descriptor_limit()
    per_worker = -(-options.bots // options.workers)
    per_server = -(-options.bots // (options.addresses * options.servers_per_address))
    per_address = -(-options.bots // options.addresses)
    problems = []
    if per_worker + 200 > limit:
        problems.append(f"{per_worker} bots per worker need {per_worker + 200} descriptors (limit {limit})")
    if per_server + 100 > limit:
        problems.append(f"{per_server} clients per server need {per_server + 100} descriptors (limit {limit})")
    if per_address > port_range():
        problems.append(f"{per_address} connections per address exceed the {port_range()} ephemeral ports")
    if not 1 <= options.addresses <= 250:
        problems.append("--addresses is 1 .. 250 (127.0.0.1 .. 127.0.0.250)")
    if problems:
        print("cannot run:", "; ".join(problems), file=sys.stderr)
        return 2

    with tempfile.TemporaryDirectory() as tmp:
        workdir = pathlib.Path(tmp)
        servers: list[MockServer] = []
        hosts = []
        try:
            for a in range(options.addresses):
                bind = f"127.0.0.{a + 1}"
                port = 0
                for _ in range(options.servers_per_address):
                    # The system spreads a shared port's clients by a hash, not
                    # evenly: each server takes as many as its limit allows, so
                    # that none waits unaccepted behind a full one.
                    extra = ["--share-port", "--max-clients", str(limit - 100)]
                    server = MockServer(workdir, bind=bind, extra=extra, port=port)
                    port = server.port
                    servers.append(server)
                hosts.append(f"lobby://{bind}:{port}")
            env = locust_env({"MANY_BOTS_HOSTS": ",".join(hosts), "LOAD_USERS": str(options.bots),
                              "LOAD_SPAWN_RATE": str(options.spawn_rate), "LOAD_SECONDS": str(options.seconds)})
            files = f"{LOCUSTFILE},{DRAIN_SHAPE}"
            base = [sys.executable, "-m", "locust", "-f", files, "--loglevel", "WARNING"]
            master_port = free_port()
            processes = [Process(base + ["--headless", "--only-summary", "--host", hosts[0], "--stop-timeout",
                                         "40", "--csv", str(workdir / "locust"), "--csv-full-history", "--master",
                                         "--expect-workers", str(options.workers), "--expect-workers-max-wait",
                                         "120", "--master-bind-host", "127.0.0.1", "--master-bind-port",
                                         str(master_port)], env=env, cwd=workdir)]
            for _ in range(options.workers):
                processes.append(Process(base + ["--worker", "--master-host", "127.0.0.1", "--master-port",
                                                 str(master_port)], env=env, cwd=workdir))
            started = time.monotonic()
            peak_clients = 0
            for p in processes:
                rc = p.wait(max(1.0, started + options.seconds + 400 - time.monotonic()))
                if rc not in (0, 1):
                    print(f"{' '.join(p.args)} exited with {rc}:\n{p.output()}", file=sys.stderr)
            result = read_locust_csv(workdir / "locust", time.monotonic() - started,
                                     [p.cpu_seconds for p in processes])
            steady = steady_state(workdir / "locust", "leav_seat", options.bots)
        finally:
            counts = [s.stop() for s in servers]
        clients = sum(c.clients_total for c in counts)
        served = sum(c.requests.get("leavseat", 0) for c in counts)
        connects = result.stats.get("connect")
        leave = result.stats.get("leav_seat")
        print(f"bots {options.bots}, workers {options.workers}, servers {len(servers)} on {options.addresses} "
              f"addresses, {result.seconds:.0f} s")
        print(f"connects: Locust {connects.requests if connects else 0} "
              f"({connects.failures if connects else 0} failed), servers' clients {clients}")
        if leave:
            print(f"requests: Locust {leave.requests} ({leave.failures} failed), servers {served}; "
                  f"{leave.rps:.0f}/s, median {leave.median_ms:.0f} ms, p95 {leave.p95_ms:.0f} ms")
        rows, median, p95, worst = steady
        print(f"steady state ({rows} s with every bot running; each second's last 10 s): median {median:.0f} ms, "
              f"p95 {p95:.0f} ms (largest {worst:.0f} ms)")
        print(f"Locust CPU s per process: {', '.join(f'{c:.0f}' for c in result.process_cpu_seconds)}; "
              f"servers' CPU s: {', '.join(f'{c.cpu_seconds:.0f}' for c in counts)}")
        for row in result.failures[:5]:
            print("failure:", row)
        # A request whose reply came late (a failure to Locust) still reached
        # the server: Locust's count of requests is the servers' count.
        equal = connects is not None and leave is not None and connects.requests - connects.failures == clients \
            and leave.requests == served
        print("every count equal to the servers':", "yes" if equal else "NO")
        failed = (connects.failures if connects else 0) + (leave.failures if leave else 0)
        return 0 if equal and failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
