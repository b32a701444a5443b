"""Lobby server addresses as every tool of the library writes them:
``HOST:PORT``, ``lobby://HOST:PORT`` or ``[IPV6]:PORT`` (also after
``lobby://``), with a port of 1..65535. The messages for a bad one are the
command-line tools' own."""

from __future__ import annotations

import ipaddress

_SCHEME = "lobby://"


def _not_an_address(text: str) -> ValueError:
    return ValueError(
        f"'{text}' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT"
        " with a port 1..65535"
    )


def parse_address(text: str) -> tuple[str, int]:
    """``"lobby://127.0.0.1:7000"`` -> ``("127.0.0.1", 7000)``,
    ``"[::1]:7000"`` -> ``("::1", 7000)``. Raises ValueError saying what is
    wrong."""
    rest = text[len(_SCHEME) :] if text[: len(_SCHEME)].lower() == _SCHEME else text
    scheme = rest.find("://")
    if scheme >= 0:
        raise ValueError(
            f"'{text}' has the scheme '{rest[: scheme + 3]}': only lobby:// is understood"
        )
    if not rest.startswith("[") and rest.count(":") > 1:
        raise ValueError(
            f"'{text}' is not an address: write an IPv6 address in brackets, [IPV6]:PORT"
        )
    host, colon, port = rest.rpartition(":")
    if host.startswith("["):
        host = host[1:-1] if len(host) > 2 and host.endswith("]") else ""
        try:
            ipaddress.IPv6Address(host)
        except ValueError:
            raise _not_an_address(text) from None
    elif any(c in host for c in ":[]"):
        host = ""
    if (
        not colon
        or not host
        or not port.isascii()
        or not port.isdigit()
        or len(port) > 5
        or not 0 < int(port) <= 0xFFFF
    ):
        raise _not_an_address(text)
    return host, int(port)


def format_address(host: str, port: int) -> str:
    """``HOST:PORT``, with an IPv6 host in brackets: what parse_address takes."""
    return f"[{host}]:{port}" if ":" in host else f"{host}:{port}"
