"""Connecting, errors, proxies, closed connections and NULL handles."""

from __future__ import annotations

import errno
import gc
import inspect
import math
import os
import socket
import threading
import weakref

try:
    import resource
except ImportError:  # Windows
    resource = None  # type: ignore[assignment]

import pytest

import zeffram
from conftest import DEADLINE, u8, v100, wait_until
from test_requests import REQUESTS


def refused_port() -> tuple[socket.socket, int]:
    """A loopback port that refuses connections: bound, never listening."""
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    return holder, holder.getsockname()[1]


def test_a_refused_connect_raises_with_the_error_number():
    holder, port = refused_port()
    with holder, zeffram.Connection("127.0.0.1", port) as lobby:
        with pytest.raises(zeffram.ConnectError) as info:
            lobby.connect()
        error = info.value
        assert isinstance(error, zeffram.ZefframError)
        assert (error.errno, error.name) == (10061, "connection refused")
        assert str(error) == f"cannot connect to 127.0.0.1:{port}: 10061 connection refused"
        assert lobby.last_error == 10061
        assert lobby.error_text() == "10061 connection refused"


def unanswered_port() -> tuple[list[socket.socket], int] | None:
    """A loopback port where a connect is never answered: a listener with
    the smallest accept queue, filled by connects nobody accepts, so that the
    system drops further connection requests. None if it cannot be filled."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    held = [listener]
    for _ in range(16):
        filler = socket.socket()
        held.append(filler)
        filler.settimeout(0.5)
        try:
            filler.connect(("127.0.0.1", port))
        except OSError:  # not answered within 0.5 s: the queue is full
            return held, port
    for sock in held:
        sock.close()
    return None


def test_connect_failures_name_their_cause():
    # A name too long to look up fails before any lookup leaves the machine.
    with zeffram.Connection("a" * 100000, 7000) as lobby:
        with pytest.raises(zeffram.ConnectError) as info:
            lobby.connect()
        assert (info.value.errno, info.value.name) == (11001, "host not found")
    unanswered = unanswered_port()
    if unanswered is None:
        pytest.skip("every connect to a full accept queue was answered here")
    held, port = unanswered
    try:
        with zeffram.Connection("127.0.0.1", port, connect_timeout=0.3) as lobby:
            with pytest.raises(zeffram.ConnectError) as info:
                lobby.connect()
            assert (info.value.errno, info.value.name) == (10060, "connection timed out")
    finally:
        for sock in held:
            sock.close()


def test_a_host_name_is_resolved_by_the_library(capture):
    with zeffram.Connection("localhost", capture.port) as lobby:
        lobby.connect()
        lobby.get_client_ver()
        assert capture.wait_bytes(8) == v100(0x1C, b"")


@pytest.mark.parametrize(
    "arguments, error",
    [
        (("127.0.0.1", 0), ValueError),
        (("127.0.0.1", 65536), ValueError),
        (("127.0.0.1", 80, {"inbox_frames": 0}), ValueError),
        (("127.0.0.1", 80, {"connect_timeout": -1}), ValueError),
        (("127.0.0.1\0", 80), ValueError),
    ],
)
def test_bad_constructor_arguments(arguments, error):
    *positional, options = arguments if isinstance(arguments[-1], dict) else (*arguments, {})
    with pytest.raises(error):
        zeffram.Connection(*positional, **options)


class Socks5Proxy:
    """A SOCKS5 proxy for one client: user name and password, then CONNECT
    to the target it is asked for, then relays. accept=False turns the
    credentials down."""

    def __init__(self, accept: bool = True) -> None:
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.accept = accept
        self.seen = {}
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _read(self, sock, n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("client went away")
            data += chunk
        return data

    def _serve(self) -> None:
        client, _ = self.listener.accept()
        with client:
            version, count = self._read(client, 2)
            self.seen["methods"] = self._read(client, count)
            client.sendall(b"\x05\x02")
            _, n = self._read(client, 2)
            user = self._read(client, n)
            (n,) = self._read(client, 1)
            self.seen["credentials"] = (user, self._read(client, n))
            client.sendall(b"\x01\x00" if self.accept else b"\x01\x01")
            if not self.accept:
                return
            head = self._read(client, 4)
            if head[3] == 3:
                (n,) = self._read(client, 1)
                host = self._read(client, n).decode()
            else:
                host = socket.inet_ntoa(self._read(client, 4))
            port = int.from_bytes(self._read(client, 2), "big")
            self.seen["target"] = (host, port)
            upstream = socket.create_connection(("127.0.0.1", port))
            client.sendall(b"\x05\x00\x00\x01" + bytes(4) + bytes(2))
            threading.Thread(target=self._pipe, args=(upstream, client), daemon=True).start()
            self._pipe(client, upstream)

    @staticmethod
    def _pipe(source, sink) -> None:
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        finally:
            sink.close()

    def close(self) -> None:
        self.listener.close()


def test_socks5_with_credentials_reaches_the_server(capture):
    proxy = Socks5Proxy()
    try:
        # The server given to the constructor becomes the proxy's target,
        # whichever order the calls come in.
        with zeffram.Connection("127.0.0.1", capture.port) as lobby:
            lobby.use_socks(5, "127.0.0.1", proxy.port, "proxyuser", "pässword")
            lobby.connect()
            lobby.view(1, 2, 3)
            expected = v100(0x21, bytes([1, 0, 0, 0, 2, 3]))
            assert capture.wait_bytes(len(expected)) == expected
        assert proxy.seen["credentials"] == (b"proxyuser", "pässword".encode())
        assert proxy.seen["target"] == ("127.0.0.1", capture.port)
    finally:
        proxy.close()


def test_a_proxy_that_refuses_the_credentials_fails_the_connect(capture):
    proxy = Socks5Proxy(accept=False)
    try:
        with zeffram.Connection("127.0.0.1", capture.port) as lobby:
            lobby.use_socks(5, "127.0.0.1", proxy.port, "user", "wrong")
            with pytest.raises(zeffram.ConnectError) as info:
                lobby.connect()
            # The handshake's failure is the proxy's own; last_error keeps
            # what it held (nothing had failed before).
            assert (lobby.proxy_error, lobby.last_error) == (zeffram.ERROR_PROXY_HANDSHAKE, 0)
        assert (info.value.errno, info.value.name) == (20001, "proxy handshake failed")
        assert proxy.seen["credentials"] == (b"user", b"wrong")
    finally:
        proxy.close()


def test_use_socks_refuses_what_the_library_refuses():
    with zeffram.Connection("127.0.0.1", 7000) as lobby:
        with pytest.raises(zeffram.ZefframError, match="254"):
            lobby.use_socks(5, "127.0.0.1", 1080, "u" * 255, "")
        with pytest.raises(ValueError):
            lobby.use_socks(6, "127.0.0.1", 1080)
        lobby.use_socks(5, "127.0.0.1", 1080, "u" * 254, "")


def sample_arguments(method) -> tuple:
    """Valid arguments for a Connection method, from its annotations."""
    parameters = list(inspect.signature(method).parameters.values())
    return tuple("x" if p.annotation in ("str", str) else 1 for p in parameters)


def test_a_closed_connection_raises_from_every_method(capture):
    lobby = zeffram.Connection("127.0.0.1", capture.port)
    lobby.close()
    lobby.close()  # idempotent
    assert lobby.closed
    calls = [(name, sample_arguments(getattr(lobby, name))) for name, *_ in REQUESTS]
    calls += [
        ("ban_mac", (1, "x", 1)),
        ("send_command", (1, b"")),
        ("send_command_v100", (1, b"")),
        ("send_command_v110", (1, b"")),
        ("send_package", (zeffram.Package(4),)),
        ("connect", ()),
        ("disconnect", ()),
        ("poll", ()),
        ("fileno", ()),
        ("flush", ()),
        ("reset_counter", ()),
        ("start_heartbeat", (10,)),
        ("end_heartbeat", ()),
        ("use_socks", (5, "127.0.0.1", 1080)),
        ("wait_for_disconnecting", (0,)),
    ]
    for name, arguments in calls:
        with pytest.raises(zeffram.ConnectionClosed):
            getattr(lobby, name)(*arguments)
    with pytest.raises(zeffram.ConnectionClosed):
        lobby.last_error
    assert list(lobby) == []


def test_close_while_connected_closes_the_socket(capture):
    lobby = zeffram.Connection("127.0.0.1", capture.port)
    lobby.connect()
    lobby.start_heartbeat(5)
    capture.wait_bytes(12)
    with lobby:
        pass  # __exit__ closes
    capture.wait_ended(1)


# The C interface itself with a NULL handle: every call returns its
# documented failure value and touches nothing.
NULL_CALLS = [
    ("zf_login", (None, b"a", b"b", b"c"), 0),
    ("zf_get_client_ver", (None,), 0),
    ("zf_ban_mac", (None, 1, b"t", 2), 0),
    ("zf_send_command", (None, 1, 0, None), 0),
    ("zf_send_package", (None, None), 0),
    ("zf_connect", (None,), 0),
    ("zf_set_server", (None, b"127.0.0.1", 80, 0), 0),
    ("zf_use_socks", (None, 5, b"h", 1, b"", b""), 0),
    ("zf_start_heartbeat", (None, 10), 0),
    ("zf_last_error", (None,), 10022),
    ("zf_wait_for_disconnecting", (None, 0), 0),
    ("zf_inbox_enable", (None, 0, 0), 0),
    ("zf_inbox_poll", (None, 0, None, None, None, 0, None), -2),
    ("zf_inbox_count", (None,), 0),
    ("zf_inbox_wait_handle", (None,), -1),
    ("zf_package_write_u32", (None, 1), 0),
    ("zf_package_size", (None,), 0),
    ("zf_package_write_string", (None, b"x"), 0),
    ("zf_disconnect", (None,), None),
    ("zf_flush", (None,), None),
    ("zf_connection_destroy", (None,), None),
    ("zf_package_destroy", (None,), None),
]


@pytest.mark.parametrize("name, arguments, result", NULL_CALLS, ids=[c[0] for c in NULL_CALLS])
def test_null_handles_are_refused_by_the_library(name, arguments, result):
    assert getattr(zeffram._library.lib, name)(*arguments) == result


def test_a_connection_is_usable_from_many_threads(capture):
    # Requests from four threads at once: every frame whole, each thread's in order.
    with zeffram.Connection("127.0.0.1", capture.port) as lobby:
        lobby.connect()

        def send(k: int) -> None:
            for i in range(200):
                lobby.set_status(k, i % 256)

        threads = [threading.Thread(target=send, args=(k,)) for k in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(DEADLINE)
        frame = 8 + 5
        data = capture.wait_bytes(4 * 200 * frame)
        frames = [data[i : i + frame] for i in range(0, len(data), frame)]
        for k in range(4):
            mine = [f for f in frames if f[8] == k]
            assert mine == [v100(0x17, bytes([k, 0, 0, 0]) + u8(i % 256)) for i in range(200)]


def test_close_while_other_threads_call_in_never_frees_under_them(capture):
    # Requests and polls on four threads while the connection is closed: each
    # thread ends with ConnectionClosed, and the handle goes only after the
    # last call returned (the sanitizer run of this suite would see a use
    # after free).
    for _ in range(5):
        lobby = zeffram.Connection("127.0.0.1", capture.port)
        lobby.connect()
        calls = [0, 0, 0, 0]
        outcomes = []

        def hammer(k: int) -> None:
            try:
                while True:
                    if k % 2:
                        lobby.poll(0.01)  # mostly inside the library
                    else:
                        try:
                            lobby.sit_seat(k, 1, 2, 3, "text")
                        except zeffram.RequestRefused:
                            pass
                    calls[k] += 1
            except zeffram.ConnectionClosed:
                outcomes.append("closed")
            except Exception as error:  # pragma: no cover - reported below
                outcomes.append(repr(error))

        threads = [threading.Thread(target=hammer, args=(k,)) for k in range(4)]
        for thread in threads:
            thread.start()
        wait_until(lambda: min(calls) >= 3, what="every thread calling in")
        lobby.close()
        for thread in threads:
            thread.join(DEADLINE)
        assert outcomes == ["closed"] * 4


def test_a_failed_connect_does_not_keep_the_connection_alive():
    # The exception is kept (as a load test's report keeps it) and the
    # collector is off: the handle and its descriptors must still go with
    # the last reference to the connection.
    holder, port = refused_port()
    gc.disable()
    try:
        with holder:
            lobby = zeffram.Connection("127.0.0.1", port)
            try:
                lobby.connect()
            except zeffram.ConnectError as error:
                kept = error
            alive = weakref.ref(lobby)
            del lobby
            assert alive() is None
            assert kept.errno == 10061
    finally:
        gc.enable()


@pytest.mark.parametrize("timeout", [0, -1, 0.0001, 2_147_484, 1e12, math.inf, math.nan])
def test_a_connect_timeout_out_of_range_raises(timeout):
    with pytest.raises(ValueError, match="connect_timeout"):
        zeffram.Connection("127.0.0.1", 7000, connect_timeout=timeout)


def test_the_connect_timeout_limits_are_taken():
    for timeout in (0.001, 2_147_483):
        with zeffram.Connection("127.0.0.1", 7000, connect_timeout=timeout):
            pass


@pytest.mark.skipif(resource is None, reason="no descriptor limit to lower here")
def test_running_out_of_descriptors_raises_oserror_with_its_errno():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    made = []
    resource.setrlimit(resource.RLIMIT_NOFILE, (len(os.listdir("/proc/self/fd")) + 8, hard))
    try:
        with pytest.raises(OSError) as info:
            for _ in range(64):
                made.append(zeffram.Connection("127.0.0.1", 7000))
                made[-1].fileno()  # the inbox's wait handle is made on first use
        assert info.value.errno == errno.EMFILE
    finally:
        for lobby in made:
            lobby.close()
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
