# Generated from connection/options.json by scripts/codegen/target_options_python.py; do not edit.
"""The options of Connection: one property each, and the keyword
arguments of Connection() that set them. Times are seconds; each
property reads back what was last set."""

from __future__ import annotations

from typing import TYPE_CHECKING, NamedTuple

from ._library import lib
from ._runtime import seconds_to_ms, utf8
from .errors import ZefframError

if TYPE_CHECKING:
    from ._runtime import Owned

_PACING = {"default": 0, "throughput": 1}


class Socks(NamedTuple):
    """The socks option's value: version, host, port, user, password."""

    version: int  # 0 (no proxy), 4 or 5
    host: str  # the proxy's host name or IPv4 address
    port: int  # the proxy's port
    user: str = ""  # the SOCKS5 user name; empty for none
    password: str = ""  # the SOCKS5 password


# Each option's value on a new Connection.
DEFAULTS: dict[str, object] = {
    "pacing": "throughput",
    "address_racing": False,
    "connect_timeout": 21.0,
    "heartbeat_interval": None,
    "socks": None,
}
# The options a new Connection sets in the library: those whose default
# here is not the library's own.
SET_AT_START = ("pacing",)


class Options:
    """The options of a Connection."""

    __slots__ = ()
    _options: dict[str, object]  # Connection's, from DEFAULTS

    def _live(self) -> Owned:  # Connection's
        raise NotImplementedError

    def _server_changed(self) -> None:  # Connection's
        raise NotImplementedError

    def _set_options(self, values: dict[str, object]) -> None:
        """The library's defaults that are not this package's, then the
        keyword arguments of Connection()."""
        unknown = sorted(set(values) - set(DEFAULTS))
        if unknown:
            raise TypeError(f"Connection() got an unexpected keyword argument {unknown[0]!r}")
        for name in SET_AT_START:
            if name not in values:
                setattr(self, name, DEFAULTS[name])
        for name, value in values.items():
            setattr(self, name, value)

    @property
    def pacing(self) -> str:
        """Addition: how the daemon thread paces its passes. One of "default" (one
        chunk sent and one frame received a pass, with a 1 ms sleep between
        passes), "throughput" (sends what the socket takes, completes every
        frame a large read holds and waits instead of sleeping; order,
        callbacks, debug lines and traffic log as with the default);
        "throughput" unless set. The bindings (Python, C#, Node.js) default to
        the throughput pacing, an addition; the C++ class, the C interface and
        zeffram-cli keep the default pacing. A binding asks for the default
        pacing with pacing="default" (Python), Pacing = Pacing.Default (C#) or {
        pacing: 'default' } (Node.js). Takes effect from the next connect that
        opens the connection; an open one keeps its pacing; any thread.
        """
        return self._options["pacing"]  # type: ignore[return-value]

    @pacing.setter
    def pacing(self, value: str) -> None:
        if value not in _PACING:
            raise ValueError(f"pacing {value!r} is not one of 'default', 'throughput'")
        handle = self._live()
        lib.zf_set_pacing(handle.ptr, _PACING[value])
        self._options["pacing"] = value

    @property
    def address_racing(self) -> bool:
        """Addition: for a host name with both IPv6 and IPv4 addresses, true races
        the two families in the manner of RFC 8305 (IPv6 first, the next attempt
        250 ms later); false uses the name's first IPv4 address. False unless
        set. Takes effect at the next setting of the server or the proxy, where
        names are resolved (the bindings set the server at connect); while the
        connection is closed, from one thread.
        """
        return self._options["address_racing"]  # type: ignore[return-value]

    @address_racing.setter
    def address_racing(self, value: bool) -> None:
        if not isinstance(value, bool):
            raise TypeError(f"address_racing must be a bool, not {type(value).__name__}")
        handle = self._live()
        lib.zf_set_address_racing(handle.ptr, int(value))
        self._server_changed()  # applied where the server is set
        self._options["address_racing"] = value

    @property
    def connect_timeout(self) -> float | None:
        """Addition: the time-out of connect, covering the TCP connect and the
        SOCKS handshake together. In seconds, 0.001 .. 2,147,483.647; None
        restores the default (21 s). Takes effect at the next connect; any
        thread.
        """
        return self._options["connect_timeout"]  # type: ignore[return-value]

    @connect_timeout.setter
    def connect_timeout(self, value: float | None) -> None:
        ms = 0 if value is None else seconds_to_ms(value, "connect_timeout", 1, 2147483647)
        handle = self._live()
        if not lib.zf_set_connect_timeout(handle.ptr, ms):
            raise ValueError(f"connect_timeout {value!r} was refused")
        self._options["connect_timeout"] = 21.0 if value is None else ms / 1000

    @property
    def heartbeat_interval(self) -> float | None:
        """A heartbeat thread queues a heartbeat (command 4 with the tick count) at
        once and then every interval, until the heartbeat is switched off, a new
        interval replaces it, the connection is destroyed or a full send queue
        ends it. It runs whether the connection is open or not (while closed,
        the heartbeats wait in the send queue); a disconnect does not stop it.
        In seconds, 0 .. 4,294,967.295; None switches it off (the default).
        Setting it starts the heartbeat at once. Takes effect at once: a new
        interval ends the running heartbeat thread and starts another; any
        thread, also several at once.
        """
        return self._options["heartbeat_interval"]  # type: ignore[return-value]

    @heartbeat_interval.setter
    def heartbeat_interval(self, value: float | None) -> None:
        handle = self._live()
        ms = 0
        if value is None:
            lib.zf_end_heartbeat(handle.ptr)
        else:
            ms = seconds_to_ms(value, "heartbeat_interval", 0, 4294967295)
            if not lib.zf_start_heartbeat(handle.ptr, ms):
                raise ZefframError(message="heartbeat_interval: the thread did not start")
        self._options["heartbeat_interval"] = None if value is None else ms / 1000

    @property
    def socks(self) -> Socks | None:
        """A SOCKS proxy to go through: version 4 or 5 (0 turns the proxy off), its
        host and port, and for SOCKS5 a user name and password (none when the
        user name is empty). The server set after it becomes the proxy's target.
        A Socks (version, host, port, user, password) or a tuple of them; None
        for none (the default). Raises ValueError for a version other than 0, 4
        and 5 and ZefframError for a text over 254 bytes, with nothing changed.
        Takes effect at the next connect; set before the server; while the
        connection is closed, from one thread.
        """
        return self._options["socks"]  # type: ignore[return-value]

    @socks.setter
    def socks(self, value: Socks | None) -> None:
        proxy = Socks(0, "", 0) if value is None else Socks(*value)
        if proxy.version not in (0, 4, 5):
            raise ValueError(f"SOCKS version {proxy.version!r} is not 4 or 5 (or 0)")
        if not isinstance(proxy.port, int) or proxy.port >> 16 or proxy.port < 0:
            raise ValueError(f"port {proxy.port!r} is not 0 .. 65535")
        texts = [utf8(getattr(proxy, f), f) for f in ("host", "user", "password")]
        handle = self._live()
        if not lib.zf_use_socks(handle.ptr, proxy.version, texts[0], proxy.port, texts[1], texts[2]):
            raise ZefframError(message="socks refused (a text is over 254 bytes)")
        value = None if proxy.version == 0 else proxy
        self._server_changed()  # applied where the server is set
        self._options["socks"] = value

    def reset_statistics(self) -> None:
        """Addition: sets the statistics counters to 0 and the send queue's high-
        water mark to the bytes queued now; the time of the last frame received
        stays. Nothing else resets them, not even connect. Takes effect at once;
        any thread, also inside a callback.
        """
        lib.zf_reset_statistics(self._live().ptr)
