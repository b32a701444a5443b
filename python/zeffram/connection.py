"""Connection: one connection to one lobby server, with a polled inbox."""

from __future__ import annotations

import ctypes
import ipaddress
import threading
import time
from typing import Iterator, NamedTuple

from . import _runtime
from ._library import (
    ZF_INFINITE,
    ZF_POLL_FRAME,
    ZF_POLL_NONE,
    ZF_POLL_RESET,
    ZF_POLL_TOO_SMALL,
    error_text,
    lib,
)
from ._requests import REQUEST_METHODS, Requests
from ._runtime import closed_error, out_of_range, refused_error, utf8
from .errors import ConnectError, ConnectionClosed, RequestRefused, ZefframError
from .package import Package

# The longest payload the library receives; poll's buffer grows past it only
# if the library ever reports a longer one.
_RECEIVE_BYTES = 65536
# A wait in the library is cut into slices of this length, so that close()
# on another thread and Ctrl-C are noticed while poll() waits.
_SLICE_MS = 200


class Frame(NamedTuple):
    """A frame from the server: its command code and payload (V110 payloads
    arrive de-scrambled)."""

    command: int
    payload: bytes

    def package(self) -> Package:
        """The payload in a Package, to read its fields in order."""
        return Package.wrap(self.payload, command=self.command)


class Reset(NamedTuple):
    """The connection ended while it was held open: the server closed or
    reset it, a socket call failed, or the server sent what is not a frame.
    ``reason`` says which, in the words zeffram-cli prints ("the server
    closed the connection", "the connection failed: socket error 10054
    connection reset by peer", "the server sent a malformed frame (...); the
    connection was closed"); ``errno`` is the socket error that ended it, 0
    when no socket call failed. Both are as they were when the reset
    happened."""

    reason: str
    errno: int


def _error_name(errno: int) -> str:
    # "10061 connection refused" -> "connection refused"
    return error_text(errno).partition(" ")[2]


class Connection(Requests):
    """One connection to one lobby server.

    ``host`` is a dotted IPv4 address or a host name (told apart here);
    ``connect_timeout`` (seconds) bounds the TCP connect, None leaves the
    system's limit; ``inbox_frames`` and ``inbox_bytes`` bound the inbox of
    received frames, by count and by payload bytes (None: the library's
    defaults, 4,096 frames and 4 MiB; a frame larger than the byte bound goes
    in once the inbox is empty). When the inbox is full the library stops
    reading the socket until poll() makes room, so no frame is ever lost.

    Requests may be called from any thread, also before connect(): they only
    queue a frame. Each returns None when the frame was queued and raises
    RequestRefused, with nothing queued, when not. A closed Connection raises
    ConnectionClosed from every method but close().
    """

    __slots__ = (
        "_handle",
        "_host",
        "_port",
        "_server_pending",
        "_poll_lock",
        "_buffer",
        "_command",
        "_version",
        "_length",
        "_reset_reason",
        "_reset_error",
        "__weakref__",
    )

    def __init__(
        self,
        host: str,
        port: int,
        *,
        connect_timeout: float | None = None,
        inbox_frames: int | None = None,
        inbox_bytes: int | None = None,
    ) -> None:
        self._handle = None
        if not isinstance(port, int) or not 0 < port <= 0xFFFF:
            raise ValueError(f"port {port!r} is not 1 .. 65535")
        self._host = utf8(host, "host")
        self._port = port
        for name, bound in (("inbox_frames", inbox_frames), ("inbox_bytes", inbox_bytes)):
            if bound is not None and not 0 < bound <= 0xFFFFFFFF:
                raise ValueError(f"{name} {bound!r} is not a positive count")
        milliseconds = 0
        if connect_timeout is not None:
            milliseconds = round(connect_timeout * 1000)
            if not 0 < milliseconds <= 0xFFFFFFFF:
                raise ValueError(f"connect_timeout {connect_timeout!r} is out of range")
        handle = _runtime.new_connection_handle()
        if milliseconds:
            lib.zf_set_connect_timeout(handle.ptr, milliseconds)
        if not lib.zf_inbox_enable(handle.ptr, inbox_frames or 0, inbox_bytes or 0):
            raise MemoryError("zf_inbox_enable failed")
        # The server is set just before connecting, after any use_socks():
        # with a proxy it becomes the proxy's target.
        self._server_pending = True
        self._poll_lock = threading.Lock()
        self._buffer = ctypes.create_string_buffer(_RECEIVE_BYTES)
        self._command = ctypes.c_uint16()
        self._version = ctypes.c_uint16()
        self._length = ctypes.c_uint32()
        self._reset_reason = ctypes.c_int()
        self._reset_error = ctypes.c_int()
        self._handle = handle
        _runtime.track(self)

    # ---- life -------------------------------------------------------------

    def _live(self):
        handle = self._handle
        if handle is None:
            raise closed_error()
        return handle

    def use_socks(
        self, version: int, host: str, port: int, user: str = "", password: str = ""
    ) -> None:
        """Goes through a SOCKS proxy: version 4 or 5 (0: no proxy), its host
        and port, and for SOCKS5 a user name and password ("" for none).
        Call before connect(). Raises ZefframError when a text is over 254
        bytes."""
        handle = self._live()
        if version not in (0, 4, 5):
            raise ValueError(f"SOCKS version {version!r} is not 4 or 5 (or 0)")
        if not isinstance(port, int) or not 0 <= port <= 0xFFFF:
            raise ValueError(f"port {port!r} is not 0 .. 65535")
        proxy_host = utf8(host, "host")
        name = utf8(user, "user")
        secret = utf8(password, "password")
        if not lib.zf_use_socks(handle.ptr, version, proxy_host, port, name, secret):
            raise ZefframError(message="use_socks refused (a text is over 254 bytes)")
        self._server_pending = True

    def connect(self) -> None:
        """Opens the connection (through the proxy if one is set) and starts
        receiving; on an open connection adds one hold (each connect() needs
        its disconnect()). Blocks up to the connect time-out, with the GIL
        released. Raises ConnectError with the error number."""
        handle = self._live()
        if self._server_pending:
            try:
                ipaddress.IPv4Address(self._host.decode())
                is_name = 0
            except ValueError:
                is_name = 1
            lib.zf_set_server(handle.ptr, self._host, self._port, is_name)
            self._server_pending = False
        if not lib.zf_connect(handle.ptr):
            errno = lib.zf_last_error(handle.ptr)
            raise ConnectError(
                errno,
                _error_name(errno),
                f"cannot connect to {self._host.decode()}:{self._port}",
            )

    def disconnect(self) -> None:
        """Releases one hold; the last one closes the connection (queued
        frames stay queued for the next connect()). The inbox keeps what it
        holds."""
        lib.zf_disconnect(self._live().ptr)

    def wait_for_disconnecting(self, timeout: float | None = None) -> bool:
        """Waits until the receiving thread has ended (None: no limit).
        True when it has."""
        ms = ZF_INFINITE if timeout is None else min(round(timeout * 1000), ZF_INFINITE - 1)
        return bool(lib.zf_wait_for_disconnecting(self._live().ptr, max(ms, 0)))

    def close(self) -> None:
        """Closes the connection and frees everything it holds. Idempotent.
        A call in progress on another thread finishes first (a waiting poll()
        within a fraction of a second) and then sees the connection closed."""
        self._handle = None

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open handle"
        return f"<zeffram.Connection {self._host.decode()}:{self._port} ({state})>"

    def __enter__(self) -> "Connection":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return self._handle is None

    @property
    def last_error(self) -> int:
        """The error number of the last failed socket operation (0 before the
        first failure; a success does not clear it)."""
        return lib.zf_last_error(self._live().ptr)

    def error_text(self) -> str:
        """last_error with its name: "10061 connection refused"."""
        return error_text(self.last_error)

    # ---- receiving ----------------------------------------------------------

    def fileno(self) -> int:
        """The inbox's wait handle: on POSIX a descriptor that is readable
        while an event waits (for selectors, asyncio's add_reader, gevent's
        wait_read); on Windows an event handle for WaitForSingleObject. Only
        wait on it; poll() takes the events. Valid until close()."""
        return lib.zf_inbox_wait_handle(self._live().ptr)

    @property
    def pending(self) -> int:
        """The number of events waiting in the inbox."""
        return lib.zf_inbox_count(self._live().ptr)

    def poll(self, timeout: float | None = 0.0) -> Frame | Reset | None:
        """Takes the next event: a Frame, a Reset, or None when nothing came
        within timeout seconds (0: do not wait; None: wait without limit).
        Events stay in the inbox across disconnect() and reconnects until
        polled. Several threads may poll; each event goes to one of them.
        Raises ConnectionClosed when the connection is (or gets) closed."""
        handle = self._live()
        if timeout is None:
            deadline = None
        elif timeout <= 0:
            return self._poll_once(handle, 0)
        else:
            deadline = time.monotonic() + timeout
        while True:
            if deadline is None:
                slice_ms = _SLICE_MS
            else:
                slice_ms = min(_SLICE_MS, max(0, round((deadline - time.monotonic()) * 1000)))
            event = self._poll_once(handle, slice_ms)
            if event is not None or (deadline is not None and time.monotonic() >= deadline):
                return event
            if self._handle is not handle:
                raise ConnectionClosed(message="the connection was closed while polling")

    def _poll_once(self, handle, timeout_ms: int) -> Frame | Reset | None:
        # The buffer and the out-values are the connection's, so one poller
        # at a time uses them; another one waits at most its own time-out.
        if not (
            self._poll_lock.acquire(timeout=timeout_ms / 1000)
            if timeout_ms
            else self._poll_lock.acquire(blocking=False)
        ):
            return None  # another poller is waiting in the library
        try:
            while True:
                result = lib.zf_inbox_poll_cause(
                    handle.ptr,
                    timeout_ms,
                    self._version,
                    self._command,
                    self._buffer,
                    len(self._buffer),
                    self._length,
                    self._reset_reason,
                    self._reset_error,
                )
                if result == ZF_POLL_FRAME:
                    return Frame(
                        self._command.value, ctypes.string_at(self._buffer, self._length.value)
                    )
                if result == ZF_POLL_NONE:
                    return None
                if result == ZF_POLL_RESET:
                    reason, errno = self._reset_reason.value, self._reset_error.value
                    return Reset(lib.zf_reset_text(reason, errno).decode("utf-8", "replace"), errno)
                if result == ZF_POLL_TOO_SMALL:
                    self._buffer = ctypes.create_string_buffer(self._length.value)
                    continue
                raise ZefframError(message=f"zf_inbox_poll returned {result}")
        finally:
            self._poll_lock.release()

    def __iter__(self) -> Iterator[Frame | Reset]:
        """Yields every event as it comes, waiting without limit; ends after
        a Reset or when the connection is closed."""
        while True:
            try:
                event = self.poll(None)
            except ConnectionClosed:
                return
            yield event
            if isinstance(event, Reset):
                return

    # ---- frames -------------------------------------------------------------

    def send_command(self, command: int, payload: bytes = b"") -> None:
        """Queues a frame: a plain (V100) frame for a command below 0x100,
        otherwise a numbered, scrambled (V110) one."""
        self._frame(lib.zf_send_command, command, payload, "send_command")

    def send_command_v100(self, command: int, payload: bytes = b"") -> None:
        """Queues a plain (V100) frame, whatever the command code."""
        self._frame(lib.zf_send_command_v100, command, payload, "send_command_v100")

    def send_command_v110(self, command: int, payload: bytes = b"") -> None:
        """Queues a numbered, scrambled (V110) frame, whatever the command
        code; the payload holds at most 65,524 bytes."""
        self._frame(lib.zf_send_command_v110, command, payload, "send_command_v110")

    def _frame(self, function, command: int, payload: bytes, name: str) -> None:
        handle = self._handle
        if handle is None:
            raise closed_error()
        if command >> 16:
            raise out_of_range(command=(command, 16, False))
        if type(payload) is not bytes:
            payload = bytes(memoryview(payload))  # any bytes-like object, never an int
        if not function(handle.ptr, command, len(payload), payload):
            raise refused_error(name)

    def send_package(self, package: Package) -> None:
        """Queues the package's bytes up to its position as one frame with its
        command (V100 for version 0x0100, V110 otherwise)."""
        handle = self._live()
        owned = package._live()
        if not lib.zf_send_package(handle.ptr, owned.ptr):
            raise refused_error("send_package")

    def reset_counter(self) -> None:
        """Restarts the sequence numbers of V110 frames (the next one is 1)."""
        lib.zf_reset_counter(self._live().ptr)

    def flush(self) -> None:
        """Writes the whole send queue to the socket now, on this thread."""
        lib.zf_flush(self._live().ptr)

    def clear_send_queue(self) -> int:
        """Drops every queued byte not sent yet; returns how many."""
        return lib.zf_clear_send_queue(self._live().ptr)

    def start_heartbeat(self, interval_ms: int) -> None:
        """Queues a heartbeat request every interval_ms milliseconds, from a
        thread of the library, until end_heartbeat() or close()."""
        handle = self._live()
        if interval_ms >> 32:
            raise out_of_range(interval_ms=(interval_ms, 32, False))
        if not lib.zf_start_heartbeat(handle.ptr, interval_ms):
            raise RequestRefused(message="start_heartbeat: the heartbeat did not start")

    def end_heartbeat(self) -> None:
        """Stops the heartbeat and waits for its thread."""
        lib.zf_end_heartbeat(self._live().ptr)


def _catalogue() -> dict[str, int]:
    codes = {}
    for name, cpp_method in REQUEST_METHODS.items():
        code = lib.zf_command_code(cpp_method.encode())
        if code < 0:
            raise ImportError(f"the loaded library has no request {cpp_method}")
        codes[name] = code
    return codes


REQUESTS: dict[str, int] = _catalogue()
"""Each request method's name -> the command code it sends (from the
library's command catalogue)."""
