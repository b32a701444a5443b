"""Round trips of the Python package beside the same exchange on a raw
socket, in one run: Connection.request against a blocking socket's send and
recv, and zeffram.aio's request against asyncio streams. The server is a
process of its own that answers every frame at once with a frame of the same
command, so both sides wait for the same work; the library runs under the
throughput pacing (named explicitly).

    python3 round_trip.py --library LIB [--count N] [--rounds R] [--profile]

bench.py runs it as its round-trip part (round_trips()).
"""

from __future__ import annotations

import argparse
import asyncio
import json
import os
import pathlib
import socket
import struct
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))  # the package from the source tree

GOAL_ROUND_TRIP_RATIO = 1.5

# get_client_ver: an empty V100 frame; the echo answers it with its command.
COMMAND = 0x001C

ECHO_SERVER = r"""
import socket, struct, sys
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
while True:
    s, _ = listener.accept()
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buffered = b""
    while True:
        data = s.recv(65536)
        if not data:
            break
        buffered += data
        replies = []
        while len(buffered) >= 8:
            command, length = struct.unpack_from("<HI", buffered, 2)
            if len(buffered) < 8 + length:
                break
            replies.append(b"\x00\x01" + buffered[2:8 + length])
            buffered = buffered[8 + length:]
        if replies:
            s.sendall(b"".join(replies))
    s.close()
"""


def start_echo() -> tuple[subprocess.Popen, int]:
    server = subprocess.Popen([sys.executable, "-c", ECHO_SERVER], stdout=subprocess.PIPE)
    port = int(server.stdout.readline())
    return server, port


def raw_socket(port: int, count: int) -> list[float]:
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    request = struct.pack("<BBHI", 1, 0, COMMAND, 0)
    samples = []
    for _ in range(count):
        start = time.perf_counter()
        s.sendall(request)
        got = 0
        while got < 8:
            got += len(s.recv(8 - got))
        samples.append(time.perf_counter() - start)
    s.close()
    return samples


def package_sync(port: int, count: int) -> list[float]:
    import zeffram

    samples = []
    with zeffram.Connection("127.0.0.1", port, pacing="throughput") as lobby:
        lobby.connect()
        for _ in range(count):
            start = time.perf_counter()
            lobby.request("get_client_ver")
            samples.append(time.perf_counter() - start)
    return samples


async def _streams(port: int, count: int) -> list[float]:
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    request = struct.pack("<BBHI", 1, 0, COMMAND, 0)
    samples = []
    for _ in range(count):
        start = time.perf_counter()
        writer.write(request)
        await reader.readexactly(8)
        samples.append(time.perf_counter() - start)
    writer.close()
    await writer.wait_closed()
    return samples


async def _aio(port: int, count: int) -> list[float]:
    import zeffram.aio

    samples = []
    async with zeffram.aio.Connection("127.0.0.1", port, pacing="throughput") as lobby:
        await lobby.connect()
        for _ in range(count):
            start = time.perf_counter()
            await lobby.request("get_client_ver")
            samples.append(time.perf_counter() - start)
    return samples


CASES = {
    "raw socket": lambda port, count: raw_socket(port, count),
    "Connection.request": lambda port, count: package_sync(port, count),
    "asyncio streams": lambda port, count: asyncio.run(_streams(port, count)),
    "zeffram.aio request": lambda port, count: asyncio.run(_aio(port, count)),
}
# Each package case and the case it is measured against.
PAIRS = [("Connection.request", "raw socket"), ("zeffram.aio request", "asyncio streams")]


def _median(values: list[float]) -> float:
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def round_trips(count: int, rounds: int) -> dict:
    """Median round trip of each case in ms, the best median of rounds runs
    (the cases interleaved), and each package case's ratio."""
    server, port = start_echo()
    try:
        best = {name: float("inf") for name in CASES}
        for _ in range(rounds):
            for name, case in CASES.items():
                best[name] = min(best[name], _median(case(port, count)) * 1e3)
    finally:
        server.kill()
        server.wait()
    ratios = {package: best[package] / best[raw] for package, raw in PAIRS}
    return {"median_ms": best, "ratios": ratios, "goal": GOAL_ROUND_TRIP_RATIO}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", required=True)
    parser.add_argument("--count", type=int, default=5000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--profile", action="store_true", help="profile Connection.request")
    args = parser.parse_args()
    os.environ["ZEFFRAM_LIBRARY"] = os.path.abspath(args.library)
    if args.profile:
        import cProfile
        import pstats

        server, port = start_echo()
        try:
            profile = cProfile.Profile()
            profile.runcall(package_sync, port, args.count)
            profile.runcall(lambda: asyncio.run(_aio(port, args.count)))
        finally:
            server.kill()
        pstats.Stats(profile).sort_stats("tottime").print_stats(25)
        return 0
    print(json.dumps(round_trips(args.count, args.rounds), indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
