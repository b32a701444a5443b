"""Connection: one connection to one lobby server, with a polled inbox."""

from __future__ import annotations

import ctypes
import ipaddress
import threading
import time
from typing import Callable, Iterator, NamedTuple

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
from ._runtime import out_of_range, utf8
from .errors import ConnectError, ConnectionClosed, RequestRefused, ZefframError
from .package import Package

# The longest payload the library receives; poll's buffer grows past it only
# if the library ever reports a longer one.
_RECEIVE_BYTES = 65536
# A wait in the library is cut into slices of this length, so that close()
# on another thread and Ctrl-C are noticed while poll() waits.
_SLICE_MS = 200
# Error numbers that say nothing about why a connection ended: a read that
# would block, or no failure at all.
_NO_CAUSE = (0, 10035, 10036)

_I32 = 1 << 31
_I64 = 1 << 63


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
    The library gives a reset no cause of its own: ``errno`` is the
    connection's last socket error when the reset is taken (after a reset by
    the peer that may be the library's own shutdown failing, 10057), 0 when
    none tells anything (an orderly close, a protocol error); ``reason`` is
    its name."""

    reason: str
    errno: int


def _error_name(errno: int) -> str:
    # "10061 connection refused" -> "connection refused"
    return error_text(errno).partition(" ")[2]


_REQUEST_METHODS: dict[str, str] = {}  # snake_case method -> C++ method name


def _request(cpp_method: str):
    """Marks a Connection method as the request the C++ method sends."""

    def mark(function):
        _REQUEST_METHODS[function.__name__] = cpp_method
        return function

    return mark


def _closed() -> ConnectionClosed:
    return ConnectionClosed(message="the connection is closed")


def _refused(name: str) -> RequestRefused:
    return RequestRefused(
        message=f"{name} not queued (the send queue is full or a text is over its limit)"
    )


def _two_numbers(name: str, cpp_method: str, doc: str) -> Callable[..., None]:
    """The request method `name(first, second)` of two u32 arguments."""
    function = getattr(lib, "zf_" + name)

    def request(self: Connection, first: int, second: int) -> None:
        handle = self._handle
        if handle is None:
            raise _closed()
        if (first | second) >> 32:
            raise out_of_range(first=(first, 32, False), second=(second, 32, False))
        if not function(handle.ptr, first, second):
            raise _refused(name)

    return _named(request, name, cpp_method, doc)


def _table_seat(name: str, cpp_method: str, doc: str) -> Callable[..., None]:
    """The request method `name(table, second, third)`: a u32 and two u8."""
    function = getattr(lib, "zf_" + name)

    def request(self: Connection, table: int, second: int, third: int) -> None:
        handle = self._handle
        if handle is None:
            raise _closed()
        if table >> 32 or (second | third) >> 8:
            raise out_of_range(
                table=(table, 32, False), second=(second, 8, False), third=(third, 8, False)
            )
        if not function(handle.ptr, table, second, third):
            raise _refused(name)

    return _named(request, name, cpp_method, doc)


def _named(request, name: str, cpp_method: str, doc: str):
    request.__name__ = name
    request.__qualname__ = f"Connection.{name}"
    request.__doc__ = doc
    return _request(cpp_method)(request)


# Connection(pacing=...): the names of ZF_PACING_DEFAULT and ZF_PACING_THROUGHPUT.
_PACINGS = {"default": 0, "throughput": 1}


class Connection:
    """One connection to one lobby server.

    ``host`` is a dotted IPv4 address or a host name (told apart here);
    ``connect_timeout`` (seconds) bounds the TCP connect, None leaves the
    system's limit; ``inbox_frames`` and ``inbox_bytes`` bound the inbox of
    received frames, by count and by payload bytes (None: the library's
    defaults, 4,096 frames and 4 MiB; a frame larger than the byte bound goes
    in once the inbox is empty). When the inbox is full the library stops
    reading the socket until poll() makes room, so no frame is ever lost.
    ``pacing`` (an addition) is "default", one frame received and one chunk
    sent per pass with a 1 ms sleep between passes, or "throughput", for busy
    connections: everything the socket takes and every frame a read holds,
    waiting instead of sleeping.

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
        pacing: str = "default",
    ) -> None:
        self._handle = None
        if pacing not in _PACINGS:
            raise ValueError(f"pacing {pacing!r} is not one of {', '.join(_PACINGS)}")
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
        lib.zf_set_pacing(handle.ptr, _PACINGS[pacing])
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
        self._handle = handle
        _runtime.track(self)

    # ---- life -------------------------------------------------------------

    def _live(self):
        handle = self._handle
        if handle is None:
            raise _closed()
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
                result = lib.zf_inbox_poll(
                    handle.ptr,
                    timeout_ms,
                    self._version,
                    self._command,
                    self._buffer,
                    len(self._buffer),
                    self._length,
                )
                if result == ZF_POLL_FRAME:
                    return Frame(
                        self._command.value, ctypes.string_at(self._buffer, self._length.value)
                    )
                if result == ZF_POLL_NONE:
                    return None
                if result == ZF_POLL_RESET:
                    errno = lib.zf_last_error(handle.ptr)
                    if errno in _NO_CAUSE:
                        return Reset("connection closed by the server", 0)
                    return Reset(_error_name(errno), errno)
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
            raise _closed()
        if command >> 16:
            raise out_of_range(command=(command, 16, False))
        if type(payload) is not bytes:
            payload = bytes(memoryview(payload))  # any bytes-like object, never an int
        if not function(handle.ptr, command, len(payload), payload):
            raise _refused(name)

    def send_package(self, package: Package) -> None:
        """Queues the package's bytes up to its position as one frame with its
        command (V100 for version 0x0100, V110 otherwise)."""
        handle = self._live()
        owned = package._live()
        if not lib.zf_send_package(handle.ptr, owned.ptr):
            raise _refused("send_package")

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

    # ---- hall requests --------------------------------------------------------
    # Texts are str (sent as UTF-8 or as the digest of their UTF-16 form, as
    # the request defines); numbers are int within their field's width.
    # Requests test the handle in line: a call of _live() would add a fifth
    # to the cost of a request.

    @_request("GetClientVer")
    def get_client_ver(self) -> None:
        """Asks for the client version."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if not lib.zf_get_client_ver(handle.ptr):
            raise _refused("get_client_ver")

    @_request("GetGameList")
    def get_game_list(self, game_id: int) -> None:
        """Asks for the game list."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if game_id >> 32:
            raise out_of_range(game_id=(game_id, 32, False))
        if not lib.zf_get_game_list(handle.ptr, game_id):
            raise _refused("get_game_list")

    @_request("GetServerList")
    def get_server_list(self, game_id: int) -> None:
        """Asks for the server list (game_id is not sent)."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if game_id >> 32:
            raise out_of_range(game_id=(game_id, 32, False))
        if not lib.zf_get_server_list(handle.ptr, game_id):
            raise _refused("get_server_list")

    @_request("Login")
    def login(self, user: str, password: str, second_password: str) -> None:
        """Logs in: the user name travels as UTF-8, both passwords only as
        their digests."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if not lib.zf_login(
            handle.ptr,
            utf8(user, "user"),
            utf8(password, "password"),
            utf8(second_password, "second_password"),
        ):
            raise _refused("login")

    @_request("Signup")
    def signup(self, id: int, first: str, second: str, value: int) -> None:
        """Signs up (both texts travel as digests)."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if (id | value) >> 32:
            raise out_of_range(id=(id, 32, False), value=(value, 32, False))
        if not lib.zf_signup(handle.ptr, id, utf8(first, "first"), utf8(second, "second"), value):
            raise _refused("signup")

    @_request("Logout")
    def logout(self, user_id: int) -> None:
        """Logs out. The library reports no result for this request: a full
        queue drops it silently."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if user_id >> 32:
            raise out_of_range(user_id=(user_id, 32, False))
        lib.zf_logout(handle.ptr, user_id)

    @_request("SendHeartBeat")
    def send_heartbeat(self, value: int) -> None:
        """Queues one heartbeat request with this value."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if value >> 32:
            raise out_of_range(value=(value, 32, False))
        if not lib.zf_send_heartbeat(handle.ptr, value):
            raise _refused("send_heartbeat")

    reflect_server_time = _two_numbers(
        "reflect_server_time", "ReflectServerTime", "Sends the server's time back."
    )

    @_request("LeaveHall")
    def leave_hall(self, user_id: int) -> None:
        """Leaves the hall."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if user_id >> 32:
            raise out_of_range(user_id=(user_id, 32, False))
        if not lib.zf_leave_hall(handle.ptr, user_id):
            raise _refused("leave_hall")

    @_request("SendChatMsg")
    def send_chat_msg(
        self, first: int, second: int, message: str, fourth: int, fifth: int
    ) -> None:
        """Sends a chat message (UTF-8)."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if (first | second | fourth) >> 32 or fifth >> 8:
            raise out_of_range(
                first=(first, 32, False),
                second=(second, 32, False),
                fourth=(fourth, 32, False),
                fifth=(fifth, 8, False),
            )
        if not lib.zf_send_chat_msg(
            handle.ptr, first, second, utf8(message, "message"), fourth, fifth
        ):
            raise _refused("send_chat_msg")

    # ---- table and seat requests ------------------------------------------------

    @_request("SitSeat")
    def sit_seat(self, table: int, second: int, third: int, fourth: int, text: str) -> None:
        """Sits down at a table."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if table >> 32 or (second | third | fourth) >> 8:
            raise out_of_range(
                table=(table, 32, False),
                second=(second, 8, False),
                third=(third, 8, False),
                fourth=(fourth, 8, False),
            )
        if not lib.zf_sit_seat(handle.ptr, table, second, third, fourth, utf8(text, "text")):
            raise _refused("sit_seat")

    leav_seat = _table_seat("leav_seat", "LeavSeat", "Leaves the seat.")
    view = _table_seat("view", "View", "Watches a table.")

    @_request("SetStatus")
    def set_status(self, first: int, status: int) -> None:
        """Sets the player's status."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32 or status >> 8:
            raise out_of_range(first=(first, 32, False), status=(status, 8, False))
        if not lib.zf_set_status(handle.ptr, first, status):
            raise _refused("set_status")

    @_request("Inqueue")
    def inqueue(self, first: int, second: int) -> None:
        """Joins the queue."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32 or second >> 8:
            raise out_of_range(first=(first, 32, False), second=(second, 8, False))
        if not lib.zf_inqueue(handle.ptr, first, second):
            raise _refused("inqueue")

    invite = _two_numbers("invite", "Invite", "Invites a player.")
    call = _two_numbers("call", "Call", "Calls a player.")
    go_out = _two_numbers("go_out", "GoOut", "Sends a player out.")

    # ---- bank and account-protection requests -------------------------------------

    @_request("AccessBank")
    def access_bank(self, first: int, amount: int, password: str) -> None:
        """Moves an amount in or out of the bank (the password as its digest)."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32 or (amount + _I64) >> 64:
            raise out_of_range(first=(first, 32, False), amount=(amount, 64, True))
        if not lib.zf_access_bank(handle.ptr, first, amount, utf8(password, "password")):
            raise _refused("access_bank")

    @_request("AccessBank")
    def access_bank_full(
        self,
        first: int,
        unused2: int,
        unused3: str,
        password: str,
        amount: int,
        unused6: int,
        unused7: int,
    ) -> None:
        """The long form of access_bank(): the same frame; the unused
        arguments are not sent."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if (first | unused6) >> 32 or unused2 >> 8 or unused7 >> 16 or (amount + _I64) >> 64:
            raise out_of_range(
                first=(first, 32, False),
                unused2=(unused2, 8, False),
                amount=(amount, 64, True),
                unused6=(unused6, 32, False),
                unused7=(unused7, 16, False),
            )
        if not lib.zf_access_bank_full(
            handle.ptr,
            first,
            unused2,
            utf8(unused3, "unused3"),
            utf8(password, "password"),
            amount,
            unused6,
            unused7,
        ):
            raise _refused("access_bank_full")

    @_request("ConfirmBankOperation")
    def confirm_bank_operation(
        self, first: int, second: int, third: str, fourth: str, amount: int, sixth: int
    ) -> None:
        """Confirms a bank operation (both texts as digests)."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if (first | sixth) >> 32 or second >> 8 or (amount + _I64) >> 64:
            raise out_of_range(
                first=(first, 32, False),
                second=(second, 8, False),
                amount=(amount, 64, True),
                sixth=(sixth, 32, False),
            )
        if not lib.zf_confirm_bank_operation(
            handle.ptr, first, second, utf8(third, "third"), utf8(fourth, "fourth"), amount, sixth
        ):
            raise _refused("confirm_bank_operation")

    @_request("QueryScoreMoney")
    def query_score_money(self, first: int) -> None:
        """Asks for the score and money."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32:
            raise out_of_range(first=(first, 32, False))
        if not lib.zf_query_score_money(handle.ptr, first):
            raise _refused("query_score_money")

    @_request("QueryScoreMoney")
    def query_score_money_full(self, first: int, unused2: int, unused3: str, unused4: str) -> None:
        """The long form of query_score_money(): the same frame; the unused
        arguments are not sent."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32 or unused2 >> 16:
            raise out_of_range(first=(first, 32, False), unused2=(unused2, 16, False))
        if not lib.zf_query_score_money_full(
            handle.ptr, first, unused2, utf8(unused3, "unused3"), utf8(unused4, "unused4")
        ):
            raise _refused("query_score_money_full")

    @_request("BankTransport")
    def bank_transport(self, first: int, amount: int) -> None:
        """Transfers an amount."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32 or (amount + _I64) >> 64:
            raise out_of_range(first=(first, 32, False), amount=(amount, 64, True))
        if not lib.zf_bank_transport(handle.ptr, first, amount):
            raise _refused("bank_transport")

    @_request("BankTransport")
    def bank_transport_full(
        self, first: int, unused2: int, unused3: int, unused4: int, amount: int
    ) -> None:
        """The long form of bank_transport(): the same frame; the unused
        arguments are not sent."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32 or (unused2 | unused3) >> 16 or ((unused4 + _I64) | (amount + _I64)) >> 64:
            raise out_of_range(
                first=(first, 32, False),
                unused2=(unused2, 16, False),
                unused3=(unused3, 16, False),
                unused4=(unused4, 64, True),
                amount=(amount, 64, True),
            )
        if not lib.zf_bank_transport_full(handle.ptr, first, unused2, unused3, unused4, amount):
            raise _refused("bank_transport_full")

    @_request("BindHardwareId")
    def bind_hardware_id(self, first: int, hardware_id: str) -> None:
        """Binds the account to a hardware id (sent as its digest)."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32:
            raise out_of_range(first=(first, 32, False))
        if not lib.zf_bind_hardware_id(handle.ptr, first, utf8(hardware_id, "hardware_id")):
            raise _refused("bind_hardware_id")

    @_request("UnBindHardwareId")
    def unbind_hardware_id(self, first: int, second: str, third: str, fourth: str) -> None:
        """Unbinds a hardware id: second and fourth as digests, third as
        UTF-8 of at most 255 bytes."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32:
            raise out_of_range(first=(first, 32, False))
        if not lib.zf_unbind_hardware_id(
            handle.ptr, first, utf8(second, "second"), utf8(third, "third"), utf8(fourth, "fourth")
        ):
            raise _refused("unbind_hardware_id")

    @_request("BanMac")
    def ban_mac(self, first: int, text: str, third: int) -> None:
        """Bans a machine (a V110 frame; text at most 65,514 UTF-8 bytes)."""
        handle = self._handle
        if handle is None:
            raise _closed()
        if first >> 32 or (third + _I32) >> 32:
            raise out_of_range(first=(first, 32, False), third=(third, 32, True))
        if not lib.zf_ban_mac(handle.ptr, first, utf8(text, "text"), third):
            raise _refused("ban_mac")


def _catalogue() -> dict[str, int]:
    codes = {}
    for name, cpp_method in _REQUEST_METHODS.items():
        code = lib.zf_command_code(cpp_method.encode())
        if code < 0:
            raise ImportError(f"the loaded library has no request {cpp_method}")
        codes[name] = code
    return codes


REQUESTS: dict[str, int] = _catalogue()
"""Each request method's name -> the command code it sends (from the
library's command catalogue)."""
