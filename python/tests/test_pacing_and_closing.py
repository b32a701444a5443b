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
