"""What a Connection's inbox gives: a Frame from the server, or the Reset
that ended the connection."""

from __future__ import annotations

from typing import NamedTuple

from .package import Package


class Frame(NamedTuple):
    """A frame from the server: its command code and payload (V110 payloads
    arrive de-scrambled)."""

    command: int
    payload: bytes

    def package(self) -> Package:
        """The payload in a Package, to read its fields in order."""
        return Package.wrap(self.payload, command=self.command)


class Reset(NamedTuple):
    """The connection ended while it was held open: the server closed or
    reset it, a socket call failed, or the server sent what is not a frame.
    ``reason`` says which, in the words zeffram-cli prints ("the server
    closed the connection", "the connection failed: socket error 10054
    connection reset by peer", "the server sent a malformed frame (...); the
    connection was closed"); ``errno`` is the socket error that ended it, 0
    when no socket call failed. Both are as they were when the reset
    happened."""

    reason: str
    errno: int
