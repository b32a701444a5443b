"""The thread pool of zeffram.locust: the calls that block (connect, and the
wait for a connection's daemon thread at close) run here, off the event
loop."""

from __future__ import annotations

from typing import Any, Callable

from gevent.threadpool import ThreadPool

import zeffram

POOL_THREADS = 32
"""Threads of the pool that runs the calls that block (connect, close), at
most: the pool starts threads as calls wait for one, and a thread that has
had nothing to do for POOL_IDLE_SECONDS ends."""

POOL_IDLE_SECONDS = 5.0


_pool: ThreadPool | None = None


def pooled() -> ThreadPool:
    global _pool
    if _pool is None:
        _pool = ThreadPool(POOL_THREADS, idle_task_timeout=POOL_IDLE_SECONDS)
    return _pool


# Closing a connection waits for its daemon thread, so that part runs on a
# pool thread: the release of the connection's hold and the wait for the
# thread's end. The handle itself is destroyed afterwards on the event loop:
# that takes the package's lock, a gevent lock once Locust has patched
# threading, and a pool thread waiting for it would depend on gevent's
# wake-ups across threads.
_DAEMON_END_SECONDS = 5.0


def release(connection: zeffram.Connection) -> None:
    connection.disconnect()
    connection.wait_for_disconnecting(_DAEMON_END_SECONDS)


def close_off_loop(connection: zeffram.Connection) -> None:
    """Closes a connection that nobody waits for, in a greenlet of its own."""
    pooled().spawn(outcome, lambda: release(connection)).get()
    connection.close()


def outcome(call: Callable[[], Any]) -> tuple[Any, Exception | None]:
    try:
        return call(), None
    except Exception as error:
        return None, error
