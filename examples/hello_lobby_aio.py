"""hello_lobby_aio.py: the zeffram lobby library from asyncio.

It connects to a lobby server, asks for the client version and logs in,
awaiting each reply (a frame of the request's command code), then logs out
and closes.

    python3 hello_lobby_aio.py lobby://HOST:PORT

Try it against the mock lobby server that comes with the library:

    zeffram-mock-server --port 7000 &
    python3 hello_lobby_aio.py lobby://127.0.0.1:7000
"""

import asyncio
import sys

import zeffram
import zeffram.aio


async def main(address: str) -> int:
    async with zeffram.aio.Connection(address, connect_timeout=10) as lobby:
        try:
            await lobby.connect()
        except zeffram.ConnectError as error:
            print(f"error: {error}", file=sys.stderr)  # "... 10061 connection refused"
            return 1
        try:
            version = await lobby.request("get_client_ver", timeout=10)
            login = await lobby.request("login", "alice", "secret", "second secret", timeout=10)
        except (zeffram.ReplyTimeout, zeffram.ConnectionLost) as error:
            print(f"error: {error}", file=sys.stderr)
            return 1
        for reply in (version, login):
            package = reply.package()  # the mock server answers with a status and a text
            print(f"command 0x{reply.command:04X}: {package.read_u32()}, {package.read_string()!r}")
        lobby.logout(42)
        lobby.flush()  # send what is queued before closing
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: hello_lobby_aio.py lobby://HOST:PORT")
    sys.exit(asyncio.run(main(sys.argv[1])))
