"""Benchmarks of the Python package, side by side in one run.

1. Request cost: a request method of zeffram.Connection beside a bare ctypes
   call of a no-op C function with the same arguments (the same prototype).
   The package runs against a no-op build of the library in a child process
   (noop_library.py), so the ratio is the package's own cost over the floor
   of any ctypes call; the same methods against the real library are shown
   beside the real function called bare.
2. Receiving: frames from the mock lobby server taken with poll() in a
   selectors loop on fileno(): every frame checked, in order, nothing lost.
3. Waking: single frames from a loopback server; the time from the library
   reading a frame (its receive debug line) to the selector's wake, and from
   the server's send to the wake.
4. Round trips (round_trip.py): Connection.request beside a raw socket, and
   zeffram.aio beside asyncio streams, under the throughput pacing.

    python3 bench.py --library LIB --mock-server EXE [--smoke] [--json OUT] [--doc MD]

The results are printed as a table; --json keeps them, --doc writes the
table into its section of a document (docs/performance.md).
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import selectors
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

import round_trip

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))  # the package from the source tree

GOAL_REQUEST_RATIO = 2.5

# Request cases: method name, its arguments as the package takes them, and as
# the C function takes them (after the handle).
CASES = [
    ("get_client_ver", (), ()),
    ("leav_seat", (258, 5, 6), (258, 5, 6)),
    ("login", ("alice", "secret", "second secret"), (b"alice", b"secret", b"second secret")),
    ("send_chat_msg", (1, 2, "hello there", 4, 5), (1, 2, b"hello there", 4, 5)),
    ("access_bank", (7, -100, "pin"), (7, -100, b"pin")),
    ("send_command", (21, b"\xaa\xbb\xcc"), (21, 3, b"\xaa\xbb\xcc")),
]


# ---- 1. request cost (runs in a child per library) ------------------------


def time_loop(function, arguments, count: int, between) -> float:
    """Time per call in ns of count calls, made in runs short enough for the
    send queue; between() empties it after each run, outside the timing."""
    total = 0
    for _ in range(0, count, 5000):
        start = time.perf_counter_ns()
        for _ in range(5000):
            function(*arguments)
        total += time.perf_counter_ns() - start
        between()
    return total / (-(-count // 5000) * 5000)


def measure_requests(count: int, repeats: int) -> dict:
    """In a child whose ZEFFRAM_LIBRARY is the library to measure."""
    import zeffram
    from zeffram import _library

    lobby = zeffram.Connection("127.0.0.1", 9)  # never connected: nothing is sent
    handle = lobby._handle.ptr
    results = {}
    for name, arguments, c_arguments in CASES:
        method = getattr(lobby, name)
        bare = getattr(_library.lib, "zf_" + name)
        # Interleaved, so that a busy moment of the machine hits both.
        package_ns = bare_ns = float("inf")
        for _ in range(repeats):
            package_ns = min(package_ns, time_loop(method, arguments, count,
                                                   lobby.clear_send_queue))
            bare_ns = min(bare_ns, time_loop(bare, (handle,) + c_arguments, count,
                                             lobby.clear_send_queue))
        results[name] = {"package_ns": package_ns, "bare_ns": bare_ns}
    lobby.close()
    return results


def request_costs(library: str, noop: str, count: int, repeats: int) -> dict:
    out = {}
    for label, path in (("noop", noop), ("real", library)):
        env = dict(os.environ, ZEFFRAM_LIBRARY=path)
        child = subprocess.run(
            [sys.executable, __file__, "--child-requests", str(count), str(repeats)],
            env=env, capture_output=True, text=True, check=True,
        )
        out[label] = json.loads(child.stdout)
    return out


# ---- 2. receiving many frames -------------------------------------------------


def receive_frames(mock_server: str, frames: int) -> dict:
    import zeffram

    # One frame per script line, each with its own number, all sent when the
    # client connects: TCP holds them until the library reads them.
    with tempfile.TemporaryDirectory() as folder:
        script = pathlib.Path(folder) / "script.txt"
        script.write_text("".join(f"on connect send v100 0x0101 u32:{i}\n" for i in range(frames)))
        server = subprocess.Popen(
            [mock_server, "--port", "0", "--script", str(script)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        )
        try:
            port = int(server.stdout.readline().rsplit(":", 1)[1])
            threading.Thread(target=server.stdout.read, daemon=True).start()  # drain
            with zeffram.Connection("127.0.0.1", port) as lobby, \
                    selectors.DefaultSelector() as selector:
                selector.register(lobby.fileno(), selectors.EVENT_READ)
                start = time.monotonic()
                lobby.connect()
                received = wakes = 0
                wrong = None
                deadline = start + 60 + frames / 100
                while received < frames and time.monotonic() < deadline:
                    if not selector.select(timeout=5):
                        continue
                    wakes += 1
                    while (event := lobby.poll(0)) is not None:
                        expected = zeffram.Frame(0x0101, struct.pack("<I", received))
                        if event != expected and wrong is None:
                            wrong = f"frame {received}: {event!r}"
                        received += 1
                elapsed = time.monotonic() - start
                extra = lobby.poll(0.2)
        finally:
            server.terminate()
            server.wait()
    return {
        "frames": frames,
        "received": received,
        "in_order": wrong is None,
        "first_wrong": wrong,
        "extra_after_end": extra is not None,
        "seconds": elapsed,
        "frames_per_second": received / elapsed,
        "wakes": wakes,
    }


# ---- 3. waking -------------------------------------------------------------------


def wake_latency(frames: int) -> dict:
    import zeffram

    listener = socket.create_server(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    sent_at: dict[int, int] = {}
    read_at: list[int] = []
    ready = threading.Event()
    go = threading.Semaphore(0)

    def server():
        client, _ = listener.accept()
        ready.set()
        with client:
            for i in range(frames):
                go.acquire()
                # A different pause each time, so that frames meet the
                # library's thread at every point of its pass.
                time.sleep(0.003 + (i * 7919 % 37) / 1000)
                sent_at[i] = time.monotonic_ns()
                client.sendall(b"\x00\x01\x01\x01\x04\x00\x00\x00" + struct.pack("<I", i))

    threading.Thread(target=server, daemon=True).start()
    # The library's receive debug line is written when it has read a frame's
    # header: the moment the frame reaches the inbox for frames this small.
    zeffram.set_debug_receiver(
        lambda line: read_at.append(time.monotonic_ns()) if line.startswith("Rev") else None
    )
    to_wake, from_read = [], []
    try:
        with zeffram.Connection("127.0.0.1", port) as lobby, \
                selectors.DefaultSelector() as selector:
            selector.register(lobby.fileno(), selectors.EVENT_READ)
            lobby.connect()
            ready.wait(10)
            for i in range(frames):
                read_at.clear()
                go.release()
                if not selector.select(timeout=10):
                    raise RuntimeError(f"frame {i} never woke the selector")
                woke = time.monotonic_ns()
                event = lobby.poll(0)
                assert event == zeffram.Frame(0x0101, struct.pack("<I", i)), event
                to_wake.append((woke - sent_at[i]) / 1e6)
                if read_at:
                    from_read.append((woke - read_at[0]) / 1e6)
    finally:
        zeffram.set_debug_receiver(None)
        listener.close()
    sleep_1ms = min(_sleep_ms() for _ in range(20))
    return {
        "frames": frames,
        "read_to_wake_within_a_pass": sum(1 for v in from_read if v <= sleep_1ms),
        "send_to_wake_ms": _spread(to_wake),
        "read_to_wake_ms": _spread(from_read),
        "read_lines_seen": len(from_read),
        "one_busy_pass_ms": sleep_1ms,
    }


def _sleep_ms() -> float:
    start = time.perf_counter()
    time.sleep(0.001)
    return (time.perf_counter() - start) * 1000


def _spread(values: list[float]) -> dict:
    if not values:
        return {}
    ordered = sorted(values)
    return {
        "median": statistics.median(ordered),
        "p99": ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))],
        "max": ordered[-1],
    }


# ---- the run ------------------------------------------------------------------------


def report(results: dict) -> str:
    rows = ["## Results of the last run: the Python package", "", "### Request cost", "",
            "| Request | package over no-op | bare ctypes no-op | ratio (goal <= 2.5x) "
            "| package over library | bare ctypes library call | ratio | package over library "
            "vs bare no-op |",
            "|---|---|---|---|---|---|---|---|"]
    worst = 0.0
    for name, _, _ in CASES:
        noop = results["requests"]["noop"][name]
        real = results["requests"]["real"][name]
        ratio = noop["package_ns"] / noop["bare_ns"]
        worst = max(worst, ratio)
        rows.append(
            f"| {name} | {noop['package_ns']:.0f} ns | {noop['bare_ns']:.0f} ns | {ratio:.2f}x "
            f"| {real['package_ns']:.0f} ns | {real['bare_ns']:.0f} ns "
            f"| {real['package_ns'] / real['bare_ns']:.2f}x "
            f"| {real['package_ns'] / noop['bare_ns']:.2f}x |"
        )
    r = results["receive"]
    w = results["wake"]
    t = results["round_trip"]
    round_trip_rows = [
        f"| {package} | {t['median_ms'][package]:.4f} ms | {raw} {t['median_ms'][raw]:.4f} ms "
        f"| {t['ratios'][package]:.2f}x | {'met' if t['ratios'][package] <= t['goal'] else 'NOT met'} |"
        for package, raw in round_trip.PAIRS
    ]
    rows += [
        "",
        f"Worst request ratio: {worst:.2f}x ({'met' if worst <= GOAL_REQUEST_RATIO else 'NOT met'}). "
        "The last column also counts the library's own work (a login's two digests, the "
        "queue's lock) against the bare floor.",
        "",
        "### Receiving and waking",
        "",
        "| Figure | Value |",
        "|---|---|",
        f"| Frames sent by the mock server / received through poll | {r['frames']:,} / "
        f"{r['received']:,} ({'in order, none lost' if r['in_order'] and r['received'] == r['frames'] and not r['extra_after_end'] else 'LOST OR WRONG: ' + str(r['first_wrong'])}) |",
        f"| Receive rate | {r['frames_per_second']:.0f} frames/s over {r['seconds']:.1f} s, "
        f"{r['wakes']:,} selector wakes |",
        f"| Library read -> selector wake ({w['read_lines_seen']} frames) | median "
        f"{w['read_to_wake_ms'].get('median', 0):.3f} ms, p99 {w['read_to_wake_ms'].get('p99', 0):.3f} ms, "
        f"max {w['read_to_wake_ms'].get('max', 0):.3f} ms; {w['read_to_wake_within_a_pass']} woke within "
        f"one pass of the library's thread (at least {w['one_busy_pass_ms']:.3f} ms) |",
        f"| Server send -> selector wake ({w['frames']} frames) | median "
        f"{w['send_to_wake_ms']['median']:.2f} ms, p99 {w['send_to_wake_ms']['p99']:.2f} ms, "
        f"max {w['send_to_wake_ms']['max']:.2f} ms |",
        "",
        "### Round trips (throughput pacing)",
        "",
        f"| Package | median | beside | ratio (goal <= {t['goal']}x) | |",
        "|---|---|---|---|---|",
        *round_trip_rows,
        "",
        f"Machine: {machine()}.",
    ]
    return "\n".join(rows) + "\n"


BEGIN = "<!-- python-results:begin (written by python/bench/bench.py; do not edit) -->"
END = "<!-- python-results:end -->"


def write_section(doc: pathlib.Path, table: str) -> None:
    """Replaces the text between the markers (appended when missing)."""
    text = doc.read_text()
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        tail = rest.split(END, 1)[1]
    else:
        head, tail = text.rstrip("\n") + "\n\n", "\n"
    doc.write_text(f"{head}{BEGIN}\n\n{table}\n{END}{tail}")


def machine() -> str:
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")
    return f"{os.cpu_count()} processors, load average {load:.1f} at the end of the run"


def main() -> int:
    if len(sys.argv) == 4 and sys.argv[1] == "--child-requests":
        print(json.dumps(measure_requests(int(sys.argv[2]), int(sys.argv[3]))))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", required=True)
    parser.add_argument("--mock-server", required=True)
    parser.add_argument("--smoke", action="store_true", help="every case once, briefly")
    parser.add_argument("--json", help="write the results here")
    parser.add_argument("--doc", help="replace the Python results section of this document")
    args = parser.parse_args()
    os.environ["ZEFFRAM_LIBRARY"] = os.path.abspath(args.library)

    import noop_library

    with tempfile.TemporaryDirectory() as folder:
        noop = pathlib.Path(folder) / "libzeffram_noop.so"
        noop_library.build(noop)
        count, repeats = (2000, 2) if args.smoke else (200_000, 7)
        results = {"requests": request_costs(os.environ["ZEFFRAM_LIBRARY"], str(noop),
                                             count, repeats)}
    results["receive"] = receive_frames(args.mock_server, 2000 if args.smoke else 100_000)
    results["wake"] = wake_latency(20 if args.smoke else 200)
    results["round_trip"] = round_trip.round_trips(200 if args.smoke else 5000,
                                                   1 if args.smoke else 3)
    table = report(results)
    print(table)
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(results, indent=2))
    if args.doc:
        write_section(pathlib.Path(args.doc), table)
    r = results["receive"]
    # Lost or misordered frames are a fault, not a figure.
    return 0 if r["in_order"] and r["received"] == r["frames"] and not r["extra_after_end"] else 1


if __name__ == "__main__":
    sys.exit(main())
