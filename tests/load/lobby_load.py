"""Runs the mock lobby server and Locust as separate processes on loopback
and reads what each counted.

Every process starts in a session of its own and is stopped through its
process group, so that whatever it started ends with it; nothing here waits
longer than the deadline it is given.
"""

from __future__ import annotations

import csv
import importlib.util
import os
import pathlib
import re
import resource
import signal
import socket
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field

ROOT = pathlib.Path(__file__).resolve().parents[2]
LOCUSTFILE = ROOT / "examples" / "locustfile.py"
DRAIN_SHAPE = ROOT / "tests" / "load" / "drain_shape.py"


def mock_server_path() -> str:
    return os.environ.get("ZEFFRAM_MOCK_SERVER", str(ROOT / "build" / "release" / "bin" / "zeffram-mock-server"))


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request_key(name: str) -> str:
    """One spelling for a request's name in Locust (send_chat_msg) and in the
    mock server's summary (SendChatMsg)."""
    return name.replace("_", "").lower()


class Process:
    """A child process in its own session, with its output collected by a
    reader thread (so that a chatty child never blocks on a full pipe)."""

    def __init__(self, args: list[str], *, env: dict[str, str] | None = None, cwd: pathlib.Path | None = None):
        self.args = args
        self.popen = subprocess.Popen(
            args,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            env=env,
            cwd=cwd,
            start_new_session=True,
            text=True,
            errors="replace",
        )
        self.lines: list[str] = []
        self.cpu_seconds = 0.0  # user + system, known once wait() has reaped it
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        for line in self.popen.stdout:
            with self._changed:
                self.lines.append(line.rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def wait_line(self, pattern: str, timeout: float) -> re.Match:
        """The first output line matching the regex; fails after timeout or when the process ends."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for line in self.lines:
                    if m := regex.search(line):
                        return m
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self._reader.is_alive():
                    raise AssertionError(f"{self.args[0]}: no line matching {pattern!r}:\n{self.output()}")
                self._changed.wait(remaining)

    def wait(self, timeout: float) -> int:
        """The exit status; stops the process group and fails when it has not ended within timeout."""
        # What the children reaped meanwhile used: this one (the tests reap one at a time).
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        try:
            rc = self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"{' '.join(self.args)} did not end within {timeout:g} s:\n{self.output()}")
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.cpu_seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        self._reader.join(timeout)
        return rc

    def signal(self, sig: int) -> None:
        try:
            os.killpg(self.popen.pid, sig)
        except ProcessLookupError:
            pass

    def kill(self) -> None:
        """Ends the whole process group at once; safe to call again."""
        if self.popen.poll() is None:
            self.signal(signal.SIGKILL)
            self.popen.wait()
        else:
            # The leader has ended; anything it left in its group goes too.
            self.signal(signal.SIGKILL)

    def output(self, last: int = 40) -> str:
        with self._changed:
            return "\n".join(self.lines[-last:])


def peak_rss_kib(pid: int) -> int:
    """The process's peak resident set (VmHWM), 0 when unknown."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


@dataclass
class ServerCounts:
    requests: dict[str, int] = field(default_factory=dict)  # by request_key
    requests_total: int = 0
    clients_total: int = 0
    peak_rss_kib: int = 0
    cpu_seconds: float = 0.0


class MockServer:
    """zeffram-mock-server on a free loopback port, with an optional script."""

    def __init__(self, workdir: pathlib.Path, script: str = "", bind: str = "127.0.0.1",
                 extra: list[str] | None = None, port: int = 0) -> None:
        args = [mock_server_path(), "--port", str(port), "--bind", bind, "--quiet", *(extra or [])]
        if script:
            path = workdir / "server.script"
            path.write_text(script)
            args += ["--script", str(path)]
        self.process = Process(args)
        m = self.process.wait_line(r"listening on (\S+):(\d+)$", 30)
        self.port = int(m.group(2))
        self.url = f"lobby://{m.group(1)}:{self.port}"

    def stop(self, timeout: float = 30) -> ServerCounts:
        """Stops the server with SIGTERM and reads the summary it prints."""
        counts = ServerCounts(peak_rss_kib=peak_rss_kib(self.process.popen.pid))
        self.process.signal(signal.SIGTERM)
        rc = self.process.wait(timeout)
        assert rc == 0, f"the mock server exited with {rc}:\n{self.process.output()}"
        counts.cpu_seconds = self.process.cpu_seconds
        for line in self.process.lines:
            words = line.split()
            if len(words) != 3 or not words[2].isdigit():
                continue
            if words[:2] == ["requests", "total"]:
                counts.requests_total = int(words[2])
            elif words[:2] == ["clients", "total"]:
                counts.clients_total = int(words[2])
            elif words[0] == "requests":
                counts.requests[request_key(words[1])] = int(words[2])
        return counts

    def __enter__(self) -> MockServer:
        return self

    def __exit__(self, *exc) -> None:
        self.process.kill()


@dataclass
class Stats:
    """One request name's line of Locust's _stats.csv."""

    requests: int
    failures: int
    median_ms: float
    p95_ms: float
    rps: float


@dataclass
class LocustResult:
    stats: dict[str, Stats]  # by request name; "Aggregated" too
    failures: list[dict[str, str]]  # the rows of _failures.csv
    seconds: float  # wall time of the run
    process_cpu_seconds: list[float]  # of each Locust process, the master first
    output: str = ""  # of the master (or the single process)

    @property
    def cpu_seconds(self) -> float:
        return sum(self.process_cpu_seconds)

    def failure_count(self) -> int:
        return sum(s.failures for name, s in self.stats.items() if name != "Aggregated")


def read_locust_csv(prefix: pathlib.Path, seconds: float, process_cpu_seconds: list[float]) -> LocustResult:
    stats = {}
    with open(f"{prefix}_stats.csv", newline="") as file:
        for row in csv.DictReader(file):
            stats[row["Name"]] = Stats(
                requests=int(row["Request Count"]),
                failures=int(row["Failure Count"]),
                median_ms=float(row["Median Response Time"]),
                p95_ms=float(row["95%"]) if row["95%"] != "N/A" else 0.0,
                rps=float(row["Requests/s"]),
            )
    with open(f"{prefix}_failures.csv", newline="") as file:
        failures = list(csv.DictReader(file))
    return LocustResult(stats, failures, seconds, process_cpu_seconds)


def locust_env(extra: dict[str, str] | None = None) -> dict[str, str]:
    env = dict(os.environ)
    # Locust runs in a folder of its own: relative paths (PYTHONPATH=python,
    # ZEFFRAM_LIBRARY=build/...) would find nothing there.
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(
            str(pathlib.Path(p).resolve()) for p in env["PYTHONPATH"].split(os.pathsep) if p
        )
    if "/" in env.get("ZEFFRAM_LIBRARY", ""):
        env["ZEFFRAM_LIBRARY"] = str(pathlib.Path(env["ZEFFRAM_LIBRARY"]).resolve())
    # The source tree's package only where none is installed: the load suite
    # runs Locust from a virtual environment with the wheel in it.
    if importlib.util.find_spec("zeffram") is None:
        python = str(ROOT / "python")
        env["PYTHONPATH"] = python + os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else python
    env.setdefault("LOBBY_PASSWORD", "load-test password")
    env.update(extra or {})
    return env


def locust_args(*args: str, shaped: bool = False) -> list[str]:
    files = f"{LOCUSTFILE},{DRAIN_SHAPE}" if shaped else str(LOCUSTFILE)
    return [sys.executable, "-m", "locust", "-f", files, "--loglevel", "WARNING", *args]


def run_locust(
    workdir: pathlib.Path,
    host: str,
    users: int,
    spawn_rate: int,
    run_seconds: int,
    *,
    workers: int = 0,
    stop_timeout: int = 15,
    env: dict[str, str] | None = None,
) -> LocustResult:
    """One headless Locust run against host, writing its CSV under workdir:
    a single process, or a master and that many worker processes. Fails when
    a process does not end within the run time and a margin."""
    common = ["--headless", "--only-summary", "--host", host, "--stop-timeout", str(stop_timeout),
              "--csv", str(workdir / "locust")]  # fmt: skip
    env = locust_env(env)
    processes: list[Process] = []
    started = time.monotonic()
    try:
        if workers == 0:
            load = ["-u", str(users), "-r", str(spawn_rate), "--run-time", f"{run_seconds}s"]
            processes.append(Process(locust_args(*common, *load), env=env, cwd=workdir))
        else:
            # A master that reaches --run-time quits before the report of
            # the workers' last requests arrives: the shape ends the run
            # once they have all been reported.
            env.update(LOAD_USERS=str(users), LOAD_SPAWN_RATE=str(spawn_rate), LOAD_SECONDS=str(run_seconds))
            master_port = free_port()
            master = ["--master", "--expect-workers", str(workers), "--expect-workers-max-wait", "60",
                      "--master-bind-host", "127.0.0.1", "--master-bind-port", str(master_port)]  # fmt: skip
            processes.append(Process(locust_args(*common, *master, shaped=True), env=env, cwd=workdir))
            for _ in range(workers):
                worker = ["--worker", "--master-host", "127.0.0.1", "--master-port", str(master_port)]
                processes.append(Process(locust_args(*worker, shaped=True), env=env, cwd=workdir))
        # Waiting for the workers, at most 60 s, and the shape's drain, at most 60 s.
        margin = 60 + 60 + 30
        for p in processes:
            rc = p.wait(max(1.0, started + run_seconds + margin - time.monotonic()))
            # Locust exits with 1 when any request failed; anything else is an error.
            assert rc in (0, 1), f"{' '.join(p.args)} exited with {rc}:\n{p.output()}"
    finally:
        for p in processes:
            p.kill()
    result = read_locust_csv(workdir / "locust", time.monotonic() - started, [p.cpu_seconds for p in processes])
    result.output = processes[0].output()
    return result
