"""The Python examples, run as written against the mock server; the Python
page of the documentation shows hello_lobby.py whole."""

from __future__ import annotations

import pathlib
import subprocess
import sys

from conftest import DEADLINE

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "hello_lobby.py"
AIO_EXAMPLE = ROOT / "examples" / "hello_lobby_aio.py"


def test_the_documentation_shows_the_example_as_it_is():
    page = (ROOT / "docs" / "python.md").read_text()
    assert "```python\n" + EXAMPLE.read_text() + "```\n" in page


def test_the_example_talks_to_the_mock_server(mock_server):
    server = mock_server()
    result = subprocess.run(
        [sys.executable, str(EXAMPLE), "127.0.0.1", str(server.port)],
        capture_output=True,
        text=True,
        timeout=DEADLINE * 3,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.splitlines()[1:] == [
        "command 0x001C: status 0, 'GetClientVer ok'",
        "command 0x0002: status 0, 'Login ok'",
    ]
    server.wait_line(r"Logout")


def test_the_asyncio_example_awaits_its_replies(mock_server):
    server = mock_server()
    result = subprocess.run(
        [sys.executable, str(AIO_EXAMPLE), f"lobby://127.0.0.1:{server.port}"],
        capture_output=True,
        text=True,
        timeout=DEADLINE * 3,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.splitlines() == [
        "command 0x001C: 0, 'GetClientVer ok'",
        "command 0x0002: 0, 'Login ok'",
    ]
    server.wait_line(r"Logout")


def test_the_example_reports_a_refused_connect():
    import socket

    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        port = holder.getsockname()[1]
        result = subprocess.run(
            [sys.executable, str(EXAMPLE), "127.0.0.1", str(port)],
            capture_output=True,
            text=True,
            timeout=DEADLINE * 3,
        )
    assert result.returncode == 1
    assert result.stderr.strip().endswith("10061 connection refused")
