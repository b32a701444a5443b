"""Connections served by a zeffram.Group's threads instead of a daemon
thread each."""

from __future__ import annotations

import threading

import pytest

import zeffram
from conftest import DEADLINE, wait_until
from test_receive import reply


def test_connections_of_a_group_get_their_own_answers_in_order(mock_server):
    server = mock_server()
    before = threading.active_count()
    with zeffram.Group() as group:
        assert group.threads == 1
        lobbies = [zeffram.Connection("127.0.0.1", server.port, group=group) for _ in range(20)]
        for lobby in lobbies:
            lobby.connect()
        assert group.connections == 20
        for lobby in lobbies:
            lobby.get_client_ver()
            lobby.login("alice", "secret", "second")
        for lobby in lobbies:
            assert lobby.poll(DEADLINE) == zeffram.Frame(0x1C, reply("GetClientVer"))
            assert lobby.poll(DEADLINE) == zeffram.Frame(0x02, reply("Login"))
        # One I/O thread for all of them (Python's own threads aside).
        assert threading.active_count() == before
        assert sum(lobby.statistics().frames_received for lobby in lobbies) == 40
        for lobby in lobbies:
            lobby.close()
        wait_until(lambda: group.connections == 0, what="the group to let go")


def test_a_closed_group_lives_as_long_as_its_connections(mock_server):
    server = mock_server()
    group = zeffram.Group(2)
    lobby = zeffram.Connection("127.0.0.1", server.port, group=group)
    lobby.connect()
    lobby.get_client_ver()
    assert lobby.poll(DEADLINE) == zeffram.Frame(0x1C, reply("GetClientVer"))
    group.close()
    with pytest.raises(zeffram.ConnectionClosed):
        group.threads
    # The connection holds the group's threads: it is still served.
    lobby.login("alice", "secret", "second")
    assert lobby.poll(DEADLINE) == zeffram.Frame(0x02, reply("Login"))
    lobby.close()
    with pytest.raises(ValueError):
        zeffram.Group(0)


def test_asyncio_connections_on_a_group(mock_server):
    import asyncio

    import zeffram.aio

    server = mock_server()

    async def bots(group):
        async def one():
            async with zeffram.aio.Connection("127.0.0.1", server.port, group=group) as lobby:
                await lobby.connect()
                lobby.get_client_ver()
                return await lobby.poll(DEADLINE)

        return await asyncio.gather(*(one() for _ in range(10)))

    with zeffram.Group() as group:
        frames = asyncio.run(bots(group))
    assert frames == [zeffram.Frame(0x1C, reply("GetClientVer"))] * 10
