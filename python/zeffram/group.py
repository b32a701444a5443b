"""Group: many connections served by a few I/O threads of the library."""

from __future__ import annotations

from . import _runtime
from ._library import lib
from ._runtime import closed_error

__all__ = ["Group"]


class Group:
    """I/O threads of the library that serve the connections created with
    ``group=`` this group, in place of a daemon thread per connection: for
    programs with thousands of connections (bots, load tests). Each
    connection behaves as with a daemon thread of its own (frame order, its
    inbox, resets, statistics); its heartbeat is a timer of a group thread.
    ``threads`` (1 .. 64) spreads the connections over that many threads.

    close() (or the last reference going) closes the group's open
    connections, as Connection.close() would close them but without a
    Reset, and ends its threads; those connections can connect again,
    each on a daemon thread of its own. Every Connection keeps its group
    alive.
    """

    __slots__ = ("_handle", "__weakref__")

    def __init__(self, threads: int = 1) -> None:
        if not isinstance(threads, int) or not 1 <= threads <= 64:
            raise ValueError(f"threads {threads!r} is not 1 .. 64")
        self._handle = None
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
