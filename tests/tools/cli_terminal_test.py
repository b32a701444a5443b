"""zeffram-cli's interactive mode on a pseudo-terminal, against the mock
lobby server: a prompt, Tab completion of a request name, the history
(up arrow), a frame printed as it arrives, an error that does not end the
session, and the end of input (Ctrl+D) that closes it with exit status 0.

    python3 cli_terminal_test.py ZEFFRAM-CLI ZEFFRAM-MOCK-SERVER
"""

from __future__ import annotations

import os
import pty
import re
import select
import subprocess
import sys
import time
import unittest

DEADLINE = 20.0  # generous: a loaded two-core machine


class Terminal:
    """A program on a pseudo-terminal; what it writes is kept."""

    def __init__(self, args: list[str]) -> None:
        master, slave = pty.openpty()
        self.master = master
        self.process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True)
        os.close(slave)
        self.screen = ""

    def type(self, keys: str) -> None:
        os.write(self.master, keys.encode())

    def wait_for(self, pattern: str, count: int = 1) -> None:
        end = time.monotonic() + DEADLINE
        while len(re.findall(pattern, self.screen)) < count:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {pattern!r} (x{count}) in:\n{self.screen}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.screen += os.read(self.master, 4096).decode("utf-8", "replace")
                except OSError:  # the program has ended
                    raise AssertionError(f"ended without {pattern!r} in:\n{self.screen}")

    def close(self) -> int:
        try:
            status = self.process.wait(DEADLINE)
        finally:
            os.close(self.master)
        return status


class InteractiveMode(unittest.TestCase):
    def setUp(self) -> None:
        self.server = subprocess.Popen([MOCK, "--port", "0", "-q"], stdout=subprocess.PIPE,
                                       text=True)
        line = self.server.stdout.readline()
        match = re.search(r"listening on (127\.0\.0\.1:\d+)", line)
        self.assertIsNotNone(match, line)
        self.address = match.group(1)

    def tearDown(self) -> None:
        self.server.terminate()
        self.server.wait(DEADLINE)
        self.server.stdout.close()

    def test_a_session_typed_at_the_prompt(self) -> None:
        term = Terminal([CLI, "connect", self.address])
        term.wait_for(re.escape(self.address + "> "))
        term.type("get_cl\t")  # completes the request name
        term.type("\r")
        term.wait_for(r"-> get_client_ver\(\)")
        term.wait_for(r"<- GetClientVer \(0x001C\) len 21")
        # Each line is typed once its prompt is there, as a person would:
        # the line editor sets the terminal up for each prompt, and a Ctrl+D
        # typed early would reach the terminal in its line mode, where it
        # ends no read of the line editor.
        term.wait_for(re.escape(self.address + "> "), 2)
        term.type("\x1b[A\r")  # the same line again, from the history
        term.wait_for(r"<- GetClientVer \(0x001C\)", 2)
        term.wait_for(re.escape(self.address + "> "), 3)
        term.type("logn a b c\r")
        term.wait_for(r"error: unknown request 'logn' \(did you mean login\?\)")
        term.wait_for(re.escape(self.address + "> "), 4)
        term.type("login alice pass:s1 pass:s2\r")
        term.wait_for(r"<- Login \(0x0002\)")
        term.wait_for(re.escape(self.address + "> "), 5)
        term.type("\x04")  # end of input
        term.wait_for(r"closed: 3 requests, 3 frames received")
        self.assertEqual(term.close(), 0, term.screen)
        self.assertNotIn("s1", term.screen.replace("pass:s1", ""))


if __name__ == "__main__":
    CLI, MOCK = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
