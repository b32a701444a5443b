"""The exceptions of the package."""

from __future__ import annotations


class ZefframError(Exception):
    """A failure reported by the library.

    ``errno`` is the library's error number (Winsock numbering on every
    platform, 0 when there is none) and ``name`` its reading, e.g.
    ``10061`` and ``"connection refused"``; ``str()`` gives both,
    ``"10061 connection refused"``, after any message of its own.
    """

    def __init__(self, errno: int = 0, name: str = "", message: str = "") -> None:
        self.errno = errno
        self.name = name
        self.message = message
        super().__init__(errno, name, message)

    def __str__(self) -> str:
        text = f"{self.errno} {self.name}" if self.name else ""
        if self.message:
            return f"{self.message}: {text}" if text else self.message
        return text

    def __reduce__(self) -> tuple[type[ZefframError], tuple[int, str, str]]:
        return (type(self), (self.errno, self.name, self.message))


# The library's own error number beyond the Winsock ones, from
# Connection.proxy_error: the SOCKS handshake failed (the proxy refused the
# target or the credentials, answered what is not SOCKS, or closed the
# connection); 10060 when the time-out cut it.
ERROR_PROXY_HANDSHAKE = 20001


class ConnectError(ZefframError):
    """``Connection.connect()`` failed: refused, host not found, timed out or
    turned away by the proxy (``errno`` ERROR_PROXY_HANDSHAKE)."""


class RequestRefused(ZefframError):
    """A request was not queued (the send queue lacks room, or a text is
    over its limit). Nothing of it was queued. ``errno`` is 0."""


class ConnectionClosed(ZefframError):
    """The connection was closed with ``close()``; nothing more can be done
    with it."""


class ReplyTimeout(ZefframError):
    """``request()`` queued its request, but no frame answered it within its
    time-out. ``errno`` is 0."""


class ConnectionLost(ZefframError):
    """The connection ended (a ``Reset``) while ``request()`` waited for the
    reply, or had ended before it (then nothing was sent): ``errno`` and
    ``name`` are the Reset's error number and reason. ``str()`` gives the
    message and the reason, which names any error number itself."""

    def __str__(self) -> str:
        return f"{self.message}: {self.name}" if self.message else self.name
