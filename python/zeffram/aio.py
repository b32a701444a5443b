"""zeffram for asyncio: the same Connection, awaited.

    import zeffram.aio

    async with zeffram.aio.Connection("lobby://127.0.0.1:7000") as lobby:
        await lobby.connect()
        reply = await lobby.request("login", "alice", "secret", "second secret")
        async for event in lobby:          # every Frame, until a Reset
            ...

Requests queue their frame at once, as in ``zeffram.Connection`` (call them
directly, ``lobby.login(...)``). Waiting for frames is done by the event
loop on the inbox's wait handle (``fileno()``), so no thread waits for them;
only connect() and close(), which block in the library, run on the loop's
default executor. On Windows, where the wait handle is no socket, each wait
runs there too.

Thread safety: one event loop per Connection.
"""

from __future__ import annotations

import asyncio
import os
from types import TracebackType
from typing import Any, AsyncIterator, Callable

from . import connection as _connection
from .events import Frame, Reset
from .errors import ConnectionClosed
from .replies import Reply, ReplyWait, matcher

__all__ = ["Connection"]

# Windows: the wait handle is an event, which the selector loop cannot watch.
_WAIT_IN_EXECUTOR = os.name == "nt"


class Connection:
    """``zeffram.Connection`` for asyncio; takes the same arguments. The
    synchronous connection is ``.sync`` (for use_socks() and the like)."""

    __slots__ = ("sync", "_waiting", "_closing")

    def __init__(self, host: str, port: int | None = None, **options: Any) -> None:
        self.sync = _connection.Connection(host, port, **options)
        # The waits in progress, which close() ends.
        self._waiting: set[asyncio.Future[None]] = set()
        self._closing = False

    def __getattr__(self, name: str) -> Any:
        # The request methods and the other calls that do not block.
        return getattr(self.sync, name)

    async def __aenter__(self) -> Connection:
        return self

    async def __aexit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        await self.close()

    async def connect(self) -> None:
        """``Connection.connect()``, on the default executor."""
        await asyncio.get_running_loop().run_in_executor(None, self.sync.connect)

    async def close(self) -> None:
        """Closes the connection (on the default executor: closing waits for
        the library's receiving thread). Idempotent."""
        if not self.sync.closed:
            self._closing = True
            for ready in self._waiting:
                if not ready.done():
                    ready.set_result(None)
            await asyncio.get_running_loop().run_in_executor(None, self.sync.close)

    async def poll(self, timeout: float | None = None) -> Frame | Reset | None:
        """The next event: a Frame, a Reset, or None when nothing came within
        timeout seconds (None: wait without limit). Raises ConnectionClosed
        when the connection is (or gets) closed."""
        loop = asyncio.get_running_loop()
        deadline = None if timeout is None else loop.time() + timeout
        while (event := self.sync.poll(0)) is None:
            remaining = None if deadline is None else deadline - loop.time()
            if remaining is not None and remaining <= 0:
                return None
            await self._readable(remaining)
        return event

    async def request(
        self,
        name: str,
        *args: object,
        reply: Reply = None,
        timeout: float = 5.0,
        other: Callable[[Frame], object] | None = None,
    ) -> Frame | None:
        """``Connection.request``, awaited: sends the request and returns its
        reply Frame (None with ``reply=False``). Raises ReplyTimeout and
        ConnectionLost as the synchronous one does."""
        sync = self.sync
        # Frames held by earlier requests stay held; the inbox's own are
        # from before this request.
        wait = ReplyWait(name, matcher(name, reply), other or sync._hold)
        handle = sync._live()
        sync._before_request(handle, wait)
        getattr(sync, name)(*args)
        if reply is False:
            return None
        loop = asyncio.get_running_loop()
        deadline = loop.time() + timeout
        # The reply cannot be there yet: the wait comes first (it ends at
        # once when an event is already waiting).
        while (remaining := deadline - loop.time()) > 0:
            await self._readable(remaining)
            while (event := sync._poll_once(handle, 0)) is not None:
                frame = wait.take(event)
                if frame is not None:
                    return frame
        raise wait.timed_out(timeout)

    async def __aiter__(self) -> AsyncIterator[Frame | Reset]:
        """Every event as it comes; ends after a Reset or when the connection
        is closed."""
        while True:
            try:
                event = await self.poll(None)
            except ConnectionClosed:
                return
            if event is None:
                continue
            yield event
            if isinstance(event, Reset):
                return

    async def _readable(self, timeout: float | None) -> None:
        """Until the inbox has an event, the time is up, or the connection is
        closed (then ConnectionClosed)."""
        sync = self.sync
        if self._closing:
            raise ConnectionClosed(message="the connection is closed")
        fd = sync.fileno()
        loop = asyncio.get_running_loop()
        if _WAIT_IN_EXECUTOR:
            slice_s = 0.2 if timeout is None else min(timeout, 0.2)
            await loop.run_in_executor(None, _wait_handle, fd, slice_s)
            return
        ready: asyncio.Future[None] = loop.create_future()
        loop.add_reader(fd, _wake, ready)
        # A plain timer: asyncio.wait_for costs about as much again as the
        # rest of a wait.
        timer = None if timeout is None else loop.call_later(timeout, _wake, ready)
        self._waiting.add(ready)
        try:
            await ready
        finally:
            self._waiting.discard(ready)
            loop.remove_reader(fd)
            if timer is not None:
                timer.cancel()
        if self._closing or sync.closed:
            raise ConnectionClosed(message="the connection was closed while waiting")


def _wake(ready: asyncio.Future[None]) -> None:
    if not ready.done():
        ready.set_result(None)


def _wait_handle(handle: int, timeout: float) -> None:
    import ctypes

    kernel32 = ctypes.WinDLL("kernel32")  # type: ignore[attr-defined]
    kernel32.WaitForSingleObject(ctypes.c_void_p(handle), round(timeout * 1000))
