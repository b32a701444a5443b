"""The behaviour table (tests/behaviours/behaviours.json) for Python: each
case run against the mock server with the table's script, its outcome
compared with the table's Python column."""

from __future__ import annotations

import json
import pathlib
import threading
import time

import pytest

import zeffram

from conftest import DEADLINE, wait_until

TABLE = json.loads(
    (pathlib.Path(__file__).resolve().parents[2] / "tests" / "behaviours" / "behaviours.json")
    .read_text(encoding="utf-8")
)
CASES = {case["name"]: case for case in TABLE["cases"]}


def canonical(outcome: dict) -> str:
    """As scripts/codegen/target_behaviours.py writes an expectation."""
    if "skip" in outcome:
        return "skip"
    return "; ".join(f"{k}={v}" for k, v in sorted(outcome.items()) if k != "note")


def raised(call, **more) -> dict:
    try:
        call()
    except Exception as error:  # the name is what the table compares
        return {"raises": type(error).__name__, **more}
    return {"returns": "normally", **more}


def queued(lobby) -> str:
    return "yes" if lobby.statistics().queued_bytes else "no"


def connected(server, **options) -> zeffram.Connection:
    lobby = zeffram.Connection("127.0.0.1", server.port, **options)
    lobby.connect()
    return lobby


def take_reset(lobby) -> None:
    lobby.logout(1)
    deadline = time.monotonic() + DEADLINE
    while not isinstance(lobby.poll(0.2), zeffram.Reset):
        assert time.monotonic() < deadline, "no reset"


def reset_before_request(server):
    with connected(server) as lobby:
        take_reset(lobby)
        started = time.monotonic()
        outcome = raised(lambda: lobby.request("get_client_ver", timeout=DEADLINE))
        assert time.monotonic() - started < DEADLINE / 2, "not at once"
        return {**outcome, "queued": queued(lobby)}


def reset_while_waiting(server):
    with connected(server) as lobby:
        try:
            lobby.request("logout", 1, timeout=DEADLINE)
        except zeffram.ConnectionLost as error:
            assert str(error).endswith(": " + error.name) and " 0 " not in str(error), str(error)
            return {"raises": "ConnectionLost", "text": "the reason"}
        return {"returns": "normally"}


def nul_in_text(server):
    with connected(server) as lobby:
        return raised(lambda: lobby.login("a\0b", "p", "q"), queued=queued(lobby))


def out_of_range_option(server):
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        def set_fast():
            lobby.pacing = "fast"
        return raised(set_fast)


def out_of_range_argument(server):
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        return raised(lambda: lobby.leav_seat(1, 256, 3), queued=queued(lobby))


def negative_timeout(server):
    with connected(server) as lobby:
        return {"returns": "none" if lobby.poll(-0.005) is None else "an event"}


def infinite_timeout(server):
    with connected(server) as lobby:
        lobby.get_client_ver()
        event = lobby.poll(None)
        return {"returns": "frame" if isinstance(event, zeffram.Frame) else repr(event)}


def null_argument(server):
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        return raised(lambda: lobby.send_command(1, None))


def null_text(server):
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        return raised(lambda: lobby.login(None, "p", "q"), queued=queued(lobby))


def statistics_sizes(server):
    with zeffram.Connection("127.0.0.1", server.port) as lobby:
        return {"fields": str(len(lobby.statistics()))}


def close_from_handler(server):
    with connected(server) as lobby:
        return raised(lambda: lobby.request("leave_hall", 1, reply=0x1234, timeout=DEADLINE,
                                            other=lambda frame: lobby.close()))


def close_from_another_thread(server):
    with connected(server) as lobby:
        closer = threading.Timer(0.3, lobby.close)
        closer.start()
        try:
            return raised(lambda: lobby.poll(None))
        finally:
            closer.join()


@pytest.mark.parametrize("name", list(CASES))
def test_the_behaviour_table(name, mock_server):
    expected = canonical(CASES[name]["python"])
    run = globals().get(name)
    if expected == "skip":
        assert run is None, f"{name} is skipped in the table but has a runner here"
        pytest.skip(CASES[name]["python"]["skip"])
    assert run is not None, f"no runner for the case {name}"
    server = mock_server("\n".join(TABLE["server_script"]) + "\n")
    assert canonical(run(server)) == expected


def test_a_request_after_a_reset_leaves_nothing_for_the_next_connect(mock_server):
    server = mock_server("\n".join(TABLE["server_script"]) + "\n")
    with connected(server) as lobby:
        take_reset(lobby)
        with pytest.raises(zeffram.ConnectionLost):
            lobby.request("get_client_ver", timeout=DEADLINE)
        lobby.connect()
        lobby.get_game_list(1)
        wait_until(lambda: lobby.statistics().frames_sent >= 2, what="the second connection's frame")
    # The second client's requests: the game list only.
    server.wait_line(r"GetGameList")
    assert not [line for line in server.lines if "GetClientVer" in line]


def test_an_asyncio_request_after_a_reset_raises_at_once(mock_server):
    import asyncio

    import zeffram.aio

    server = mock_server("\n".join(TABLE["server_script"]) + "\n")

    async def session():
        async with zeffram.aio.Connection("127.0.0.1", server.port) as lobby:
            await lobby.connect()
            lobby.logout(1)
            while not isinstance(await lobby.poll(DEADLINE), zeffram.Reset):
                pass
            started = time.monotonic()
            with pytest.raises(zeffram.ConnectionLost):
                await lobby.request("get_client_ver", timeout=DEADLINE)
            assert time.monotonic() - started < DEADLINE / 2
            assert lobby.statistics().queued_bytes == 0

    asyncio.run(session())
