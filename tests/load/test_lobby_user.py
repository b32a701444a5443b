"""zeffram.locust in one process: LobbyUser instances in a Locust environment
against the mock lobby server, their requests called directly."""

from __future__ import annotations

import socket
import time

import gevent
import pytest
from locust.env import Environment
from locust.exception import LocustError

import zeffram
from lobby_load import MockServer, Process, free_port
from zeffram.locust import (
    ConnectFailed,
    ConnectionLost,
    LobbyUser,
    NotSent,
    ReplyTimeout,
    lobby_address,
)


class Recorder:
    """The request events of one environment."""

    def __init__(self, environment: Environment) -> None:
        self.events: list[dict] = []
        environment.events.request.add_listener(lambda **event: self.events.append(event))

    def last(self, name: str) -> dict:
        return [e for e in self.events if e["name"] == name][-1]


def make_user(url: str, base: type = LobbyUser, **attributes) -> tuple[LobbyUser, Recorder]:
    cls = type("Bot", (base,), {"host": url, "reply_timeout": 5.0, **attributes})
    environment = Environment(user_classes=[cls])
    return cls(environment), Recorder(environment)


@pytest.fixture
def lobby(tmp_path, request):
    """A mock server with the script the test is parametrized with, if any."""
    with MockServer(tmp_path, getattr(request, "param", "")) as server:
        yield server


def scripted(script: str):
    return pytest.mark.parametrize("lobby", [script], indirect=True, ids=["script"])


def test_replies_are_matched_and_reported(lobby):
    user, recorder = make_user(lobby.url)
    user.client.connect()
    frame = user.client.login("alice", "secret", "second")
    user.client.close()
    assert frame.command == zeffram.REQUESTS["login"]
    event = recorder.last("login")
    assert event["request_type"] == "lobby" and event["exception"] is None
    assert event["response_length"] == len(frame.payload) > 0
    assert event["response_time"] > 0
    assert recorder.last("connect")["exception"] is None


@scripted("on Login ignore\n")
def test_a_request_without_reply_times_out_and_the_connection_goes_on(lobby):
    user, recorder = make_user(lobby.url, reply_timeout=0.5)
    user.client.connect()
    start = time.monotonic()
    with pytest.raises(ReplyTimeout, match="login: no reply within 0.5 s"):
        user.client.login("alice", "secret", "second")
    assert time.monotonic() - start >= 0.5
    assert isinstance(recorder.last("login")["exception"], ReplyTimeout)
    assert recorder.last("login")["response_time"] >= 500
    assert user.client.get_client_ver().command == zeffram.REQUESTS["get_client_ver"]
    user.client.close()


@scripted('on Login send v100 0x0101 text:"welcome"\n')
def test_a_user_class_matcher_decides_what_answers(lobby):
    class Welcomed(LobbyUser):
        abstract = True

        def match_reply(self, request, command, frame):
            return frame.command == (0x0101 if request == "login" else command)

    user, recorder = make_user(lobby.url, Welcomed)
    user.client.connect()
    assert user.client.login("alice", "secret", "second").command == 0x0101
    assert recorder.last("login")["exception"] is None
    user.client.close()


def test_requests_without_reply_report_the_time_to_queue(lobby):
    # The server still answers get_client_ver: that frame answers nothing
    # and goes to on_frame, not to the next request.
    seen = []
    user, recorder = make_user(lobby.url, no_reply=frozenset({"get_client_ver"}), on_frame=lambda self, f: seen.append(f))
    user.client.connect()
    assert user.client.get_client_ver() is None
    assert recorder.last("get_client_ver")["response_length"] == 0
    assert user.client.login("alice", "secret", "second").command == zeffram.REQUESTS["login"]
    assert [f.command for f in seen] == [zeffram.REQUESTS["get_client_ver"]]
    user.client.close()


@scripted('on GetClientVer after 100 send v100 0x0101 text:"later"\n')
def test_a_frame_between_requests_leaves_the_event_loop_idle(lobby):
    # The inbox's watcher stays started after a request's wait; a frame that
    # comes while nobody waits must not keep waking the loop until polled.
    seen = []
    user, _ = make_user(lobby.url, no_reply=frozenset({"get_client_ver"}), on_frame=lambda self, f: seen.append(f))
    user.client.connect()
    user.client.login("alice", "secret", "second")
    user.client.get_client_ver()
    deadline = time.monotonic() + 10
    while not user.client.connection.pending and time.monotonic() < deadline:
        gevent.sleep(0.01)
    assert user.client.connection.pending == 1
    cpu = time.thread_time()
    gevent.sleep(0.5)
    assert time.thread_time() - cpu < 0.25
    assert user.client.login("alice", "secret", "second").command == zeffram.REQUESTS["login"]
    assert [f.command for f in seen] == [0x0101]
    user.client.close()


@scripted("on Login reset\n")
def test_a_reset_fails_the_request_and_closes_the_client(lobby):
    user, recorder = make_user(lobby.url)
    user.client.connect()
    with pytest.raises(ConnectionLost, match="login: connection lost before the reply"):
        user.client.login("alice", "secret", "second")
    assert not user.client.connected
    with pytest.raises(NotSent, match="get_client_ver: not connected"):
        user.client.get_client_ver()
    assert isinstance(recorder.last("login")["exception"], ConnectionLost)
    assert isinstance(recorder.last("get_client_ver")["exception"], NotSent)
    user.client.connect()  # a new session
    assert user.client.get_client_ver() is not None
    user.client.close()


def test_refusals_and_failed_connects_are_failures(lobby):
    user, recorder = make_user(lobby.url)
    user.client.connect()
    with pytest.raises(NotSent, match="login: refused, nothing sent"):
        user.client.login("x" * 70000, "secret", "second")
    assert isinstance(recorder.last("login")["exception"], NotSent)
    user.client.close()

    nobody, recorder = make_user(f"lobby://127.0.0.1:{free_port()}")
    with pytest.raises(ConnectFailed, match="connect to 127.0.0.1:"):
        nobody.client.connect()
    assert isinstance(recorder.last("connect")["exception"], ConnectFailed)
    assert not nobody.client.connected


def accepts(port: int) -> bool:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def test_socks_users_connect_through_the_proxy(lobby):
    port = free_port()
    proxy = Process(["microsocks", "-i", "127.0.0.1", "-p", str(port)])
    try:
        deadline = time.monotonic() + 20
        while not accepts(port):
            assert time.monotonic() < deadline, f"microsocks does not listen:\n{proxy.output()}"
            gevent.sleep(0.05)
        user, _ = make_user(lobby.url, socks=(5, "127.0.0.1", port))
        user.client.connect()
        assert user.client.get_client_ver() is not None
        user.client.close()
    finally:
        proxy.kill()
    # With the proxy gone the lobby server is still there, and yet:
    with pytest.raises(ConnectFailed):
        user.client.connect()


@scripted("on Login after 1500 reply\n")
def test_a_wait_for_a_reply_lets_other_users_run(lobby):
    slow, _ = make_user(lobby.url)
    quick, recorder = make_user(lobby.url)
    slow.client.connect()
    quick.client.connect()
    finished = []

    def log_in():
        slow.client.login("slow", "secret", "second")
        finished.append("slow")

    def chat():
        for _ in range(5):
            quick.client.get_client_ver()
        finished.append("quick")

    gevent.joinall([gevent.spawn(log_in), gevent.spawn(chat)], timeout=30, raise_error=True)
    assert finished == ["quick", "slow"]
    assert all(e["exception"] is None for e in recorder.events)
    slow.client.close()
    quick.client.close()


@pytest.mark.parametrize(
    "url,address",
    [
        ("lobby://127.0.0.1:7000", ("127.0.0.1", 7000)),
        ("lobby://lobby.example.net:7000/", ("lobby.example.net", 7000)),
        ("127.0.0.1:7000", ("127.0.0.1", 7000)),
        ("lobby://[::1]:7000", ("::1", 7000)),
        ("[2001:db8::7]:7000/", ("2001:db8::7", 7000)),
        ("lobby://::1:7000", None),
        ("http://127.0.0.1:7000", None),
        ("lobby://127.0.0.1", None),
        ("lobby://127.0.0.1:99999", None),
        ("lobby://127.0.0.1:7000/hall", None),
        ("", None),
        (None, None),
    ],
)
def test_lobby_addresses(url, address):
    if address is None:
        with pytest.raises(LocustError):
            lobby_address(url)
    else:
        assert lobby_address(url) == address


def _has_ipv6_loopback() -> bool:
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


@pytest.mark.skipif(not _has_ipv6_loopback(), reason="no IPv6 loopback here")
def test_a_user_reaches_a_server_on_ipv6(tmp_path):
    with MockServer(tmp_path, bind="::1") as server:
        assert server.url == f"lobby://[::1]:{server.port}"
        user, recorder = make_user(server.url)
        user.client.connect()
        assert user.client.get_client_ver().command == zeffram.REQUESTS["get_client_ver"]
        user.client.close()
        assert all(e["exception"] is None for e in recorder.events)
