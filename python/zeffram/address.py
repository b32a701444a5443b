"""Lobby server addresses as every tool of the library writes them:
``HOST:PORT`` or ``lobby://HOST:PORT``, with a port of 1..65535 (an IPv6
literal would be ``[IPV6]:PORT``). The messages for a bad one are the
command-line tools' own."""

from __future__ import annotations

_SCHEME = "lobby://"


def parse_address(text: str) -> tuple[str, int]:
    """``"lobby://127.0.0.1:7000"`` -> ``("127.0.0.1", 7000)``. Raises
    ValueError saying what is wrong."""
    rest = text[len(_SCHEME) :] if text[: len(_SCHEME)].lower() == _SCHEME else text
    scheme = rest.find("://")
    if scheme >= 0:
        raise ValueError(
            f"'{text}' has the scheme '{rest[: scheme + 3]}': only lobby:// is understood"
        )
    if rest.startswith("[") or rest.count(":") > 1:
        raise ValueError(f"'{text}' is an IPv6 address: only IPv4 is supported")
    host, colon, port = rest.rpartition(":")
    if (
        not colon
        or not host
        or not port.isascii()
        or not port.isdigit()
        or len(port) > 5
        or not 0 < int(port) <= 0xFFFF
    ):
        raise ValueError(
            f"'{text}' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT"
            " with a port 1..65535"
        )
    return host, int(port)
