"""The library as a whole: finding it, start-up and shut-down, the traffic
log, debug lines, versions. Whatever changes process-wide state runs in a
child interpreter."""

from __future__ import annotations

import errno
import os
import pathlib
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

import zeffram
from conftest import DEADLINE, server_v100, text, v100, wait_until

LIBRARY = os.environ.get("ZEFFRAM_LIBRARY", "")


def run_python(code: str, env_changes: dict, *, path: str | None = None, cwd=None):
    """Runs code in a child interpreter; returns (exit status, output)."""
    env = dict(os.environ)
    for key, value in env_changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    if path is not None:
        env["PYTHONPATH"] = path
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env,
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=DEADLINE * 3,
    )
    return result.returncode, result.stdout + result.stderr


def test_an_explicit_library_path_that_does_not_load_is_named():
    status, output = run_python(
        "import zeffram", {"ZEFFRAM_LIBRARY": "/nonexistent/libzeffram.so"}
    )
    assert status != 0
    assert "LibraryNotFound" in output and "ZEFFRAM_LIBRARY=/nonexistent/libzeffram.so" in output


def test_without_a_library_the_error_says_where_it_looked(tmp_path):
    package = tmp_path / "zeffram"
    shutil.copytree(pathlib.Path(zeffram.__file__).parent, package,
                    ignore=shutil.ignore_patterns("*.so*", "*.dll", "__pycache__"))
    status, output = run_python(
        "import zeffram",
        {"ZEFFRAM_LIBRARY": None, "LD_LIBRARY_PATH": str(tmp_path)},
        path=str(tmp_path),
        cwd=tmp_path,
    )
    if status == 0:
        pytest.skip("a zeffram library is installed for the system loader")
    assert "cannot find the zeffram shared library" in output
    assert "ZEFFRAM_LIBRARY" in output and "libzeffram.so (system loader)" in output


def test_a_library_in_the_package_folder_is_found_second(tmp_path):
    package = tmp_path / "zeffram"
    shutil.copytree(pathlib.Path(zeffram.__file__).parent, package,
                    ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(LIBRARY, package / "libzeffram.so")
    status, output = run_python(
        "import zeffram; print(zeffram.library_path); print(zeffram.library_version())",
        {"ZEFFRAM_LIBRARY": None},
        path=str(tmp_path),
        cwd=tmp_path,
    )
    assert status == 0, output
    assert output.splitlines() == [str(package / "libzeffram.so"), zeffram.library_version()]


def test_versions_and_error_texts():
    assert re.fullmatch(r"\d+\.\d+\.\d+", zeffram.library_version())
    assert zeffram.__version__ == zeffram.library_version()
    assert zeffram.error_text(10061) == "10061 connection refused"
    assert zeffram.error_text(11001) == "11001 host not found"
    assert zeffram.error_text(4242) == "4242 unknown error"
    error = zeffram.ConnectError(10061, "connection refused")
    assert (str(error), error.errno, error.name) == ("10061 connection refused", 10061,
                                                      "connection refused")


def test_traffic_log_and_uninit(tmp_path, capture):
    log = tmp_path / "traffic.bin"
    child = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(f"""
            import zeffram
            zeffram.init({str(log)!r})
            lobby = zeffram.Connection("127.0.0.1", {capture.port})
            lobby.connect()
            lobby.login("alice", "secret", "second")
            print(lobby.poll({DEADLINE}))  # the server answers once the login is in
            try:
                zeffram.uninit()
            except zeffram.ZefframError as error:
                print("refused:", error)
            lobby.close()
            zeffram.uninit()
            zeffram.uninit()  # a second one does nothing
            print("done")
            """)],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    try:
        sent = capture.wait_bytes(8 + 7 + 32)
        capture.send(server_v100(0x02, b""))
        output, _ = child.communicate(timeout=DEADLINE * 3)
    finally:
        child.kill()
    assert child.returncode == 0, output
    assert output.splitlines() == [
        "Frame(command=2, payload=b'')",
        "refused: uninit: 1 connection(s) not closed yet",
        "done",
    ]
    # The log holds what was sent, the digests written as zeros.
    assert log.read_bytes() == v100(0x02, text("alice") + bytes(32))
    assert sent[:15] == log.read_bytes()[:15] and sent[15:] != bytes(32)


def test_a_log_that_cannot_be_opened_raises(tmp_path):
    status, output = run_python(
        f"""
        import zeffram
        try:
            zeffram.init({str(tmp_path / "missing" / "log.bin")!r})
        except zeffram.ZefframError as error:
            print("refused:", error)
        """,
        {},
    )
    assert status == 0 and output.startswith("refused: zf_init: cannot open the traffic log")
    assert output.rstrip().endswith("No such file or directory"), output


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full here")
def test_a_log_that_stops_is_reported(capture):
    child = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(f"""
            import zeffram
            zeffram.init("/dev/full")
            print(zeffram.traffic_log_error())
            lobby = zeffram.Connection("127.0.0.1", {capture.port})
            lobby.connect()
            lobby.get_client_ver()
            print(lobby.poll({DEADLINE}))  # the server answers once it got the request
            print(zeffram.traffic_log_error())
            lobby.close()
            """)],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    try:
        capture.wait_bytes(8)
        capture.send(server_v100(0x1C, b""))
        output, _ = child.communicate(timeout=DEADLINE * 3)
    finally:
        child.kill()
    assert child.returncode == 0, output
    assert output.splitlines() == ["0", "Frame(command=28, payload=b'')", str(errno.ENOSPC)]


def test_exit_with_open_connections_closes_them(capture):
    status, output = run_python(
        f"""
        import zeffram
        lobby = zeffram.Connection("127.0.0.1", {capture.port})
        lobby.connect()
        lobby.start_heartbeat(5)
        keep = [lobby]
        """,
        {},
    )
    assert status == 0, output
    capture.wait_ended(1)


def test_debug_lines_reach_a_python_receiver(capture):
    lines = []
    zeffram.set_debug_receiver(lines.append)
    try:
        with zeffram.Connection("127.0.0.1", capture.port) as lobby:
            lobby.connect()
            capture.wait_clients(1)
            lobby.get_client_ver()
            capture.send(b"\x00\x01\x1c\x00\x00\x00\x00\x00")
            assert lobby.poll(DEADLINE) == zeffram.Frame(0x1C, b"")
            wait_until(lambda: len(lines) >= 2, what="a send and a receive line")
    finally:
        zeffram.set_debug_receiver(None)
    assert all(isinstance(line, str) and line.endswith("\n") for line in lines)
    count = len(lines)
    with zeffram.Connection("127.0.0.1", capture.port) as lobby:
        lobby.connect()
        lobby.get_client_ver()
        lobby.flush()
    assert len(lines) == count  # removed: nothing more arrives


def test_every_start_is_ended_by_uninit(tmp_path):
    # init() after the lazy start opens a log on a second start; uninit() ends
    # both, and a later connection starts the library afresh.
    status, output = run_python(
        f"""
        import zeffram
        from zeffram import _runtime
        lobby = zeffram.Connection("127.0.0.1", 9)
        zeffram.init({str(tmp_path / "log.bin")!r})
        try:
            zeffram.init({str(tmp_path / "missing" / "log.bin")!r})
        except zeffram.ZefframError:
            pass
        print(_runtime._starts)
        lobby.close()
        zeffram.uninit()
        print(_runtime._starts)
        again = zeffram.Connection("127.0.0.1", 9)
        print(_runtime._starts)
        """,
        {},
    )
    assert status == 0, output
    assert output.split() == ["3", "0", "1"]
