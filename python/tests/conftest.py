"""Fixtures: a byte-capturing loopback server, the mock lobby server
(ZEFFRAM_MOCK_SERVER, from the same build as ZEFFRAM_LIBRARY), waiting with
deadlines, and the expected wire bytes of requests written out by hand."""

from __future__ import annotations

import hashlib
import os
import re
import socket
import struct
import subprocess
import threading
import time

import pytest

# Generous: the suite must pass on a loaded two-core machine.
DEADLINE = 20.0


def wait_until(condition, timeout: float = DEADLINE, what: str = "condition"):
    """Waits for condition() to be true (returns its value) or fails."""
    end = time.monotonic() + timeout
    delay = 0.001
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            pytest.fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(delay)
        delay = min(delay * 2, 0.05)


# ---- expected bytes ---------------------------------------------------------


def u8(v: int) -> bytes:
    return struct.pack("<B", v)


def u16(v: int) -> bytes:
    return struct.pack("<H", v)


def u32(v: int) -> bytes:
    return struct.pack("<I", v)


def i32(v: int) -> bytes:
    return struct.pack("<i", v)


def i64(v: int) -> bytes:
    return struct.pack("<q", v)


def text(s: str) -> bytes:
    data = s.encode("utf-8")
    return u16(len(data)) + data


def short_text(s: str) -> bytes:
    data = s.encode("utf-8")
    return u8(len(data)) + data


def digest(s: str) -> bytes:
    return hashlib.md5(s.encode("utf-16-le")).digest()


def v100(command: int, payload: bytes) -> bytes:
    return b"\x01\x00" + u16(command) + u32(len(payload)) + payload


def _crc(data: bytes) -> int:
    acc = 0
    for byte in data:
        index = ((acc >> 8) & 0xFF) ^ byte
        entry = index << 8
        for _ in range(8):
            entry = ((entry << 1) ^ 0x1021) if entry & 0x8000 else entry << 1
        acc = ((entry & 0xFFFF) ^ (acc << 8)) & 0xFFFFFFFF
    return acc


def v110(command: int, sequence: int, payload: bytes) -> bytes:
    key = sequence & 0xFF
    head = b"\x01\x10" + u16(command) + u32(sequence) + u32(len(payload))
    body = head + bytes(b ^ key for b in payload)
    return body + u32(_crc(body))


def server_v100(command: int, payload: bytes) -> bytes:
    """A plain frame as the server sends it (the marker byte-swapped)."""
    return b"\x00\x01" + u16(command) + u32(len(payload)) + payload


# ---- a loopback server that records every byte -------------------------------


class CaptureServer:
    """Accepts clients on 127.0.0.1 and records what each sends. The test
    can send to, close or reset the latest client."""

    def __init__(self) -> None:
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Condition()
        self._clients: list[socket.socket] = []
        self._received: list[bytearray] = []
        self.ended = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self) -> None:
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self._clients.append(client)
                self._received.append(bytearray())
                index = len(self._clients) - 1
                self._lock.notify_all()
            threading.Thread(target=self._read, args=(client, index), daemon=True).start()

    def _read(self, client: socket.socket, index: int) -> None:
        while True:
            try:
                data = client.recv(65536)
            except OSError:
                data = b""
            with self._lock:
                if not data:
                    self.ended += 1
                    self._lock.notify_all()
                    return
                self._received[index] += data
                self._lock.notify_all()

    def wait_ended(self, n: int = 1) -> None:
        """Waits until n clients have closed their side."""
        with self._lock:
            if not self._lock.wait_for(lambda: self.ended >= n, DEADLINE):
                pytest.fail(f"{n} client(s) did not close")

    def received(self, client: int = -1) -> bytes:
        with self._lock:
            return bytes(self._received[client]) if self._received else b""

    def wait_clients(self, n: int) -> None:
        with self._lock:
            if not self._lock.wait_for(lambda: len(self._clients) >= n, DEADLINE):
                pytest.fail(f"{n} client(s) did not connect")

    def wait_bytes(self, n: int, client: int = -1) -> bytes:
        """Waits until the client has sent at least n bytes; returns them all."""
        with self._lock:
            ok = self._lock.wait_for(
                lambda: self._received and len(self._received[client]) >= n, DEADLINE
            )
            data = bytes(self._received[client]) if self._received else b""
        if not ok:
            pytest.fail(f"expected {n} bytes, got {len(data)}: {data.hex(' ')}")
        return data

    def send(self, data: bytes, client: int = -1) -> None:
        with self._lock:
            sock = self._clients[client]
        sock.sendall(data)

    def close_client(self, client: int = -1, reset: bool = False) -> None:
        with self._lock:
            sock = self._clients[client]
        if reset:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        # The reader thread's recv holds the socket open past close(): shutting
        # the reading side down first ends that recv, so the close takes effect.
        sock.shutdown(socket.SHUT_RD if reset else socket.SHUT_RDWR)
        sock.close()

    def stop(self) -> None:
        self._listener.close()
        with self._lock:
            for sock in self._clients:
                try:
                    sock.close()
                except OSError:
                    pass


@pytest.fixture
def capture():
    server = CaptureServer()
    yield server
    server.stop()


# ---- the mock lobby server -----------------------------------------------------


class MockServer:
    """zeffram-mock-server in a child process; its printed lines are kept."""

    def __init__(self, executable: str, script: str | None, tmp_path, bind: str = "127.0.0.1") -> None:
        args = [executable, "--port", "0", "--bind", bind]
        if script is not None:
            path = tmp_path / "script.txt"
            path.write_text(script)
            args += ["--script", str(path)]
        self.process = subprocess.Popen(
            args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1
        )
        self._lock = threading.Condition()
        self.lines: list[str] = []
        threading.Thread(target=self._read, daemon=True).start()
        line = self.wait_line(r"listening on \S+:(\d+)$")
        self.port = int(re.search(r":(\d+)$", line).group(1))

    def _read(self) -> None:
        for line in self.process.stdout:
            with self._lock:
                self.lines.append(line.rstrip("\n"))
                self._lock.notify_all()
        with self._lock:
            self._lock.notify_all()

    def wait_line(self, pattern: str, count: int = 1) -> str:
        """Waits for the count-th printed line matching pattern; returns it."""
        regex = re.compile(pattern)

        def found():
            hits = [line for line in self.lines if regex.search(line)]
            return hits[count - 1] if len(hits) >= count else None

        with self._lock:
            ok = self._lock.wait_for(lambda: found() is not None or self.process.poll() is not None,
                                     DEADLINE)
            line = found()
            if line is None:
                pytest.fail(
                    f"the mock server printed no line matching {pattern!r} "
                    f"(ok={ok}, exit={self.process.poll()}):\n" + "\n".join(self.lines[-20:])
                )
            return line

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def mock_server_path() -> str:
    path = os.environ.get("ZEFFRAM_MOCK_SERVER")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("set ZEFFRAM_MOCK_SERVER to zeffram-mock-server of the library's build")
    return path


@pytest.fixture
def mock_server(mock_server_path, tmp_path):
    """A factory: mock_server(script=None, bind="127.0.0.1") starts one; all
    stop at the end."""
    servers = []

    def start(script: str | None = None, bind: str = "127.0.0.1") -> MockServer:
        server = MockServer(mock_server_path, script, tmp_path, bind)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()
