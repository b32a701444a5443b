"""A lobby bot for Locust: each user plays sessions at a human pace, one
request every one to five seconds. A session connects, asks for the client
version, logs in, lists the games and the servers, sometimes watches a table
first, takes a seat, chats a few lines, and then mostly leaves the seat and
the hall and logs out; one session in ten drops the connection instead.

    locust -f examples/locustfile.py --host lobby://127.0.0.1:7000 \\
        --headless -u 200 -r 50 -t 60s --stop-timeout 15

User names come from a counter: bot<worker>-<n>, with <worker> the Locust
worker's index (0 in a single process). Passwords never live here: the
environment variable LOBBY_PASSWORD gives one for every bot, or
LOBBY_PASSWORD_FILE names a UTF-8 file of one line per bot (bot n takes line
n, round the file again when it has fewer lines). A line is the password, or
the password, a tab and the second password; without one the second password
is the password. See docs/load-testing.md.
"""

import itertools
import os
import random
import sys

from locust import between, events, task
from locust.runners import MasterRunner

from zeffram.locust import LobbyUser

GAME = 1
TABLES = 100
SEATS = 4
CHAT_LINES = ("hi all", "gl hf", "nice hand", "brb", "one more?", "gg")
WATCH_FIRST = 0.3  # sessions that watch a table before sitting down
DROP = 0.1  # sessions that end by dropping the connection

_numbers = itertools.count(1)
_passwords: list[tuple[str, str]] = []


def read_passwords() -> list[tuple[str, str]]:
    """(password, second password) pairs from the environment; exits with a
    message when there are none."""
    path = os.environ.get("LOBBY_PASSWORD_FILE")
    if path:
        try:
            with open(path, encoding="utf-8") as file:
                lines = [line.rstrip("\r\n") for line in file if line.strip()]
        except (OSError, UnicodeDecodeError) as error:
            reason = error.strerror if isinstance(error, OSError) else "not UTF-8 text"
            sys.exit(f"locustfile: cannot read LOBBY_PASSWORD_FILE {path}: {reason}")
    elif os.environ.get("LOBBY_PASSWORD"):
        lines = [os.environ["LOBBY_PASSWORD"]]
    else:
        sys.exit("locustfile: set LOBBY_PASSWORD, or LOBBY_PASSWORD_FILE to a file of passwords")
    if not lines:
        sys.exit(f"locustfile: no password in {path}")
    pairs = []
    for line in lines:
        password, _, second = line.partition("\t")
        pairs.append((password, second or password))
    return pairs


@events.init.add_listener
def _load_passwords(environment, **_kwargs):
    # The master runs no users and needs none.
    if not isinstance(environment.runner, MasterRunner):
        _passwords[:] = read_passwords()


class LobbyBot(LobbyUser):
    wait_time = between(1, 5)

    def on_start(self):
        self.number = next(_numbers)
        self.name = f"bot{self.environment.runner.worker_index}-{self.number}"
        self.password, self.second_password = _passwords[(self.number - 1) % len(_passwords)]

    @task
    def session(self):
        lobby = self.client
        lobby.connect()
        lobby.get_client_ver()
        lobby.login(self.name, self.password, self.second_password)
        self.wait()
        lobby.get_game_list(GAME)
        lobby.get_server_list(GAME)
        self.wait()
        table, seat = random.randrange(TABLES), random.randrange(SEATS)
        if random.random() < WATCH_FIRST:
            lobby.view(table, seat, 0)
            self.wait()
        lobby.sit_seat(table, seat, 0, 0, "")
        for _ in range(random.randint(1, 3)):
            self.wait()
            lobby.send_chat_msg(self.number, table, random.choice(CHAT_LINES), 0, 0)
        self.wait()
        if random.random() < DROP:
            lobby.close()
            return
        lobby.leav_seat(table, seat, 0)
        lobby.leave_hall(self.number)
        lobby.logout(self.number)
        lobby.close()
