"""Connection: one connection to one lobby server, with a polled inbox."""

from __future__ import annotations

import collections
import ctypes
import os
import threading
import time
from typing import Callable, ClassVar, Iterator

from . import _runtime
from . import statistics as _statistics
from ._library import (
    ZF_INFINITE,
    ZF_POLL_FRAME,
    ZF_POLL_NONE,
    ZF_POLL_RESET,
    ZF_POLL_TOO_SMALL,
    error_text,
    lib,
)
from ._options import DEFAULTS as OPTION_DEFAULTS
from ._options import Options, Socks
from ._requests import Requests
from ._runtime import Owned, closed_error, out_of_range, refused_error, utf8
from .address import format_address, parse_address
from .catalogue import REQUESTS
from .errors import ConnectError, ConnectionClosed, ZefframError
from .events import Frame, Reset
from .group import Group
from .package import Package
from .replies import Reply, ReplyWait, matcher
from .statistics import Statistics

__all__ = ["REQUESTS", "Connection", "Frame", "Reset"]

# The longest payload the library receives; poll's buffer grows past it only
# if the library ever reports a longer one.
_RECEIVE_BYTES = 65536
# The held events of every connection that has none (see Connection._hold):
# never appended to.
_NOTHING_HELD: collections.deque[Frame | Reset] = collections.deque()
# A wait in the library is cut into slices of this length, so that close()
# on another thread and Ctrl-C are noticed while poll() waits.
_SLICE_MS = 200


class _PollOut:
    """The payload buffer and out-values of one zf_inbox_poll_cause call.
    Shared by every connection, one per call in progress (SPARE holds those
    that no call uses; list.pop and append are atomic), instead of a set per
    connection: a load test has thousands of connections and a few threads."""

    __slots__ = ("buffer", "version", "command", "length", "reason", "error")

    SPARE: ClassVar[list[_PollOut]] = []

    def __init__(self) -> None:
        self.buffer = ctypes.create_string_buffer(_RECEIVE_BYTES)
        self.version = ctypes.c_uint16()
        self.command = ctypes.c_uint16()
        self.length = ctypes.c_uint32()
        self.reason = ctypes.c_int()
        self.error = ctypes.c_int()


def _error_name(errno: int) -> str:
    # "10061 connection refused" -> "connection refused"
    return error_text(errno).partition(" ")[2]


class Connection(Requests, Options):
    """One connection to one lobby server.

    ``host`` is an IPv4 or IPv6 address or a host name (the library tells
    which); without ``port`` it is an address as the tools write one,
    ``"HOST:PORT"``, ``"lobby://HOST:PORT"`` or ``"[IPV6]:PORT"``
    (``zeffram.parse_address``);
    ``inbox_frames`` and ``inbox_bytes`` bound the inbox of
    received frames, by count and by payload bytes (None: the library's
    defaults, 4,096 frames and 4 MiB; a frame larger than the byte bound goes
    in once the inbox is empty). When the inbox is full the library stops
    reading the socket until poll() makes room, so no frame is ever lost.
    The other keyword arguments set the connection's options, each also a
    property (docs/options.md): ``pacing`` ("throughput" unless given: the
    bindings default to the throughput pacing; "default" asks for the
    library's own), ``address_racing``, ``connect_timeout`` (seconds),
    ``heartbeat_interval`` (seconds, None: off) and ``socks`` (a Socks).
    ``group`` (a zeffram.Group): the connection is served by the group's
    I/O threads instead of a daemon thread of its own (pacing then does not
    apply).
    Creating one raises MemoryError when memory ran out; the inbox's wait
    handle (a descriptor on POSIX) is made by the first fileno(), which
    raises OSError when the process has run out of them.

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
        "_held",
        "_options",
        "_lost",
        "__weakref__",
    )

    def __init__(
        self,
        host: str,
        port: int | None = None,
        *,
        inbox_frames: int | None = None,
        inbox_bytes: int | None = None,
        group: Group | None = None,
        **options: object,
    ) -> None:
        self._handle = None
        if port is None:  # one text: "HOST:PORT" or "lobby://HOST:PORT"
            host, port = parse_address(host)
        if not isinstance(port, int) or not 0 < port <= 0xFFFF:
            raise ValueError(f"port {port!r} is not 1 .. 65535")
        self._host = utf8(host, "host")
        self._port = port
        for name, bound in (("inbox_frames", inbox_frames), ("inbox_bytes", inbox_bytes)):
            if bound is not None and not 0 < bound <= 0xFFFFFFFF:
                raise ValueError(f"{name} {bound!r} is not a positive count")
        handle = _runtime.new_connection_handle()
        if not lib.zf_inbox_enable(handle.ptr, inbox_frames or 0, inbox_bytes or 0):
            del handle  # at once, not with the traceback that keeps this frame
            raise MemoryError("zf_inbox_enable failed")
        # The server is set just before connecting, after any use_socks():
        # with a proxy it becomes the proxy's target.
        self._server_pending = True
        self._poll_lock = threading.Lock()
        # Frames that came while request() waited and did not answer it: a
        # deque of its own once there are any (_hold), until then the shared
        # empty one (an empty deque is over 600 bytes, and a load test has
        # thousands of connections).
        self._held = _NOTHING_HELD
        # The Reset that ended the connection, once taken from the inbox, until
        # the next connect(): request() raises it at once, sending nothing.
        self._lost: Reset | None = None
        self._options = dict(OPTION_DEFAULTS)
        if group is not None:
            # The group's handle goes only after this connection's.
            handle._keep = group._live()
            group._join(handle.ptr, self)
            lib.zf_set_group(handle.ptr, handle._keep.ptr)
        self._handle = handle
        try:
            self._set_options(options)
        except BaseException:
            self._handle = None
            del handle
            raise
        _runtime.track(self)

    # ---- life -------------------------------------------------------------

    def _live(self) -> Owned:
        handle = self._handle
        if handle is None:
            raise closed_error()
        return handle

    def use_socks(
        self, version: int, host: str, port: int, user: str = "", password: str = ""
    ) -> None:
        """Goes through a SOCKS proxy: the ``socks`` option set to
        Socks(version, host, port, user, password). Call before connect()."""
        self.socks = Socks(version, host, port, user, password)

    def _server_changed(self) -> None:
        self._server_pending = True

    def connect(self) -> None:
        """Opens the connection (through the proxy if one is set) and starts
        receiving; on an open connection adds one hold (each connect() needs
        its disconnect()). Blocks up to the connect time-out, with the GIL
        released. Raises ConnectError with the error number; the exception
        does not keep the connection alive, so a connection dropped after a
        failed connect() releases its handle and descriptors at once."""
        handle = self._live()
        if self._server_pending:
            # The library tells a literal (IPv4 or IPv6) from a name.
            lib.zf_set_server_host(handle.ptr, self._host, self._port)
            self._server_pending = False
        if lib.zf_connect(handle.ptr):
            self._lost = None
        else:
            # A failed proxy handshake leaves last_error as it was.
            errno = lib.zf_proxy_error(handle.ptr) or lib.zf_last_error(handle.ptr)
            error = ConnectError(
                errno,
                _error_name(errno),
                f"cannot connect to {format_address(self._host.decode(), self._port)}",
            )
            # The traceback keeps this frame: it must not keep the connection
            # (its handle and descriptors) alive once the caller lets go.
            del handle, self
            raise error

    def disconnect(self) -> None:
        """Releases one hold; the last one closes the connection (queued
        frames stay queued for the next connect()). The inbox keeps what it
        holds."""
        lib.zf_disconnect(self._live().ptr)

    def disconnect_after_sending(self, timeout: float = 5.0) -> int:
        """Addition: disconnect() that delivers what is queued first. The
        call that closes waits up to ``timeout`` seconds in all for the send
        queue to go out and the server to close its side after an orderly
        close (with the GIL released); returns the bytes still queued (0 when
        everything went), which stay for the next connect()."""
        ms = min(max(round(timeout * 1000), 0), 0x7FFFFFFF)
        return int(lib.zf_disconnect_after_sending(self._live().ptr, ms))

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
        return f"<zeffram.Connection {format_address(self._host.decode(), self._port)} ({state})>"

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

    @property
    def proxy_error(self) -> int:
        """Addition: why the SOCKS handshake of the latest opening connect()
        failed: ERROR_PROXY_HANDSHAKE, or 10060 when the time-out cut it
        short; 0 when that connect() did not fail in the handshake. A failed
        handshake does not change last_error."""
        return lib.zf_proxy_error(self._live().ptr)

    def error_text(self) -> str:
        """last_error with its name: "10061 connection refused"."""
        return error_text(self.last_error)

    # ---- receiving ----------------------------------------------------------

    def fileno(self) -> int:
        """The inbox's wait handle: on POSIX a descriptor that is readable
        while an event waits (for selectors, asyncio's add_reader, gevent's
        wait_read); on Windows an event handle for WaitForSingleObject. Only
        wait on it; poll() takes the events. Valid until close()."""
        return _runtime.wait_handle(lib.zf_inbox_wait_handle, self._live().ptr)

    @property
    def pending(self) -> int:
        """The number of events waiting in the inbox (with the frames that
        request() held back)."""
        return lib.zf_inbox_count(self._live().ptr) + len(self._held)

    def poll(self, timeout: float | None = 0.0) -> Frame | Reset | None:
        """Takes the next event: a Frame, a Reset, or None when nothing came
        within timeout seconds (0: do not wait; None: wait without limit).
        Events stay in the inbox across disconnect() and reconnects until
        polled. Several threads may poll; each event goes to one of them.
        Raises ConnectionClosed when the connection is (or gets) closed.

        Frames that request() held back come first; fileno() does not
        signal them (poll(0) until None before waiting on it).

        A timeout above 0 waits inside the library, which blocks the whole
        thread: under gevent, every greenlet. There wait cooperatively on
        fileno() (``gevent.socket.wait_read(conn.fileno(), timeout)``, POSIX)
        and then take the events with poll(0), as zeffram.locust does."""
        handle = self._live()
        if self._held:
            return self._held.popleft()
        return self._poll_inbox(handle, timeout)

    def _poll_inbox(self, handle, timeout: float | None) -> Frame | Reset | None:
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
        # One poller at a time per connection; another one waits at most its
        # own time-out.
        if not (
            self._poll_lock.acquire(timeout=timeout_ms / 1000)
            if timeout_ms
            else self._poll_lock.acquire(blocking=False)
        ):
            return None  # another poller is waiting in the library
        try:
            out = _PollOut.SPARE.pop()
        except IndexError:  # every one is in a call
            out = _PollOut()
        try:
            while True:
                result = lib.zf_inbox_poll_cause(
                    handle.ptr,
                    timeout_ms,
                    out.version,
                    out.command,
                    out.buffer,
                    len(out.buffer),
                    out.length,
                    out.reason,
                    out.error,
                )
                if result == ZF_POLL_FRAME:
                    return Frame(out.command.value, ctypes.string_at(out.buffer, out.length.value))
                if result == ZF_POLL_NONE:
                    return None
                if result == ZF_POLL_RESET:
                    reason, errno = out.reason.value, out.error.value
                    reset = Reset(lib.zf_reset_text(reason, errno).decode("utf-8", "replace"), errno)
                    self._lost = reset
                    return reset
                if result == ZF_POLL_TOO_SMALL:
                    out.buffer = ctypes.create_string_buffer(out.length.value)
                    continue
                raise ZefframError(message=f"zf_inbox_poll returned {result}")
        finally:
            _PollOut.SPARE.append(out)
            self._poll_lock.release()

    def request(
        self,
        name: str,
        *args: object,
        reply: Reply = None,
        timeout: float = 5.0,
        other: Callable[[Frame], object] | None = None,
    ) -> Frame | None:
        """Sends the request method ``name`` with ``args`` (``request("login",
        "alice", pw, pw2)`` is ``login("alice", pw, pw2)``) and waits up to
        ``timeout`` seconds for its reply, which it returns: by default the
        first frame after it with the request's command code (the lobby
        answers so); ``reply`` may name another code, give a matcher
        (``Frame -> bool``), or be False to send without waiting (returns
        None). Frames that came before the call or that do not answer it go
        to ``other``, or else are held for the next poll(). Raises
        ReplyTimeout, ConnectionLost (a reset while waiting; the Reset is not
        held), and what the request method raises (nothing was sent then).

        One waiting request at a time per connection (others may poll on
        other threads; a frame they take is not seen here)."""
        match = matcher(name, reply)
        handle = self._live()
        wait = ReplyWait(name, match, other if other is not None else self._hold)
        self._before_request(handle, wait)
        getattr(self, name)(*args)
        if match is None:
            return None
        deadline = time.monotonic() + timeout
        while (remaining := deadline - time.monotonic()) > 0:
            event = self._poll_inbox(handle, remaining)
            if event is not None and (frame := wait.take(event)) is not None:
                return frame
            if self._handle is not handle:
                raise ConnectionClosed(message=f"{name}: the connection was closed while waiting")
        raise wait.timed_out(timeout)

    def _hold(self, event: Frame | Reset) -> None:
        """Keeps an event that request() took and that did not answer it, for
        poll(). Never appends to the shared empty deque."""
        if not self._held:
            self._held = collections.deque()
        self._held.append(event)

    def _before_request(self, handle: Owned, wait: ReplyWait) -> None:
        """What is in the inbox now cannot answer a request not yet sent; a
        reset among it, or one taken before, ends the call with
        ConnectionLost before anything is sent."""
        while (event := self._poll_once(handle, 0)) is not None:
            wait.take_early(event)
        if wait.awaits_reply and self._lost is not None:
            wait.take_early(self._lost)

    def __iter__(self) -> Iterator[Frame | Reset]:
        """Yields every event as it comes, waiting without limit; ends after
        a Reset or when the connection is closed."""
        while True:
            try:
                event = self.poll(None)
            except ConnectionClosed:
                return
            if event is None:  # not returned without a time limit
                continue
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

    def statistics(self) -> Statistics:
        """The connection's counters (see Statistics); any thread."""
        return _statistics.read(self._live().ptr)

    def start_heartbeat(self, interval_ms: int) -> None:
        """The ``heartbeat_interval`` option in milliseconds, as earlier
        releases spelled it: queues a heartbeat every interval_ms."""
        if not isinstance(interval_ms, int) or interval_ms >> 32 or interval_ms < 0:
            raise out_of_range(interval_ms=(interval_ms, 32, False))
        self.heartbeat_interval = interval_ms / 1000

    def end_heartbeat(self) -> None:
        """The ``heartbeat_interval`` option set to None: stops the heartbeat
        and waits for its thread."""
        self.heartbeat_interval = None
