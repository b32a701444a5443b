"""Load runs of the example locustfile against the mock lobby server, each
process separate and on loopback: a single headless process, a master with
two workers, and a server that resets the clients that watch a table.

Locust's CSV and the server's own summary must agree on every request.
"""

from __future__ import annotations

import json
import re
import time
import urllib.parse
import urllib.request

import pytest

import zeffram

from lobby_load import (
    LocustResult,
    MockServer,
    Process,
    ServerCounts,
    free_port,
    locust_args,
    locust_env,
    request_key,
    run_locust,
)

# What the example bot asks for; "connect" is reported beside them.
BOT_REQUESTS = (
    "get_client_ver",
    "login",
    "get_game_list",
    "get_server_list",
    "view",
    "sit_seat",
    "send_chat_msg",
    "leav_seat",
    "leave_hall",
    "logout",
)
RUN_SECONDS = 20


def figures(title: str, users: int, result: LocustResult, server: ServerCounts) -> str:
    """The run's line for docs/load-testing.md, printed with the test's output."""
    total = result.stats["Aggregated"]
    lines = [
        f"{title}: {users} users, {total.requests} requests, {total.rps:.1f} requests/s, "
        f"{result.failure_count()} failures, Locust CPU {result.cpu_seconds:.1f} s "
        f"({100 * result.cpu_seconds / result.seconds / users * 100:.1f}% of a core per 100 users), "
        f"mock server CPU {server.cpu_seconds:.1f} s, peak RSS {server.peak_rss_kib / 1024:.1f} MiB"
    ]
    for name in sorted(result.stats):
        s = result.stats[name]
        lines.append(f"  {name}: {s.requests} requests, median {s.median_ms:g} ms, p95 {s.p95_ms:g} ms")
    return "\n".join(lines)


def check_agreement(
    result: LocustResult, server: ServerCounts, *, every_request: bool = True, failing: frozenset[str] = frozenset()
) -> None:
    """Locust and the server counted the same requests (a failed request
    counts on both sides: the server got it), and with every_request each
    request of the bot is among them. Only requests named in failing may
    have failed."""
    names = set(result.stats) - {"Aggregated", "connect"}
    if every_request:
        assert names == set(BOT_REQUESTS), f"request names: {sorted(names)}"
    unexpected = [row for row in result.failures if row["Name"] not in failing]
    assert not unexpected, f"failures: {unexpected}"
    locust_counts = {request_key(name): result.stats[name].requests for name in names}
    assert locust_counts == server.requests
    assert server.requests_total == sum(locust_counts.values())
    assert server.clients_total == result.stats["connect"].requests


@pytest.mark.parametrize(
    "title,users,spawn_rate,workers",
    [("single process", 200, 50, 0), ("master and 2 workers", 400, 100, 2)],
)
def test_example_bot_counts_agree_with_the_server(tmp_path, title, users, spawn_rate, workers):
    with MockServer(tmp_path) as server:
        result = run_locust(tmp_path, server.url, users, spawn_rate, RUN_SECONDS, workers=workers)
        counts = server.stop()
    print(figures(title, users, result, counts))
    assert result.failure_count() == 0, f"failures: {result.failures}"
    check_agreement(result, counts)
    # The summary of the connections' statistics: the mock server answers
    # every request with one frame, and each connection closed.
    summary = re.search(r"lobby connections: ([\d,]+) closed, ([\d,]+) frames received.*", result.output)
    assert summary, result.output
    print(summary.group(0))
    assert [int(n.replace(",", "")) for n in summary.groups()] == [counts.clients_total, counts.requests_total]


def test_resets_are_failures_not_hangs(tmp_path):
    # The server resets every client that watches a table first: their view
    # request must fail as a lost connection (not a time-out), and the bots
    # carry on with a new session.
    with MockServer(tmp_path, "on View reset\n") as server:
        result = run_locust(tmp_path, server.url, 60, 30, 10)
        counts = server.stop()
    print(figures("resets", 60, result, counts))
    view = result.stats["view"]
    assert view.failures > 0
    assert view.failures == view.requests == counts.requests[request_key("view")]
    for row in result.failures:
        assert row["Name"] == "view" and row["Error"].startswith("ConnectionLost("), row
    check_agreement(result, counts, every_request=False, failing=frozenset({"view"}))


@pytest.mark.parametrize("host", ["http://127.0.0.1:7000", "lobby://127.0.0.1", "::1:7000", None])
def test_a_bad_host_fails_once_at_start(tmp_path, host):
    # Without --run-time: a run that waited for its users would never end.
    args = ["--headless", "-u", "20", "-r", "20"] + (["--host", host] if host else [])
    process = Process(locust_args(*args), env=locust_env(), cwd=tmp_path)
    try:
        assert process.wait(60) == 1, process.output()
    finally:
        process.kill()
    output = process.output()
    if host is None:
        said = "no lobby server: give --host lobby://HOST:PORT"
    else:
        with pytest.raises(ValueError) as error:
            zeffram.parse_address(host)
        said = str(error.value)  # the words of every tool
    assert output.count(said) == 1, output
    assert "Traceback" not in output, output


def test_a_bad_host_from_the_web_ui_fails_the_run_once(tmp_path):
    # No host at start: the web UI asks for one, and a bad one stops the run
    # with its reason among the failures, without a traceback.
    port = free_port()
    process = Process(
        locust_args("--web-host", "127.0.0.1", "--web-port", str(port)), env=locust_env(), cwd=tmp_path
    )
    web = f"http://127.0.0.1:{port}"
    try:
        deadline = time.monotonic() + 60
        form = urllib.parse.urlencode({"user_count": 5, "spawn_rate": 5, "host": "http://127.0.0.1:7000"})
        while True:
            try:
                with urllib.request.urlopen(f"{web}/swarm", form.encode(), timeout=10) as answer:
                    assert json.load(answer)["success"]
                break
            except OSError:
                assert time.monotonic() < deadline, process.output()
                time.sleep(0.2)
        while True:
            with urllib.request.urlopen(f"{web}/stats/requests", timeout=10) as answer:
                stats = json.load(answer)
            if stats["state"] == "stopped" and stats["errors"]:
                break
            assert time.monotonic() < deadline, (stats, process.output())
            time.sleep(0.2)
    finally:
        process.kill()
    said = "has the scheme 'http://': only lobby:// is understood"
    reason = "only lobby:// is understood"  # the web UI escapes the quotes
    assert all(e["name"] == "connect" and reason in e["error"] for e in stats["errors"]), stats["errors"]
    output = process.output()
    assert output.count(said) == 1, output
    assert "Traceback" not in output, output


@pytest.mark.parametrize("content", [None, b"\xff\xfe not UTF-8\n"])
def test_an_unreadable_password_file_stops_locust_at_start(tmp_path, content):
    path = tmp_path / "bots.passwords"
    if content is not None:
        path.write_bytes(content)
    env = locust_env({"LOBBY_PASSWORD_FILE": str(path)})
    process = Process(locust_args("--headless", "-u", "5", "-r", "5", "--host", "lobby://127.0.0.1:7000"), env=env, cwd=tmp_path)
    try:
        assert process.wait(60) == 1, process.output()
    finally:
        process.kill()
    output = process.output()
    assert f"cannot read LOBBY_PASSWORD_FILE {path}: " in output, output
    assert "Traceback" not in output, output
