"""Waiting for replies: Connection.request and zeffram.aio against the mock
lobby server, including a reply that never comes and a reset while waiting;
the one address syntax."""

from __future__ import annotations

import asyncio
import socket
import time

import pytest

import zeffram
import zeffram.aio
from conftest import DEADLINE, text, u32


def reply(method: str) -> bytes:
    """The mock server's default answer: status 0 and "<Method> ok"."""
    return u32(0) + text(f"{method} ok")


GREETING = "on connect send v100 0x0101 text:welcome\n"


def test_request_returns_its_reply_and_holds_the_frames_before_it(mock_server):
    server = mock_server(GREETING + "on Logout send v100 0x0103 u32:1\non Logout reply\n")
    with zeffram.Connection(f"lobby://127.0.0.1:{server.port}") as lobby:
        lobby.connect()
        frame = lobby.request("login", "alice", "secret", "second", timeout=DEADLINE)
        assert frame == zeffram.Frame(0x02, reply("Login"))
        # The greeting came first and answered nothing: it is held, not lost.
        assert lobby.pending >= 1
        assert lobby.poll(0) == zeffram.Frame(0x0101, text("welcome"))
        # Frames that do not match go to other when given.
        others = []
        frame = lobby.request("logout", 7, timeout=DEADLINE, other=others.append)
        assert frame == zeffram.Frame(0x03, reply("Logout"))
        assert others == [zeffram.Frame(0x0103, u32(1))]
        assert lobby.poll(0) is None


def test_request_takes_a_code_a_matcher_or_no_reply(mock_server):
    server = mock_server("on Logout send v100 0x0103 u32:1\non Logout send v100 0x0104 u32:2\n")
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        lobby.connect()
        assert lobby.request("logout", 1, reply=0x0104, timeout=DEADLINE).command == 0x0104
        assert lobby.poll(DEADLINE).command == 0x0103  # held
        second = lobby.request(
            "logout", 1, reply=lambda f: f.payload == u32(2), timeout=DEADLINE
        )
        assert second == zeffram.Frame(0x0104, u32(2))
        assert lobby.request("logout", 1, reply=False) is None
        assert lobby.poll(DEADLINE).command in (0x0103, 0x0104)
        with pytest.raises(ValueError, match=r"unknown request 'logn' \(did you mean login\?\)"):
            lobby.request("logn", "a", "b", "c")
        with pytest.raises(ValueError, match="unknown request 'close'"):
            lobby.request("close", reply=False)  # only request methods
        assert not lobby.closed


@pytest.mark.parametrize("face", ["sync", "aio"])
def test_a_reply_that_never_comes_and_a_reset_while_waiting(mock_server, face):
    server = mock_server("on Logout ignore\non Login after 200 reset\n")

    async def run_aio() -> tuple[BaseException, BaseException, float]:
        async with zeffram.aio.Connection("127.0.0.1", server.port) as lobby:
            await lobby.connect()
            start = time.monotonic()
            with pytest.raises(zeffram.ReplyTimeout) as timed_out:
                await lobby.request("logout", 1, timeout=0.3)
            waited = time.monotonic() - start
            with pytest.raises(zeffram.ConnectionLost) as lost:
                await lobby.request("login", "a", "b", "c", timeout=DEADLINE)
            return timed_out.value, lost.value, waited

    def run_sync() -> tuple[BaseException, BaseException, float]:
        with zeffram.Connection("127.0.0.1", server.port) as lobby:
            lobby.connect()
            start = time.monotonic()
            with pytest.raises(zeffram.ReplyTimeout) as timed_out:
                lobby.request("logout", 1, timeout=0.3)
            waited = time.monotonic() - start
            with pytest.raises(zeffram.ConnectionLost) as lost:
                lobby.request("login", "a", "b", "c", timeout=DEADLINE)
            return timed_out.value, lost.value, waited

    timed_out, lost, waited = asyncio.run(run_aio()) if face == "aio" else run_sync()
    assert str(timed_out) == "logout: no reply within 0.3 s"
    assert waited >= 0.25
    assert str(lost).startswith("login: the connection ended before the reply: ")


def test_aio_iterates_over_frames_until_the_reset(mock_server):
    server = mock_server(GREETING + "on Logout close\n")

    async def run() -> list[zeffram.Frame | zeffram.Reset]:
        events = []
        async with zeffram.aio.Connection("127.0.0.1", server.port) as lobby:
            await lobby.connect()
            reply_frame = await lobby.request("get_client_ver", timeout=DEADLINE)
            assert reply_frame == zeffram.Frame(0x1C, reply("GetClientVer"))
            lobby.logout(1)
            async for event in lobby:
                events.append(event)
        return events

    # The greeting, held while get_client_ver waited, and then the close.
    events = asyncio.run(asyncio.wait_for(run(), DEADLINE))
    assert events == [
        zeffram.Frame(0x0101, text("welcome")),
        zeffram.Reset("the server closed the connection", 0),
    ]


def test_aio_close_ends_a_wait_in_progress(mock_server):
    server = mock_server()

    async def run() -> None:
        lobby = zeffram.aio.Connection("127.0.0.1", server.port)
        await lobby.connect()
        waiting = asyncio.ensure_future(lobby.poll(None))
        await asyncio.sleep(0.05)
        await lobby.close()
        with pytest.raises(zeffram.ConnectionClosed):
            await waiting

    asyncio.run(asyncio.wait_for(run(), DEADLINE))


# The command-line tools' own messages (tests/tools/cli_test.cpp).
ADDRESSES = [
    ("127.0.0.1:7000", ("127.0.0.1", 7000)),
    ("lobby://lobby.example:1", ("lobby.example", 1)),
    ("LOBBY://h:65535", ("h", 65535)),
    (
        "localhost",
        "'localhost' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT"
        " with a port 1..65535",
    ),
    (
        "h:65536",
        "'h:65536' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT"
        " with a port 1..65535",
    ),
    ("[::1]:4000", ("::1", 4000)),
    ("lobby://[2001:db8::7]:7000", ("2001:db8::7", 7000)),
    (
        "::1:1080",
        "'::1:1080' is not an address: write an IPv6 address in brackets, [IPV6]:PORT",
    ),
    (
        "[localhost]:4000",
        "'[localhost]:4000' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT"
        " with a port 1..65535",
    ),
    (
        "[::1]:0",
        "'[::1]:0' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT"
        " with a port 1..65535",
    ),
    (
        "http://127.0.0.1:4000",
        "'http://127.0.0.1:4000' has the scheme 'http://': only lobby:// is understood",
    ),
]


@pytest.mark.parametrize("text_, expected", ADDRESSES)
def test_one_address_syntax(text_, expected):
    if isinstance(expected, tuple):
        assert zeffram.parse_address(text_) == expected
    else:
        with pytest.raises(ValueError) as error:
            zeffram.Connection(text_)
        assert str(error.value) == expected


def _has_ipv6_loopback() -> bool:
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


@pytest.mark.skipif(not _has_ipv6_loopback(), reason="no IPv6 loopback here")
def test_an_ipv6_literal_reaches_a_server_on_ipv6(mock_server):
    server = mock_server(bind="::1")
    for args in (("::1", server.port), (f"[::1]:{server.port}",), (f"lobby://[::1]:{server.port}",)):
        with zeffram.Connection(*args) as lobby:
            lobby.connect()
            frame = lobby.request("get_client_ver", timeout=DEADLINE)
            assert frame == zeffram.Frame(zeffram.REQUESTS["get_client_ver"], reply("GetClientVer"))
    with zeffram.Connection("::1", server.port) as lobby:
        assert repr(lobby) == f"<zeffram.Connection [::1]:{server.port} (open handle)>"
