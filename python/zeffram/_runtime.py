"""What every part of the package shares: the library's start-up, owned
handles, and the conversion of texts and numbers for the C interface."""

from __future__ import annotations

import atexit
import ctypes
import os
import threading
import weakref
from typing import Any, Callable

from ._library import DEBUG_FN, lib
from .errors import ConnectionClosed, RequestRefused, ZefframError

# Reentrant: a handle can be freed (and count itself off) by a garbage
# collection that runs while this thread holds the lock.
_lock = threading.RLock()
# zf_init calls not yet matched by zf_uninit: each one starts the socket
# library once more (on Windows a WSAStartup), so uninit() ends them all.
_starts = 0
_live_connections = 0  # connection handles not destroyed yet
_connections: weakref.WeakSet[Any] = weakref.WeakSet()  # objects to close at exit


class Owned:
    """One C handle, destroyed when the last reference to this object goes.

    A call into the library keeps the Owned object in a local variable for
    the call's duration, so a close() on another thread (which only drops the
    owner's reference) can never free the handle under a call in progress:
    the destroy runs when that call has returned.
    """

    __slots__ = ("ptr", "_destroy", "_connection", "_keep", "__weakref__")

    def __init__(
        self, ptr: int, destroy: Callable[[int], object], connection: bool, keep: object = None
    ) -> None:
        self.ptr = ptr
        self._destroy = destroy
        self._connection = connection
        self._keep = keep  # what the handle borrows: released after the destroy

    def __del__(self) -> None:
        self._destroy(self.ptr)
        if self._connection:
            _connection_destroyed()


def _connection_destroyed() -> None:
    global _live_connections
    with _lock:
        _live_connections -= 1


def new_connection_handle() -> Owned:
    """Creates a connection handle, starting the library first when needed."""
    global _live_connections
    with _lock:
        if not _starts:
            _start(None)
        ptr = lib.zf_connection_create()
        if not ptr:
            raise MemoryError("zf_connection_create failed")
        _live_connections += 1
    return Owned(ptr, lib.zf_connection_destroy, True)


def new_group_handle(threads: int) -> Owned:
    """Creates a group handle (zf_group_create), starting the library first
    when needed. It counts as a connection handle for uninit(): a group's
    threads end before the library does."""
    global _live_connections
    with _lock:
        if not _starts:
            _start(None)
        ptr = lib.zf_group_create(threads)
        if not ptr:
            raise MemoryError("zf_group_create failed")
        _live_connections += 1
    return Owned(ptr, lib.zf_group_destroy, True)


def track(connection: object) -> None:
    """Registers a Connection to be closed when the interpreter exits."""
    _connections.add(connection)


def _start(log_path: str | None) -> None:
    global _starts
    path = None if log_path is None else log_path.encode("utf-8")
    ctypes.set_errno(0)
    if not lib.zf_init(path):
        if log_path is None:
            raise ZefframError(message="zf_init: start-up failed")
        why = ctypes.get_errno()
        _starts += 1  # the sockets stay started when only the log failed
        reason = f": {os.strerror(why)}" if why else ""
        raise ZefframError(message=f"zf_init: cannot open the traffic log {log_path!r}{reason}")
    _starts += 1


def init(log_path: str | None = None) -> None:
    """Starts the library; with a path, (re)opens the traffic log there.

    Optional: the first Connection starts the library by itself. Calling it
    again with a path closes the current traffic log and opens the new one.
    Raises ZefframError when the log cannot be opened.
    """
    with _lock:
        _start(log_path)


def uninit() -> None:
    """Ends every start of the library, init()'s and the first Connection's
    (and closes the traffic log).

    Raises ZefframError while a connection handle still exists: close every
    Connection first. Does nothing when the library was not started.
    """
    with _lock:
        if _live_connections and _starts:
            raise ZefframError(
                message=f"uninit: {_live_connections} connection(s) not closed yet"
            )
        _end_all()


def _end_all() -> None:
    # REQUIRES: _lock held.
    global _starts
    while _starts:
        lib.zf_uninit()
        _starts -= 1


_debug_receiver = None  # the ctypes callback, kept alive while installed


def set_debug_receiver(receiver: Callable[[str], object] | None) -> None:
    """Sends every debug line of the library (one per chunk sent, one per
    frame header received) to receiver(line: str), on the library's own
    threads; None removes it. The receiver must return promptly and must not
    call into zeffram. An exception it raises is reported (as by
    sys.unraisablehook) and goes no further."""
    global _debug_receiver
    if receiver is None:
        lib.zf_set_debug_receiver(ctypes.cast(None, DEBUG_FN), None)  # type: ignore[arg-type]
        _debug_receiver = None
        return
    deliver = receiver
    callback = DEBUG_FN(lambda line, _context: deliver(line.decode("utf-8", "replace")))
    lib.zf_set_debug_receiver(callback, None)
    _debug_receiver = callback  # the previous one is no longer called now


@atexit.register
def _at_exit() -> None:
    # No library thread may call into an interpreter that is going away.
    if _debug_receiver is not None:
        set_debug_receiver(None)
    for connection in list(_connections):
        connection.close()
    # A handle still held by a call in progress on another thread keeps the
    # library started; the process ends anyway.
    with _lock:
        if not _live_connections:
            _end_all()


def utf8(text: str, name: str) -> bytes:
    """A text argument as NUL-terminated UTF-8 for the library.

    An unpaired surrogate becomes U+FFFD, as the library does with UTF-16;
    a NUL character raises ValueError (the library would end the text there).
    """
    if "\0" in text:
        raise ValueError(f"{name} contains a NUL character")
    try:
        return text.encode()
    except UnicodeEncodeError:
        return text.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace").encode()
    except AttributeError:
        raise TypeError(f"{name} must be str, not {type(text).__name__}") from None


def wait_handle(function: Callable[[int], int], ptr: int) -> int:
    """A wait handle the library makes on first use (zf_inbox_wait_handle,
    zf_group_wait_handle); OSError with its errno when it could not (on POSIX
    it is a descriptor: running out of them is the usual cause)."""
    ctypes.set_errno(0)
    handle = function(ptr)
    if handle == -1:
        errno = ctypes.get_errno()
        raise OSError(errno, f"{function.__name__}: {os.strerror(errno) if errno else 'failed'}")
    return handle


def closed_error() -> ConnectionClosed:
    """The error of a call on a closed Connection."""
    return ConnectionClosed(message="the connection is closed")


def refused_error(name: str) -> RequestRefused:
    """The error of a request (or frame) that the library did not queue."""
    return RequestRefused(
        message=f"{name} not queued (the send queue is full or a text is over its limit)"
    )


def seconds_to_ms(value: float, name: str, low_ms: int, high_ms: int) -> int:
    """A time in seconds as the library's milliseconds, low_ms .. high_ms
    (a value within half a millisecond of a bound is taken as the bound).
    Raises TypeError for what is no number and ValueError outside the
    bounds (also for a NaN)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a number of seconds, not {type(value).__name__}")
    if not (low_ms - 0.5) / 1000 <= value <= (high_ms + 0.5) / 1000:
        raise ValueError(f"{name} {value!r} is not {low_ms / 1000:g} .. {high_ms / 1000:g} seconds")
    return min(max(round(value * 1000), low_ms), high_ms)


def out_of_range(**arguments: tuple[int, int, bool]) -> Exception:
    """The error for the first argument outside its width.

    Each keyword is argument=(value, bits, signed). Called only once a range
    test has failed, so the fast path pays nothing for the message.
    """
    for name, (value, bits, signed) in arguments.items():
        if not isinstance(value, int):
            return TypeError(f"{name} must be int, not {type(value).__name__}")
        low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
        if not low <= value <= high:
            return OverflowError(f"{name}={value} is outside {low} .. {high}")
    return ValueError("arguments out of range")  # not reached when the test was right
