"""Group: many connections served by a few I/O threads of the library."""

from __future__ import annotations

import ctypes
import weakref
from typing import TYPE_CHECKING

from . import _runtime
from ._library import lib
from ._runtime import closed_error

if TYPE_CHECKING:
    from .connection import Connection

__all__ = ["Group"]


class Group:
    """I/O threads of the library that serve the connections created with
    ``group=`` this group, in place of a daemon thread per connection: for
    programs with thousands of connections (bots, load tests). Each
    connection behaves as with a daemon thread of its own (frame order, its
    inbox, resets, statistics); its heartbeat is a timer of a group thread.
    ``threads`` (1 .. 64) spreads the connections over that many threads.

    One wait for all of them: fileno() is ready while a connection of the
    group has had an event since ready() last named it, and ready() names
    those connections. An event loop with thousands of connections watches
    that one handle instead of each connection's fileno() (which is then
    never made: one descriptor per connection, its socket).

    close() (or the last reference going) closes the group's open
    connections, as Connection.close() would close them but without a
    Reset, and ends its threads; those connections can connect again,
    each on a daemon thread of its own. Every Connection keeps its group
    alive.
    """

    __slots__ = ("_handle", "_members", "_taken", "__weakref__")

    _READY_AT_ONCE = 256

    def __init__(self, threads: int = 1) -> None:
        if not isinstance(threads, int) or not 1 <= threads <= 64:
            raise ValueError(f"threads {threads!r} is not 1 .. 64")
        self._handle = None
        # The group's connections by their handle, for ready(); a closed
        # one is never named again, and its entry goes with it.
        self._members: weakref.WeakValueDictionary[int, Connection] = weakref.WeakValueDictionary()
        self._taken = (ctypes.c_void_p * self._READY_AT_ONCE)()
        handle = _runtime.new_group_handle(threads)
        if lib.zf_group_thread_count(handle.ptr) == 0:
            del handle
            raise OSError("the group's threads could not be started")
        self._handle = handle

    def _live(self) -> _runtime.Owned:
        handle = self._handle
        if handle is None:
            raise closed_error()
        return handle

    @property
    def threads(self) -> int:
        """The number of I/O threads."""
        return int(lib.zf_group_thread_count(self._live().ptr))

    @property
    def connections(self) -> int:
        """The connections the group serves at the moment."""
        return int(lib.zf_group_connection_count(self._live().ptr))

    def fileno(self) -> int:
        """The group's wait handle: on POSIX a descriptor that is readable
        while ready() has connections to name (for selectors, asyncio's
        add_reader, gevent's io watchers); on Windows an event handle. Only
        wait on it. When the group ends (close() and the last Connection
        gone) it is left ready, so a wait on it returns; stop watching it
        before closing the group."""
        return _runtime.wait_handle(lib.zf_group_wait_handle, self._live().ptr)

    def ready(self) -> list[Connection]:
        """Takes the connections that have had an event (a frame or a reset
        in their inbox) since they were last named, each once, in the order
        they had it. A connection named here is named again only for its
        next event: take its events with poll(0) until None, or look at
        ``pending`` before waiting again."""
        handle = self._live()
        members, taken, named = self._members, self._taken, []
        while True:
            n = lib.zf_group_poll_ready(handle.ptr, taken, self._READY_AT_ONCE)
            for ptr in taken[:n]:
                connection = members.get(ptr) if ptr else None
                if connection is not None:
                    named.append(connection)
            if n < self._READY_AT_ONCE:
                return named

    def _join(self, ptr: int, connection: Connection) -> None:
        self._members[ptr] = connection

    def close(self) -> None:
        """Ends the group once no Connection holds it any more (at once when
        none does). Closing twice does nothing."""
        self._handle = None

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> Group:
        return self

    def __exit__(self, *_exc: object) -> None:
        self.close()
