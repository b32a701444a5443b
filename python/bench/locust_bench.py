"""The Locust user's own cost, beside a hand-written gevent user, in one run.

Both are Locust users in a Locust process of their own, pinned to one core,
against the mock lobby server (pinned to another), with the same pace: each
user connects once and then sends LeavSeat every PERIOD seconds and waits for
its reply. The hand-written user (``HandWrittenUser`` below) does that over a
plain gevent socket with the very bytes the library sends (taken from the
library once, at start); ``zeffram.locust.LobbyUser`` does it through the
package and the library. Both report every request to Locust the same way.

For each user count it prints both users' CPU per 100 users (user plus
system time over the measured window: of the whole process, the library's
threads included, and of the event loop's thread alone, which runs every
greenlet and so all of the package's Python), their reply times (median and
95th percentile, from Locust's request events), the time the package and
library add per request (the difference of the medians), and the process's
memory and threads at the end of the window.

    /usr/bin/python3 locust_bench.py --library LIB --mock-server EXE
        [--users 500,1000] [--seconds 20] [--cores A,B] [--smoke] [--profile OUT]
        [--pacing default|throughput]

--profile OUT writes a cProfile of the LobbyUser run of the last count;
--pacing sets LobbyUser.pacing ("default": the library's default pacing;
without it, LobbyUser's own, "throughput").
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import resource
import socket
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
PERIOD = 2.0  # seconds between a user's requests: 0.5 requests/s
ARGS = (258, 5, 6)  # LeavSeat's table, second and third

GOAL_CPU_RATIO = 1.2
GOAL_ADDED_MS = 0.3


def library_request_bytes() -> bytes:
    """The bytes of one LeavSeat as the library sends them."""
    import zeffram

    listener = socket.create_server(("127.0.0.1", 0))
    connection = zeffram.Connection("127.0.0.1", listener.getsockname()[1])
    connection.connect()
    connection.leav_seat(*ARGS)
    peer, _ = listener.accept()
    peer.settimeout(10)
    data = b""
    while len(data) < 14:  # an 8-byte V100 header and a 6-byte payload
        data += peer.recv(14 - len(data))
    connection.close()
    peer.close()
    listener.close()
    return data


def cpu_seconds() -> float:
    """User plus system time of this process, every thread, in microseconds' steps."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def status(field: str) -> int:
    with open("/proc/self/status") as file:
        for line in file:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def child(mode: str, users: int, seconds: float, port: int, request: bytes, profile: str | None,
          pacing: str | None) -> dict:
    """One Locust process's run; returns its figures."""
    import gevent
    import gevent.socket
    from locust import User, constant_pacing, events, task
    from locust.env import Environment

    started = []

    class HandWrittenUser(User):
        """The floor: a plain gevent socket, the same bytes, the same report."""

        wait_time = constant_pacing(PERIOD)

        def on_start(self) -> None:
            self.sock = gevent.socket.create_connection(("127.0.0.1", port))
            started.append(1)

        def read(self, n: int) -> bytes:
            data = b""
            while len(data) < n:
                chunk = self.sock.recv(n - len(data))
                if not chunk:
                    raise ConnectionError("closed")
                data += chunk
            return data

        @task
        def leav_seat(self) -> None:
            start = time.perf_counter()
            self.sock.sendall(request)
            header = self.read(8)  # V100: marker, command, u32 payload length
            payload = self.read(int.from_bytes(header[4:8], "little"))
            events.request.fire(
                request_type="lobby",
                name="leav_seat",
                response_time=(time.perf_counter() - start) * 1000.0,
                response_length=len(payload),
                exception=None,
                context={},
            )

        def on_stop(self) -> None:
            self.sock.close()

    if mode == "lobby":
        from zeffram.locust import LobbyUser

        class PackageUser(LobbyUser):
            wait_time = constant_pacing(PERIOD)

            def on_start(self) -> None:
                self.client.connect()
                started.append(1)

            @task
            def leav_seat(self) -> None:
                self.client.leav_seat(*ARGS)

        if pacing is not None:
            PackageUser.pacing = pacing  # a class body cannot read the argument of the same name
        user_class = PackageUser
    else:
        user_class = HandWrittenUser

    times: list[float] = []
    failures = [0]
    window = [float("inf"), float("inf")]

    def on_request(response_time: float, exception: Exception | None, **_kwargs) -> None:
        if exception is not None:
            failures[0] += 1
        elif window[0] <= time.perf_counter() <= window[1]:
            times.append(response_time)

    events.request.add_listener(on_request)
    environment = Environment(user_classes=[user_class], host=f"lobby://127.0.0.1:{port}", events=events)
    runner = environment.create_local_runner()
    runner.start(users, spawn_rate=min(users, 250))
    deadline = time.perf_counter() + 60 + users / 100  # a start rate of 250 a second, slowed on a busy core
    while len(started) < users and time.perf_counter() < deadline:
        gevent.sleep(0.1)
    gevent.sleep(PERIOD)  # every user in its pace
    profiler = None
    if profile:
        import cProfile

        profiler = cProfile.Profile()
        profiler.enable()
    cpu0, wall0, main0 = cpu_seconds(), time.perf_counter(), time.thread_time()
    window[:] = [wall0, wall0 + seconds]
    gevent.sleep(seconds)
    cpu1, wall1, main1 = cpu_seconds(), time.perf_counter(), time.thread_time()
    if profiler is not None:
        profiler.disable()
        profiler.dump_stats(profile)
    rss, threads = status("VmRSS") / 1024, status("Threads")
    runner.quit()
    times.sort()

    def at(q: float) -> float:
        return times[min(len(times) - 1, int(q * len(times)))] if times else 0.0

    return {
        "mode": mode,
        "users": users,
        "started": len(started),
        "requests": len(times),
        "failures": failures[0],
        "cpu_share": (cpu1 - cpu0) / (wall1 - wall0),
        "main_share": (main1 - main0) / (wall1 - wall0),  # the event loop's thread alone
        "p50": at(0.5),
        "p95": at(0.95),
        "rss_mib": rss,
        "threads": threads,
    }


def run_child(args: argparse.Namespace, mode: str, users: int, port: int, request: bytes, profile: str | None) -> dict:
    command = [sys.executable, str(pathlib.Path(__file__).resolve()), "--child", mode, "--users", str(users),
               "--seconds", str(args.seconds), "--port", str(port), "--request", request.hex()]
    if profile:
        command += ["--profile", profile]
    if args.pacing:
        command += ["--pacing", args.pacing]
    core = args.cores.split(",")[1]
    out = subprocess.run(["taskset", "-c", core] + command, check=True, capture_output=True, text=True,
                         timeout=args.seconds + 300).stdout
    return json.loads(out.strip().splitlines()[-1])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library")
    parser.add_argument("--mock-server")
    parser.add_argument("--users", default="500,1000")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--cores", default=None, help="mock server, Locust (default: the last two allowed)")
    parser.add_argument("--smoke", action="store_true", help="50 users for 2 s: that it runs")
    parser.add_argument("--profile")
    parser.add_argument("--pacing", choices=("default", "throughput"),
                        help="LobbyUser.pacing (without it: LobbyUser's own)")
    parser.add_argument("--child")
    parser.add_argument("--port", type=int)
    parser.add_argument("--request")
    args = parser.parse_args()
    sys.path.insert(0, str(HERE.parent))  # the package from the source tree
    if args.child:
        result = child(args.child, int(args.users), args.seconds, args.port, bytes.fromhex(args.request), args.profile,
                       args.pacing)
        print(json.dumps(result))
        return 0
    if not args.library or not args.mock_server:
        parser.error("give --library and --mock-server")
    os.environ["ZEFFRAM_LIBRARY"] = str(pathlib.Path(args.library).resolve())
    if args.smoke:
        args.users, args.seconds = "50", 2.0
    if args.cores is None:
        allowed = sorted(os.sched_getaffinity(0))
        args.cores = ",".join(str(c) for c in allowed[-2:] * (2 if len(allowed) < 2 else 1))
    request = library_request_bytes()
    server = subprocess.Popen(["taskset", "-c", args.cores.split(",")[0], args.mock_server, "--quiet",
                               "--max-clients", "20000"], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        port = int(line.rsplit(":", 1)[1])
        counts = [int(n) for n in args.users.split(",")]
        print(f"LeavSeat every {PERIOD:g} s per user, {args.seconds:g} s measured; cores {args.cores} "
              f"(mock server, Locust); LobbyUser pacing: {args.pacing or 'its own, throughput'}\n")
        print("| users | user | CPU per 100 users: all threads / event loop | median / p95 ms "
              "| added median / p95 ms | CPU ratio: all / event loop | RSS | threads | failures |")
        print("|---|---|---|---|---|---|---|---|---|")
        sound, met, loop_met = True, True, True
        for n in counts:
            profile = args.profile if n == counts[-1] else None
            hand = run_child(args, "hand", n, port, request, None)
            lobby = run_child(args, "lobby", n, port, request, profile)
            ratio = lobby["cpu_share"] / hand["cpu_share"] if hand["cpu_share"] else 0.0
            loop_ratio = lobby["main_share"] / hand["main_share"] if hand["main_share"] else 0.0
            added50, added95 = lobby["p50"] - hand["p50"], lobby["p95"] - hand["p95"]
            met = met and ratio <= GOAL_CPU_RATIO and added50 <= GOAL_ADDED_MS
            loop_met = loop_met and loop_ratio <= GOAL_CPU_RATIO and added50 <= GOAL_ADDED_MS
            for r, name in ((hand, "hand-written"), (lobby, "LobbyUser")):
                sound = sound and r["started"] == n and r["failures"] == 0 and r["requests"] > 0
                mine = r is lobby
                unstarted = "" if r["started"] == n else f" ({r['started']} of {n} started)"
                print(f"| {n} | {name} | {r['cpu_share'] * 1e4 / n:.2f} / {r['main_share'] * 1e4 / n:.2f} % "
                      f"| {r['p50']:.2f} / {r['p95']:.2f} "
                      f"| {f'{added50:.2f} / {added95:.2f}' if mine else ''} "
                      f"| {f'{ratio:.2f}x / {loop_ratio:.2f}x' if mine else ''} "
                      f"| {r['rss_mib']:.0f} MiB | {r['threads']} | {r['failures']}{unstarted} |")
            sys.stdout.flush()
        print(f"\ngoals (CPU <= {GOAL_CPU_RATIO}x the hand-written user's, <= {GOAL_ADDED_MS} ms added): "
              f"{'met' if met else 'NOT met'} for the whole process, "
              f"{'met' if loop_met else 'NOT met'} for the event loop's thread (the library's daemon "
              "threads left out)")
        if not sound:
            print("FAILED: a user did not start, a request failed, or nothing was measured")
        return 0 if sound else 1
    finally:
        server.terminate()
        server.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
