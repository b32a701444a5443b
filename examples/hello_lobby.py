"""hello_lobby.py: the zeffram lobby library from Python.

It connects to a lobby server, asks for the client version, logs in, and
reads the server's replies from the connection's inbox, waiting on its handle
with selectors as an event loop would; then it logs out and closes once the
logout has gone.

    python3 hello_lobby.py HOST PORT

Try it against the mock lobby server that comes with the library:

    zeffram-mock-server --port 7000 &
    python3 hello_lobby.py 127.0.0.1 7000
"""

import selectors
import sys

import zeffram


def main(host: str, port: int) -> int:
    print("zeffram", zeffram.library_version())
    # The library starts by itself with the first connection;
    # zeffram.init("traffic.bin") first would keep a log of the bytes sent.
    with zeffram.Connection(host, port, connect_timeout=10) as lobby:
        try:
            lobby.connect()
        except zeffram.ConnectError as error:
            print(f"error: {error}", file=sys.stderr)  # "... 10061 connection refused"
            return 1

        # Requests only queue a frame; the library's thread sends it.
        lobby.get_client_ver()
        lobby.login("alice", "secret", "second secret")  # the passwords go as digests

        with selectors.DefaultSelector() as selector:
            selector.register(lobby.fileno(), selectors.EVENT_READ)
            replies = 0
            while replies < 2:
                if not selector.select(timeout=10):
                    print(f"error: no answer from {host}:{port}", file=sys.stderr)
                    return 1
                event = lobby.poll(0)  # the handle is ready: an event waits
                if isinstance(event, zeffram.Reset):
                    print(f"error: connection lost ({event.reason})", file=sys.stderr)
                    return 1
                # The mock server answers with a status and a text.
                reply = event.package()
                status, message = reply.read_u32(), reply.read_string()
                print(f"command 0x{event.command:04X}: status {status}, {message!r}")
                replies += 1

        lobby.logout(42)
        # Closes once what is queued has gone (at most 5 s); returns what stayed.
        if lobby.disconnect_after_sending(5):
            print("error: the logout was not sent", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: hello_lobby.py HOST PORT")
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
