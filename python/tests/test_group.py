"""Connections served by a zeffram.Group's threads instead of a daemon
thread each."""

from __future__ import annotations

import os
import select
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


def _open_descriptors() -> int:
    return len(os.listdir("/proc/self/fd"))


def _readable(fd: int, timeout: float) -> bool:
    return bool(select.select([fd], [], [], timeout)[0])


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="descriptors are counted in /proc")
def test_the_groups_wait_handle_names_each_connection_with_events_once(mock_server):
    server = mock_server("on Logout close\n")
    with zeffram.Group() as group:
        handle = group.fileno()
        before = _open_descriptors()
        lobbies = [zeffram.Connection("127.0.0.1", server.port, group=group) for _ in range(12)]
        for lobby in lobbies:
            lobby.connect()
        assert _open_descriptors() == before + 12, "one descriptor per connection: its socket"
        assert not _readable(handle, 0) and group.ready() == []

        # Requests on some, each answered by one frame, and a reset on another.
        asked = {2: "get_client_ver", 5: "login", 7: "get_client_ver", 9: "logout"}
        for i, name in asked.items():
            getattr(lobbies[i], name)(*{"login": ("alice", "secret", "second"), "logout": (1,)}.get(name, ()))
        named: list[zeffram.Connection] = []
        while len(named) < len(asked):
            assert _readable(handle, DEADLINE), f"named so far: {named}"
            named += group.ready()
        assert sorted(lobbies.index(lobby) for lobby in named) == sorted(asked), "each once"
        for i, lobby in enumerate(lobbies):
            event = lobby.poll(0)
            if i == 9:
                assert event == zeffram.Reset("the server closed the connection", 0)
            elif i in asked:
                assert isinstance(event, zeffram.Frame)
            else:
                assert event is None
        assert not _readable(handle, 0) and group.ready() == []

        # A closed connection is never named; the others go on.
        lobbies[2].get_client_ver()
        lobbies[3].get_client_ver()
        lobbies[3].close()
        assert _readable(handle, DEADLINE)
        wait_until(lambda: lobbies[2].pending == 1, what="the reply")
        assert group.ready() == [lobbies[2]]
        for lobby in lobbies:
            lobby.close()


def _in_a_wait(thread: threading.Thread) -> bool:
    """Whether the thread sleeps in select() or poll() (Linux x86-64 and arm64 numbers)."""
    with open(f"/proc/self/task/{thread.native_id}/syscall") as file:
        return file.read().split()[0] in {"7", "23", "270", "271", "72", "73"}


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="a thread's wait is seen in /proc")
def test_a_wait_on_the_groups_handle_returns_when_the_group_ends(mock_server):
    server = mock_server()
    group = zeffram.Group()
    lobby = zeffram.Connection("127.0.0.1", server.port, group=group)
    lobby.connect()
    outcome = []

    handle = group.fileno()
    thread = threading.Thread(target=lambda: outcome.append(_readable(handle, DEADLINE)))
    thread.start()
    wait_until(lambda: _in_a_wait(thread), what="the waiter to wait")
    group.close()
    lobby.close()  # the last holder of the group: it ends
    thread.join(DEADLINE)
    assert not thread.is_alive() and outcome == [True]
