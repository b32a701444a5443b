"""Locust users for load tests of lobby servers.

``LobbyUser`` is a Locust ``User`` whose ``client`` is a ``LobbyClient``: a
``zeffram.Connection`` whose request methods (``login``, ``sit_seat``,
``send_chat_msg``, ... and ``send_command``) report every call to Locust's
``request`` event, with the request type ``"lobby"`` and the method's name.
``connect`` is reported the same way, under the name ``"connect"``.

Response times run from the call to the frame that answers it. Which frame
answers which request is the server's business; by default it is the next
frame received after the call with the request's command code, within the
user class's ``reply_timeout``. A user class changes that with
``match_reply`` (its own matcher), ``no_reply`` (requests the server never
answers) or ``match_replies = False``; a request without a reply reports the
time it took to queue its frame. Frames that answer no request go to
``on_frame``.

A failed request is reported as a Locust failure and then raised as a
``LobbyFailure``: the connection was reset or closed (``ConnectionLost``),
the request was refused before anything was sent (``NotSent``: the send
queue is full, a text is over its limit, or there is no connection), no reply
came in time (``ReplyTimeout``), or the connect failed (``ConnectFailed``).
``LobbyFailure`` is Locust's ``RescheduleTask``: left uncaught it ends the
current task quietly, and the user waits and starts its next task, which
should connect again (``client.connected`` tells).

Threads. By default the connections of all users of a worker process are
served by one zeffram.Group of the process (``worker_group``, one I/O thread:
``LobbyUser.group_threads``), not by a daemon thread each; a user class
that sets ``group_threads = None`` gets the library's own model, a daemon
thread per connection.

What blocks under gevent. Waits for replies are gevent waits: on the group's
one wait handle (``Group.fileno()``, one event-loop watcher for every user of
the process), or on the inbox's (``Connection.fileno()``) with a daemon
thread per connection; other users run meanwhile. ``connect``
(name resolution, the TCP connect and any SOCKS handshake, bounded by
``connect_timeout`` and the library's 10-second handshake limit) and the
waits of ``close`` (the end of the connection's daemon thread) run in a pool
of at most ``POOL_THREADS`` threads, started as needed and ended when idle
for ``POOL_IDLE_SECONDS``; the calling user waits,
the others run, and a connect's reported time includes any wait for a free
pool thread. What still runs on the event loop: queuing a request (it takes
the send queue's lock, never the network), taking events out of the inbox,
and starting the library on first use.

At the end of a run (on the master of a distributed one) a line beside
Locust's summary gives what the library counted on the connections
(``Connection.statistics()``): how many closed, the frames and bytes they
received, how deep their send queues got, and what was left queued at
close (``connection_summary()``).

Locust stops a user that is waiting between tasks, or inside
``User.wait()``, at once, and lets one that is inside a request finish it
only when ``--stop-timeout`` is given. Run with ``--stop-timeout`` above
``reply_timeout`` when every request the server counted must appear in
Locust's figures. In a distributed run, end the run with ``DrainingShape``
too: a master that reaches ``--run-time`` quits half a second after telling
its workers, and the report of the requests they finish meanwhile is lost.
"""

from __future__ import annotations

import importlib.metadata
import logging
import sys
import time
from typing import Any, Callable, NoReturn

import gevent
from gevent import GreenletExit
from gevent.hub import Waiter
import locust.runners
import locust.stats
from locust import LoadTestShape, User, events
from locust.exception import LocustError, RescheduleTask

import zeffram
from zeffram._locust_pool import POOL_IDLE_SECONDS, POOL_THREADS, close_off_loop, outcome, pooled, release
from zeffram._locust_summary import connection_summary, count_connection
from zeffram.replies import ReplyWait

__all__ = [
    "REQUEST_TYPE",
    "POOL_THREADS",
    "POOL_IDLE_SECONDS",
    "LobbyFailure",
    "ConnectFailed",
    "ConnectionLost",
    "NotSent",
    "ReplyTimeout",
    "LobbyClient",
    "LobbyUser",
    "DrainingShape",
    "lobby_address",
    "worker_group",
    "connection_summary",
]

REQUEST_TYPE = "lobby"
"""The request type of every lobby request in Locust's statistics."""


# Debian's build of Locust 2.12 carries an empty version string, and a master
# turns away every worker whose ready message carries an empty version (as a
# "pre 2.0" worker), so distributed runs never start. Any non-empty version
# lets them meet; master and workers both import the locustfile, and so this
# module, before their runners start.
if not locust.runners.__version__:
    locust.runners.__version__ = importlib.metadata.version("locust") or "0"


@events.quitting.add_listener
def _await_last_csv_write(environment: Any, **_kwargs: Any) -> None:
    # Locust 2.12 rewrites its --csv files once a second and exits without a
    # last write, so the requests of a run's final second can be missing from
    # them. Its writer still runs when "quitting" fires: give it one more turn.
    options = environment.parsed_options
    if options is not None and getattr(options, "csv_prefix", None):
        gevent.sleep(locust.stats.CSV_STATS_INTERVAL_SEC + 0.5)


class DrainingShape(LoadTestShape):
    """A run of ``users`` users, started at ``spawn_rate`` a second, for
    ``run_time`` seconds, that ends only when every user has stopped (with
    ``--stop-timeout``, after its request in progress) and every worker has
    reported its last requests; at most ``drain_limit`` seconds later it ends
    anyway. Subclass it with the figures in a locustfile (a shape replaces
    ``-u``, ``-r`` and ``-t``)."""

    users: int = 1
    spawn_rate: float = 1.0
    run_time: float = 60.0
    drain_limit: float = 120.0

    def __init__(self) -> None:
        super().__init__()
        self._reported_users: dict[str, int] | None = None  # each worker's last report

    def tick(self) -> tuple[int, float] | None:
        if self._reported_users is None:
            self._reported_users = {}
            self.runner.environment.events.worker_report.add_listener(self._on_worker_report)
        elapsed = self.get_run_time()
        if elapsed < self.run_time:
            return self.users, self.spawn_rate
        if self._drained() or elapsed > self.run_time + self.drain_limit:
            return None
        return 0, max(self.users, 1)

    def _on_worker_report(self, client_id: str, data: dict, **_kwargs: Any) -> None:
        self._reported_users[client_id] = sum(data["user_classes_count"].values())

    def _drained(self) -> bool:
        runner = self.runner
        if not isinstance(runner, locust.runners.MasterRunner):
            return runner.user_count == 0
        # A report taken once a worker's users have all stopped holds every
        # request they made.
        return all(self._reported_users.get(client_id) == 0 for client_id in runner.clients)


class LobbyFailure(RescheduleTask):
    """A lobby request that failed; Locust has been told already."""


class ConnectFailed(LobbyFailure):
    """The connect failed: refused, no such host, timed out, or the proxy said no."""


class ConnectionLost(LobbyFailure):
    """The connection was reset or closed before the request was answered."""


class NotSent(LobbyFailure):
    """Nothing was sent: the send queue lacked room, a text was over its
    limit, or there was no connection."""


class ReplyTimeout(LobbyFailure):
    """No frame answered the request within the user class's reply_timeout."""


_groups: dict[int, zeffram.Group] = {}


def worker_group(threads: int = 1) -> zeffram.Group:
    """The group of this process with that many I/O threads, made on first
    use and kept to the end: every LobbyUser's connection joins it unless its
    class sets ``group_threads = None``."""
    group = _groups.get(threads)
    if group is None:
        group = _groups[threads] = zeffram.Group(threads)
    return group


def lobby_address(url: str | None) -> tuple[str, int]:
    """Host and port of a lobby server address (Locust's ``--host``), in the
    package's one syntax (``zeffram.parse_address``): ``lobby://HOST:PORT``,
    ``HOST:PORT`` or ``[IPV6]:PORT``; a ``/`` at the end, as a URL may have
    it, is left off.

    Raises LocustError for anything else, in the command-line tools' words.
    """
    if not url:
        raise LocustError("no lobby server: give --host lobby://HOST:PORT or set host on the user class")
    try:
        return zeffram.parse_address(url[:-1] if url.endswith("/") else url)
    except ValueError as error:
        raise LocustError(str(error)) from None


class _InboxWatch:
    """The event loop's watch of a connection's inbox wait handle, for one
    greenlet at a time (a connection with a daemon thread of its own).

    The handle's watcher stays started from one wait to the next: starting
    it costs the loop a system call each time. When it fires with nobody
    waiting (an event came between requests; the handle stays readable until
    it is polled) it stops, and the next wait starts it again."""

    __slots__ = ("_connection", "_loop", "_io", "_waiter")

    def __init__(self, connection: zeffram.Connection) -> None:
        self._connection = connection
        self._loop = gevent.get_hub().loop
        self._io = self._loop.io(connection.fileno(), 1, ref=False)  # the waits keep the loop alive, not it
        self._waiter: Waiter | None = None

    def pending(self) -> bool:
        """Whether events may wait (the count asks less of the library than
        a poll that finds nothing)."""
        return self._connection.pending > 0

    def poll(self) -> zeffram.Frame | zeffram.Reset | None:
        return self._connection.poll(0) if self._connection.pending else None

    def wait(self, seconds: float) -> None:
        """Returns when the handle is readable or after ``seconds``, whichever
        comes first (the caller looks which)."""
        self._waiter = waiter = Waiter()
        if not self._io.active:
            self._io.start(self._readable)
        timer = self._loop.timer(seconds)
        timer.start(self._timed_out)
        try:
            waiter.get()
        finally:
            self._waiter = None
            timer.close()

    def _readable(self) -> None:
        waiter, self._waiter = self._waiter, None
        if waiter is None:
            self._io.stop()
        else:
            waiter.switch(None)

    def _timed_out(self) -> None:
        waiter, self._waiter = self._waiter, None
        if waiter is not None:
            waiter.switch(None)

    def close(self) -> None:
        self._io.close()


class _GroupWatch:
    """The event loop's one watch of a group's wait handle for every
    connection of the group. When it fires, each connection that
    ``Group.ready()`` names is marked to be looked at and wakes the greenlet
    waiting on it, if any. A connection is named for every event that
    arrives after it was last named, so a connection neither named nor
    looked at since its last poll that found nothing has no event: its
    greenlet waits without asking the library."""

    __slots__ = ("_loop", "_group", "_io", "_members")

    _watches: dict[zeffram.Group, _GroupWatch] = {}

    @classmethod
    def member(cls, group: zeffram.Group, connection: zeffram.Connection) -> _GroupMember:
        watch = cls._watches.get(group)
        if watch is None:
            watch = cls._watches[group] = cls(group)
        member = watch._members[connection] = _GroupMember(watch, connection)
        return member

    def __init__(self, group: zeffram.Group) -> None:
        self._loop = gevent.get_hub().loop
        self._group = group
        self._members: dict[zeffram.Connection, _GroupMember] = {}
        self._io = self._loop.io(group.fileno(), 1, ref=False)  # the waits keep the loop alive, not it
        self._io.start(self._ready)

    def _ready(self) -> None:
        members = self._members
        for connection in self._group.ready():
            member = members.get(connection)
            if member is not None:
                member.look = True
                waiter, member.waiter = member.waiter, None
                if waiter is not None:
                    waiter.switch(None)


class _GroupMember:
    """One connection of a group's watch, for one greenlet at a time: its
    events and its waits."""

    __slots__ = ("_watch", "_connection", "look", "waiter")

    def __init__(self, watch: _GroupWatch, connection: zeffram.Connection) -> None:
        self._watch = watch
        self._connection = connection
        self.look = True  # an event may wait: poll before waiting
        self.waiter: Waiter | None = None

    def pending(self) -> bool:
        if self.look:
            self.look = self._connection.pending > 0
        return self.look

    def poll(self) -> zeffram.Frame | zeffram.Reset | None:
        if not self.look and not self._connection._held:  # what request() held back
            return None
        event = self._connection.poll(0)
        if event is None:
            self.look = False
        return event

    def wait(self, seconds: float) -> None:
        """Returns when the connection has been named or after ``seconds``,
        whichever comes first (the caller looks which)."""
        self.waiter = waiter = Waiter()
        timer = self._watch._loop.timer(seconds)
        timer.start(waiter.switch, None)
        try:
            waiter.get()
        finally:
            self.waiter = None
            timer.close()

    def close(self) -> None:
        self._watch._members.pop(self._connection, None)


class LobbyClient:
    """One user's lobby connection, instrumented for Locust.

    Each request method (every name of ``zeffram.REQUESTS``, with the
    arguments of ``zeffram.Connection``'s method) queues its frame, waits for
    the reply as the user class says and returns the reply ``zeffram.Frame``
    (None for a request without a reply); it reports to Locust either way and
    raises a ``LobbyFailure`` on failure. Methods of one client must be called
    from the user's own greenlet.

    A request or connect that has begun is never cut off: when Locust kills
    the user meanwhile (it can, also while a request is in progress), the
    call still waits for its reply (at most ``reply_timeout``) or its
    connect, reports it, and only then lets the kill end the user. So
    Locust's figures hold every request that reached the server.
    """

    def __init__(self, user: LobbyUser, host: str, port: int, address_error: str | None = None) -> None:
        self._user = user
        self._host = host
        self._port = port
        self._address_error = address_error  # why the user's host is no lobby address
        self._connection: zeffram.Connection | None = None
        self._inbox: _InboxWatch | _GroupMember | None = None  # the open connection's inbox, watched
        self._kill: BaseException | None = None  # held back until the call in progress is reported

    @property
    def connection(self) -> zeffram.Connection | None:
        """The open connection, for calls that are not reported; None when closed."""
        return self._connection

    @property
    def connected(self) -> bool:
        """True from a successful connect until a reset or close."""
        return self._connection is not None

    def connect(self) -> None:
        """Opens a new connection (closing an open one first), reported as
        ``"connect"``. Runs in the thread pool. Raises ConnectFailed."""
        self.close()
        user = self._user
        start = time.perf_counter()
        if self._address_error is not None:
            # A host typed in the web UI reaches the users unchecked.
            self._fail("connect", start, ConnectFailed(self._address_error))
        options: dict[str, Any] = {} if user.pacing is None else {"pacing": user.pacing}
        if user.group_threads is not None:
            options["group"] = worker_group(user.group_threads)
        connection = zeffram.Connection(self._host, self._port, connect_timeout=user.connect_timeout, **options)
        try:
            try:
                if user.socks is not None:
                    connection.use_socks(*user.socks)
                self._in_pool(connection.connect)
            except zeffram.ZefframError as error:
                gevent.spawn(close_off_loop, connection)
                self._fail("connect", start, ConnectFailed(f"connect to {self._host}:{self._port}: {error}"))
            self._connection = connection
            group = options.get("group")
            self._inbox = _InboxWatch(connection) if group is None else _GroupWatch.member(group, connection)
            self._report("connect", start, 0)
        finally:
            self._release_kill()

    def close(self) -> None:
        """Closes the connection without a word to the server (no logout: to
        it, the client dropped). Runs in the thread pool; not reported."""
        connection = self._drop()
        if connection is not None:
            try:
                self._in_pool(lambda: release(connection))
                connection.close()
            finally:
                self._release_kill()

    def send_command(self, command: int, payload: bytes, *, name: str = "send_command") -> zeffram.Frame | None:
        """``Connection.send_command``, reported under ``name``; the reply is
        matched by ``command``."""
        return self._request(name, command, "send_command", (command, payload))

    def __getattr__(self, name: str) -> Callable[..., zeffram.Frame | None]:
        command = zeffram.REQUESTS.get(name)
        if command is None:
            raise AttributeError(f"{type(self).__name__!r} has no attribute {name!r}")

        def request(*args: Any) -> zeffram.Frame | None:
            return self._request(name, command, name, args)

        request.__name__ = name
        setattr(self, name, request)
        return request

    def _request(self, name: str, command: int, method: str, args: tuple) -> zeffram.Frame | None:
        start = time.perf_counter()
        connection = self._connection
        if connection is None:
            self._fail(name, start, NotSent(f"{name}: not connected"))
        user = self._user
        match = (lambda frame: user.match_reply(name, command, frame)) if user.expects_reply(name) else None
        wait = ReplyWait(name, match, user.on_frame)
        # Frames that came before the call cannot answer it. (The count
        # asks less of the library than a poll that finds nothing.)
        inbox = self._inbox
        while inbox.pending() and (event := inbox.poll()) is not None:
            self._take(wait.take_early, name, start, event, "before the request")
        try:
            getattr(connection, method)(*args)
        except zeffram.RequestRefused:
            self._fail(name, start, NotSent(f"{name}: refused, nothing sent (send queue full or a text over its limit)"))
        if match is None:
            self._report(name, start, 0)
            return None
        deadline = start + user.reply_timeout
        try:
            while (event := self._next_event(deadline)) is not None:
                if (frame := self._take(wait.take, name, start, event, "before the reply")) is not None:
                    self._report(name, start, len(frame.payload))
                    return frame
            self._fail(name, start, ReplyTimeout(wait.timed_out(user.reply_timeout).message))
        finally:
            self._release_kill()

    def _take(
        self,
        take: Callable[[zeffram.Frame | zeffram.Reset], zeffram.Frame | None],
        name: str,
        start: float,
        event: zeffram.Frame | zeffram.Reset,
        when: str,
    ) -> zeffram.Frame | None:
        """The reply, if the event is it (frames that answer nothing go to
        on_frame); a reset closes the client and fails the request."""
        try:
            return take(event)
        except zeffram.ConnectionLost as lost:
            gevent.spawn(close_off_loop, self._drop())
            self._fail(name, start, ConnectionLost(f"{name}: connection lost {when} ({lost.name})"))

    def _next_event(self, deadline: float) -> zeffram.Frame | zeffram.Reset | None:
        """The next inbox event, waiting with gevent until the deadline; None after it."""
        inbox = self._inbox
        while (event := inbox.poll()) is None:
            remaining = deadline - time.perf_counter()
            if remaining <= 0:
                return None
            try:
                inbox.wait(remaining)
            except GreenletExit as kill:
                self._kill = kill
        return event

    def _drop(self) -> zeffram.Connection | None:
        """Forgets the connection (and stops watching it), counting its
        statistics into the run's summary; returns it."""
        connection, self._connection = self._connection, None
        inbox, self._inbox = self._inbox, None
        if inbox is not None:
            inbox.close()
        if connection is not None:
            count_connection(connection.statistics())
        return connection

    def _in_pool(self, call: Callable[[], Any]) -> Any:
        """Runs a call that blocks on a pool thread, to its end; only this
        greenlet waits. Re-raises what the call raised."""
        # The pool would print the traceback of an exception it carries.
        result = pooled().spawn(outcome, call)
        while True:
            try:
                value, error = result.get()
                break
            except GreenletExit as kill:
                self._kill = kill
        if error is not None:
            raise error
        return value

    def _release_kill(self) -> None:
        """Raises the kill that came during the call, now that it is reported."""
        kill, self._kill = self._kill, None
        if kill is not None:
            raise kill

    def _report(self, name: str, start: float, length: int, exception: Exception | None = None) -> None:
        self._user.environment.events.request.fire(
            request_type=REQUEST_TYPE,
            name=name,
            response_time=(time.perf_counter() - start) * 1000.0,
            response_length=length,
            exception=exception,
            context=self._user.context(),
        )

    def _fail(self, name: str, start: float, failure: LobbyFailure) -> NoReturn:
        self._report(name, start, 0, failure)
        raise failure


class LobbyUser(User):
    """A Locust user of a lobby server at ``host`` (``lobby://HOST:PORT``,
    Locust's ``--host``); ``self.client`` is its LobbyClient. Subclass it,
    give it tasks and a wait_time; connect inside a task (a failure raised
    from on_start ends the user)."""

    abstract = True

    reply_timeout: float = 10.0
    """Seconds a request waits for its reply before it fails."""

    connect_timeout: float | None = 5.0
    """Seconds the TCP connect may take (None: the system's limit)."""

    socks: tuple | None = None
    """Arguments of ``Connection.use_socks`` (version, host, port[, user,
    password]) to connect through a SOCKS proxy; None: directly."""

    pacing: str | None = "throughput"
    """The connections' pacing, as ``Connection(pacing=...)`` takes it; None:
    the package's default (also "throughput"). A load generator's own choice is "throughput": a
    reply is read as soon as it is there, instead of a pass of the library's
    thread later (its 1 ms sleep), so that the figures show the server's
    time rather than the client's pacing. "default" measures with the pacing
    that the library's applications have."""

    group_threads: int | None = 1
    """The I/O threads of the one zeffram.Group per worker process that
    serves the connections of every user (``worker_group``); the pacing then
    does not apply: a reply is read as soon as its socket is ready. None: a
    daemon thread per connection, the library's own model (a thread and its
    stack for every user)."""

    match_replies: bool = True
    """False: no request waits for a reply."""

    no_reply: frozenset[str] = frozenset()
    """Names of the requests that the server never answers."""

    def __init__(self, environment: Any) -> None:
        super().__init__(environment)
        try:
            self.client = LobbyClient(self, *lobby_address(self.host))
        except LocustError as error:
            # Each connect fails with the reason (the run's start says it once).
            self.client = LobbyClient(self, "", 0, f"{type(self).__name__}: {error}")

    def expects_reply(self, request: str) -> bool:
        """Whether the request named so waits for a reply."""
        return self.match_replies and request not in self.no_reply

    def match_reply(self, request: str, command: int, frame: zeffram.Frame) -> bool:
        """Whether ``frame`` answers the request named ``request``, sent with
        ``command``; by default, a frame of the same command code."""
        return frame.command == command

    def on_frame(self, frame: zeffram.Frame) -> None:
        """Called with every frame that answers no request (by default ignored)."""

    def on_stop(self) -> None:
        self.client.close()


def _host_errors(environment: Any, skip_missing: bool = False) -> list[str]:
    """Why the hosts of the environment's lobby users are no lobby address,
    one line per user class; with skip_missing a class without a host is
    left out."""
    errors = []
    for user_class in environment.user_classes or ():
        host = environment.host or user_class.host
        if not issubclass(user_class, LobbyUser) or (skip_missing and not host):
            continue
        try:
            lobby_address(host)
        except LocustError as error:
            errors.append(f"{user_class.__name__}: {error}")
    return errors


@events.test_start.add_listener
def _check_hosts_at_start(environment: Any, **_kwargs: Any) -> None:
    # A host typed in the web UI comes with the start of a run, past the
    # check at init: say it once and stop the run; the users that spawned
    # meanwhile report each connect as a failure with the same reason.
    runner = environment.runner
    if isinstance(runner, locust.runners.WorkerRunner):
        return  # the master checks
    errors = _host_errors(environment)
    for line in errors:
        logging.getLogger(__name__).error("%s (the run is stopped)", line)
        environment.events.request.fire(
            request_type=REQUEST_TYPE,
            name="connect",
            response_time=0,
            response_length=0,
            exception=LocustError(line),
            context={},
        )
    if errors and runner is not None:
        gevent.spawn(runner.stop)


@events.init.add_listener
def _check_hosts(environment: Any, **_kwargs: Any) -> None:
    # A bad address would otherwise fail in every user as it spawns, with a
    # traceback each, and a run without --run-time would never end: say it
    # once and stop before any user starts. A worker without a host of its
    # own takes the master's, which the master has checked; the web UI asks
    # for one at start when none is given.
    options = environment.parsed_options
    may_come_later = isinstance(environment.runner, locust.runners.WorkerRunner) or not (
        options is not None and getattr(options, "headless", False)
    )
    errors = _host_errors(environment, skip_missing=may_come_later)
    for line in errors:
        logging.getLogger(__name__).error("%s", line)
    if errors:
        sys.exit(1)
