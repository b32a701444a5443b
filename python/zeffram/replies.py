"""Which frame answers a request.

A lobby server answers a request with a frame of the request's command
code, so by default the reply to a request is the first frame after it with
that code. ``reply`` says otherwise: a command code of its own, a matcher
(called with each frame that arrives while the request waits, True for the
reply), or False for a request that gets no reply. Frames that arrive while
a request waits and do not answer it are handed on, never lost: to
``other`` when given, else back to the connection, whose next ``poll()``
returns them first.

Used by ``Connection.request`` and ``zeffram.aio``; the waiting itself is
theirs.
"""

from __future__ import annotations

import difflib
from typing import Callable, Union

from .catalogue import REQUESTS
from .errors import ConnectionLost, ReplyTimeout
from .events import Frame, Reset

Matcher = Callable[[Frame], bool]
"""Decides whether a frame is the reply."""

Reply = Union[None, bool, int, Matcher]
"""What ``request(..., reply=...)`` takes: None or True (a frame of the
request's command code), an int (a frame of that code), a Matcher, or False
(no reply: do not wait)."""


def request_code(name: str) -> int:
    """The command code that the request method ``name`` sends. Raises
    ValueError for a name that is no request method, naming the nearest."""
    code = REQUESTS.get(name)
    if code is None:
        near = difflib.get_close_matches(name, REQUESTS, n=1)
        hint = f" (did you mean {near[0]}?)" if near else ""
        raise ValueError(f"unknown request {name!r}{hint}")
    return code


def matcher(name: str, reply: Reply) -> Matcher | None:
    """The matcher for a request and its ``reply`` argument; None when it
    waits for no reply. Raises ValueError when ``name`` is no request method."""
    code = request_code(name)
    if reply is False:
        return None
    if reply is None or reply is True:
        pass
    elif isinstance(reply, int):
        code = reply
    elif callable(reply):
        return reply
    else:
        raise TypeError(f"reply {reply!r} is not a command code, a matcher, True, False or None")
    return lambda frame: frame.command == code


class ReplyWait:
    """One request waiting for its reply: ``take()`` each event that
    arrives until it returns the reply."""

    __slots__ = ("name", "_matcher", "_other")

    def __init__(
        self, name: str, matcher: Matcher | None, other: Callable[[Frame], object]
    ) -> None:
        self.name = name
        self._matcher = matcher
        self._other = other

    @property
    def awaits_reply(self) -> bool:
        """False for a request sent with reply=False."""
        return self._matcher is not None

    def take_early(self, event: Frame | Reset) -> None:
        """An event that came before the request was sent: hands a frame on.
        Raises ConnectionLost for a Reset."""
        if isinstance(event, Reset):
            raise ConnectionLost(
                event.errno, event.reason, f"{self.name}: the connection had ended; not sent"
            )
        self._other(event)

    def take(self, event: Frame | Reset) -> Frame | None:
        """The frame when it is the reply; hands any other frame on. Raises
        ConnectionLost for a Reset."""
        if isinstance(event, Reset):
            raise ConnectionLost(
                event.errno, event.reason, f"{self.name}: the connection ended before the reply"
            )
        if self._matcher is not None and self._matcher(event):
            return event
        self._other(event)
        return None

    def timed_out(self, timeout: float) -> ReplyTimeout:
        """The exception for a reply that did not come."""
        return ReplyTimeout(message=f"{self.name}: no reply within {timeout:g} s")
