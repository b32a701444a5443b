"""Steady bots for the many-bots run (tests/load/many_bots.py): each user
connects once, then sends LeavSeat every PERIOD seconds and waits for its
reply, until the run ends. The users spread over the servers' addresses
(MANY_BOTS_HOSTS, comma-separated lobby://HOST:PORT) by their number, so
that no address needs more connections than the ephemeral port range holds.
Given to Locust beside tests/load/drain_shape.py."""

import itertools
import os

from locust import constant, task

from zeffram.locust import LobbyClient, LobbyUser, lobby_address

PERIOD = 2.0  # 0.5 requests/s per bot
HOSTS = [lobby_address(h) for h in os.environ.get("MANY_BOTS_HOSTS", "").split(",") if h]
_numbers = itertools.count()


class SteadyBot(LobbyUser):
    wait_time = constant(PERIOD)
    reply_timeout = 30.0
    connect_timeout = 30.0

    def __init__(self, environment):
        super().__init__(environment)
        if HOSTS:
            self.client = LobbyClient(self, *HOSTS[next(_numbers) % len(HOSTS)])

    def on_start(self):
        self.client.connect()

    @task
    def leave_seat(self):
        if not self.client.connected:
            self.client.connect()
        self.client.leav_seat(258, 5, 6)
