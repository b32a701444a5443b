"""The pacing setting and the delivering close (disconnect_after_sending),
against the mock lobby server."""

from __future__ import annotations

import pytest

import zeffram
from conftest import DEADLINE, text, u32


@pytest.mark.parametrize("pacing", ["default", "throughput"])
def test_either_pacing_delivers_the_answers_in_order(mock_server, pacing):
    server = mock_server()
    with zeffram.Connection("127.0.0.1", server.port, pacing=pacing) as lobby:
        lobby.connect()
        lobby.get_client_ver()
        lobby.login("alice", "secret", "second")
        assert lobby.poll(DEADLINE) == zeffram.Frame(0x1C, u32(0) + text("GetClientVer ok"))
        assert lobby.poll(DEADLINE) == zeffram.Frame(0x02, u32(0) + text("Login ok"))


def test_an_unknown_pacing_is_refused():
    with pytest.raises(ValueError, match="pacing 'fast'"):
        zeffram.Connection("127.0.0.1", 1, pacing="fast")


def test_disconnect_after_sending_delivers_what_was_queued(mock_server):
    server = mock_server()
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        for session in range(5):
            lobby.connect()
            lobby.get_game_list(session)
            assert lobby.disconnect_after_sending(DEADLINE) == 0
    server.wait_line(r"GetGameList", count=5)


def test_the_options_read_back_and_start_with_the_package_defaults():
    with zeffram.Connection("127.0.0.1", 1) as lobby:
        assert (lobby.pacing, lobby.address_racing, lobby.connect_timeout) == ("throughput", False, 21.0)
        assert (lobby.heartbeat_interval, lobby.socks) == (None, None)
        lobby.connect_timeout = 0.25
        assert lobby.connect_timeout == 0.25
        lobby.connect_timeout = None  # the library's default again
        assert lobby.connect_timeout == 21.0
        lobby.socks = (5, "127.0.0.1", 1080, "user", "pw")
        assert lobby.socks == zeffram.Socks(5, "127.0.0.1", 1080, "user", "pw")
        lobby.socks = None
        assert lobby.socks is None
    with zeffram.Connection("127.0.0.1", 1, pacing="default", address_racing=True) as lobby:
        assert (lobby.pacing, lobby.address_racing) == ("default", True)


@pytest.mark.parametrize(
    "options, error",
    [
        ({"pacing_mode": "default"}, TypeError),
        ({"address_racing": 1}, TypeError),
        ({"heartbeat_interval": -1}, ValueError),
        ({"connect_timeout": float("nan")}, ValueError),
        ({"socks": (6, "127.0.0.1", 1080)}, ValueError),
    ],
)
def test_an_option_out_of_range_is_refused(options, error):
    with pytest.raises(error):
        zeffram.Connection("127.0.0.1", 1, **options)


def test_the_heartbeat_interval_starts_and_ends_the_heartbeat(capture):
    with zeffram.Connection("127.0.0.1", capture.port, heartbeat_interval=0.05) as lobby:
        lobby.connect()
        heartbeats = capture.wait_bytes(3 * 12)  # three heartbeats of 12 bytes
        assert heartbeats[:4] == bytes.fromhex("01000400")
        lobby.heartbeat_interval = None  # returns once the heartbeat thread has ended
        assert lobby.heartbeat_interval is None
