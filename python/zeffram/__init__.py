"""zeffram: the lobby client library for Python (ctypes over its C interface).

    import zeffram

    with zeffram.Connection("127.0.0.1", 7000, connect_timeout=5) as lobby:
        lobby.connect()
        lobby.login("alice", "secret", "second secret")
        event = lobby.poll(timeout=5)      # a Frame, a Reset, or None
        reply = lobby.request("get_client_ver", timeout=5)  # its reply Frame

``zeffram.aio`` is the same for asyncio.

The shared library is found through ZEFFRAM_LIBRARY (a full path), else in
this package's folder, else by the system loader.
"""

from __future__ import annotations

from importlib import metadata as _metadata

from . import _library
from ._library import lib as _lib
from ._loader import LibraryNotFound
from ._runtime import init, set_debug_receiver, uninit
from .address import format_address, parse_address
from ._options import Socks
from .connection import REQUESTS, Connection, Frame, Reset
from .errors import (
    ERROR_PROXY_HANDSHAKE,
    ConnectError,
    ConnectionClosed,
    ConnectionLost,
    ReplyTimeout,
    RequestRefused,
    ZefframError,
)
from .package import Package, PackageError
from .statistics import Statistics

try:
    __version__: str = _metadata.version("zeffram")
except _metadata.PackageNotFoundError:  # imported from the source tree
    __version__ = "0+unknown"

__all__ = [
    "ERROR_PROXY_HANDSHAKE",
    "REQUESTS",
    "ConnectError",
    "Connection",
    "ConnectionClosed",
    "ConnectionLost",
    "Frame",
    "LibraryNotFound",
    "Package",
    "PackageError",
    "ReplyTimeout",
    "RequestRefused",
    "Reset",
    "Socks",
    "Statistics",
    "ZefframError",
    "error_text",
    "format_address",
    "init",
    "library_path",
    "library_version",
    "parse_address",
    "set_debug_receiver",
    "traffic_log_error",
    "uninit",
]

library_path: str = _library.path
"""Where the shared library was loaded from."""


def library_version() -> str:
    """The loaded library's version, e.g. "0.2.0"."""
    return str(_lib.zf_version(None, None, None).decode())


def traffic_log_error() -> int:
    """0 while no write to the traffic log has failed; after one, its error
    number (errno.ENOSPC for a full disk): the log stopped there, and sending
    went on. 0 again once the log is closed or init() opens another one."""
    return int(_lib.zf_traffic_log_error())


def error_text(errno: int) -> str:
    """An error number with its name: "10061 connection refused"."""
    return _library.error_text(errno)
