"""Connection statistics against what a capture server received and sent."""

from __future__ import annotations

import zeffram
from conftest import server_v100, u32, v100, wait_until


def test_statistics_agree_with_the_server_and_reset_only_when_asked(capture):
    with zeffram.Connection("127.0.0.1", capture.port) as lobby:
        none = lobby.statistics()
        assert none == zeffram.Statistics(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, None)
        lobby.get_client_ver()  # queued while closed
        assert lobby.statistics().queued_bytes == 8
        lobby.connect()
        lobby.get_game_list(7)
        sent = capture.wait_bytes(8 + 12)
        assert sent == v100(0x1C, b"") + v100(0x10, u32(7))
        replies = server_v100(0x1C, b"ok") + server_v100(0x10, b"")
        capture.send(replies)
        assert lobby.poll(5) is not None and lobby.poll(5) is not None

        stats = wait_until(
            lambda: (s := lobby.statistics()).frames_received == 2 and s.frames_sent == 2 and s,
            what="the counts",
        )
        assert stats.bytes_sent == len(sent)
        assert stats.bytes_received == len(replies)
        assert (stats.connects, stats.resets, stats.frames_refused) == (1, 0, 0)
        assert stats.queued_bytes == 0
        assert stats.most_queued_bytes in (12, 20)  # the game list alone, or both at once
        assert stats.ms_since_last_frame is not None and stats.ms_since_last_frame >= 0

        capture.close_client(reset=True)
        wait_until(lambda: lobby.statistics().resets == 1, what="the reset")
        assert lobby.statistics().last_reset_reason == 2  # a socket error
        lobby.reset_statistics()
        cleared = lobby.statistics()
        assert (cleared.bytes_sent, cleared.frames_received, cleared.resets) == (0, 0, 0)
        assert cleared.ms_since_last_frame is not None  # the last frame's time stays
