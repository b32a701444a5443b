"""Receiving through the inbox: poll, iteration, the wait handle under
selectors and asyncio, resets, a full inbox, against the mock lobby server
(and the capture server where the test must send exact bytes)."""

from __future__ import annotations

import asyncio
import selectors
import threading
import time

import pytest

import zeffram
from conftest import DEADLINE, server_v100, text, u32, wait_until


def reply(method: str) -> bytes:
    """The mock server's default answer: status 0 and "<Method> ok"."""
    return u32(0) + text(f"{method} ok")


def test_poll_returns_the_answers_in_order(mock_server):
    server = mock_server()
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        assert lobby.poll(0) is None
        lobby.connect()
        lobby.get_client_ver()
        lobby.login("alice", "secret", "second")
        lobby.ban_mac(1, "00-11", -1)  # answered with a V110 frame
        first = lobby.poll(DEADLINE)
        assert first == zeffram.Frame(0x1C, reply("GetClientVer"))
        assert lobby.poll(DEADLINE) == zeffram.Frame(0x02, reply("Login"))
        banned = lobby.poll(DEADLINE)
        assert banned == zeffram.Frame(0x4003, reply("BanMac"))  # de-scrambled
        reader = banned.package()
        assert (reader.read_u32(), reader.read_string()) == (0, "BanMac ok")
        assert lobby.poll(0) is None
    server.wait_line(r"Login .*user=\"?alice")


def test_scripted_frames_and_a_timed_out_poll(mock_server):
    server = mock_server(
        "on connect send v100 0x0101 text:welcome\n"
        "on Logout send v110 0x0102 u32:7 text:\"bye now\"\n"
        "on Logout ignore\n"
    )
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        lobby.connect()
        assert lobby.poll(DEADLINE) == zeffram.Frame(0x0101, text("welcome"))
        start = time.monotonic()
        assert lobby.poll(0.3) is None
        assert time.monotonic() - start >= 0.25
        lobby.logout(5)
        assert lobby.poll(None) == zeffram.Frame(0x0102, u32(7) + text("bye now"))


@pytest.mark.parametrize("action", ["close", "reset"])
def test_a_server_that_ends_the_connection_gives_a_reset(mock_server, action):
    server = mock_server(f"on Logout {action}\n")
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        lobby.connect()
        lobby.get_client_ver()
        lobby.logout(1)
        events = list(lobby)  # ends after the reset
        assert events[0] == zeffram.Frame(0x1C, reply("GetClientVer"))
        reset = events[-1]
        assert isinstance(reset, zeffram.Reset) and len(events) == 2
        if action == "close":
            assert reset == zeffram.Reset("the server closed the connection", 0)
        else:
            assert reset.errno != 0
            assert reset.reason == "the connection failed: socket error " + zeffram.error_text(
                reset.errno
            )
        assert lobby.poll(0) is None


def test_a_server_that_sends_garbage_gives_a_reset_that_says_so(capture):
    # The words are zeffram-cli's, and the cause stays with the reset when the
    # connection is opened again before the reset is taken.
    with zeffram.Connection("127.0.0.1", capture.port) as lobby:
        lobby.connect()
        capture.wait_clients(1)
        capture.send(b"\xee\xee" + bytes(6))
        wait_until(lambda: lobby.pending == 1, what="the reset")
        lobby.wait_for_disconnecting(DEADLINE)
        lobby.connect()
        assert lobby.poll(0) == zeffram.Reset(
            "the server sent a malformed frame (bytes that begin no frame, or a length over "
            "the limit); the connection was closed",
            0,
        )


def test_wait_handle_is_ready_exactly_while_events_wait(mock_server):
    server = mock_server()
    with zeffram.Connection("127.0.0.1", server.port) as lobby, selectors.DefaultSelector() as sel:
        sel.register(lobby.fileno(), selectors.EVENT_READ)
        assert sel.select(0) == []
        lobby.connect()
        lobby.get_game_list(1)
        lobby.get_server_list(2)
        assert len(sel.select(DEADLINE)) == 1
        wait_until(lambda: lobby.pending == 2, what="both answers")
        assert lobby.poll(0).command == 0x10
        assert len(sel.select(0)) == 1  # one still waiting
        assert lobby.poll(0).command == 0x11
        assert sel.select(0) == []
        lobby.view(1, 2, 3)
        assert len(sel.select(DEADLINE)) == 1
        assert lobby.poll(0).command == 0x21


def test_asyncio_reader_on_the_wait_handle(mock_server):
    server = mock_server()

    async def session() -> list[int]:
        loop = asyncio.get_running_loop()
        ready = asyncio.Event()
        with zeffram.Connection("127.0.0.1", server.port) as lobby:
            loop.add_reader(lobby.fileno(), ready.set)
            try:
                await loop.run_in_executor(None, lobby.connect)
                for request in (lobby.invite, lobby.call, lobby.go_out):
                    request(1, 2)
                codes = []
                while len(codes) < 3:
                    await asyncio.wait_for(ready.wait(), DEADLINE)
                    ready.clear()
                    while (event := lobby.poll(0)) is not None:
                        codes.append(event.command)
                return codes
            finally:
                loop.remove_reader(lobby.fileno())

    assert asyncio.run(session()) == [0x1F, 0x20, 0x24]


def test_a_full_inbox_holds_the_server_back_and_loses_nothing(mock_server):
    server = mock_server()
    count = 300
    with zeffram.Connection("127.0.0.1", server.port, inbox_frames=4) as lobby:
        # Queued before connecting, the requests all leave in the first send.
        for value in range(count):
            lobby.send_heartbeat(value)
        lobby.connect()
        # Every answer is on its way while the inbox stays at its bound.
        server.wait_line(r"sent V100 SendHeartBeat", count=count)
        wait_until(lambda: lobby.pending == 4, what="a full inbox")
        assert lobby.pending == 4
        received = [lobby.poll(DEADLINE) for _ in range(count)]
        assert received == [zeffram.Frame(4, reply("SendHeartBeat"))] * count
        assert lobby.poll(0) is None


def test_a_byte_bound_holds_frames_back_too(capture):
    # A 150-byte inbox holds one 100-byte payload at a time; a 400-byte
    # frame, over the bound, goes in once the inbox is empty. Nothing is lost
    # or reordered on the way.
    with zeffram.Connection("127.0.0.1", capture.port, inbox_bytes=150) as lobby:
        lobby.connect()
        capture.wait_clients(1)
        frames = [server_v100(0x50 + i, bytes([i]) * 100) for i in range(3)]
        capture.send(b"".join(frames) + server_v100(0x60, b"\x01" * 400))
        wait_until(lambda: lobby.pending == 1, what="the first frame")
        assert lobby.poll(0) == zeffram.Frame(0x50, b"\x00" * 100)
        wait_until(lambda: lobby.pending == 1, what="the second frame")
        assert lobby.pending == 1
        assert [lobby.poll(DEADLINE) for _ in range(3)] == [
            zeffram.Frame(0x51, b"\x01" * 100),
            zeffram.Frame(0x52, b"\x02" * 100),
            zeffram.Frame(0x60, b"\x01" * 400),
        ]


def test_events_stay_across_disconnect_and_reconnect(mock_server):
    server = mock_server()
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        lobby.connect()
        lobby.get_game_list(1)
        wait_until(lambda: lobby.pending == 1, what="the answer")
        lobby.disconnect()
        assert lobby.wait_for_disconnecting(DEADLINE)
        lobby.connect()
        lobby.get_server_list(1)
        assert lobby.poll(DEADLINE).command == 0x10
        assert lobby.poll(DEADLINE).command == 0x11
        server.wait_line(r"connected", count=2)


def test_poll_grows_past_the_largest_payload(capture):
    # The largest frame the library takes: 65,536 payload bytes.
    with zeffram.Connection("127.0.0.1", capture.port) as lobby:
        lobby.connect()
        capture.wait_clients(1)
        big = bytes(range(256)) * 256
        capture.send(server_v100(0x77, big) + server_v100(0x78, b""))
        assert lobby.poll(DEADLINE) == zeffram.Frame(0x77, big)
        assert lobby.poll(DEADLINE) == zeffram.Frame(0x78, b"")


def test_close_on_another_thread_ends_a_waiting_poll(capture):
    lobby = zeffram.Connection("127.0.0.1", capture.port)
    lobby.connect()
    outcome = []

    def waiter():
        try:
            outcome.append(list(lobby))  # waits without limit
        except Exception as error:  # pragma: no cover - reported below
            outcome.append(error)

    thread = threading.Thread(target=waiter)
    thread.start()
    capture.wait_clients(1)
    lobby.close()
    thread.join(DEADLINE)
    assert not thread.is_alive() and outcome == [[]]
    # The handle is gone once the waiter let go of it: the socket is closed.
    capture.wait_ended(1)
    with pytest.raises(zeffram.ConnectionClosed):
        lobby.poll(0)


def test_gevent_waits_on_the_wait_handle(mock_server):
    gevent_socket = pytest.importorskip("gevent.socket")
    gevent = pytest.importorskip("gevent")
    server = mock_server()
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        # connect() blocks in the library: off the hub, in gevent's threadpool.
        gevent.get_hub().threadpool.apply(lobby.connect)
        lobby.inqueue(1, 2)
        gevent_socket.wait_read(lobby.fileno(), timeout=DEADLINE)
        assert lobby.poll(0) == zeffram.Frame(0x2C, reply("Inqueue"))
        with pytest.raises(gevent_socket.timeout):
            gevent_socket.wait_read(lobby.fileno(), timeout=0.05)


def test_pollers_on_several_threads_share_the_events(capture):
    count = 200
    with zeffram.Connection("127.0.0.1", capture.port) as lobby:
        lobby.connect()
        capture.wait_clients(1)
        capture.send(b"".join(server_v100(0x10, u32(i)) for i in range(count)))
        taken: list[list[int]] = [[], [], []]

        def poller(mine: list[int]) -> None:
            while sum(map(len, taken)) < count:
                event = lobby.poll(0.05)
                if event is not None:
                    mine.append(int.from_bytes(event.payload, "little"))

        threads = [threading.Thread(target=poller, args=(t,)) for t in taken]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(DEADLINE * 3)
        assert not any(thread.is_alive() for thread in threads)
        # Each event went to exactly one poller, and each poller saw its
        # share in the order the server sent them.
        assert sorted(sum(taken, [])) == list(range(count))
        assert all(t == sorted(t) for t in taken)
