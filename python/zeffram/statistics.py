"""Connection statistics (zf_statistics) as one value."""

from __future__ import annotations

import ctypes
from typing import NamedTuple

from ._library import lib

_NONE = 0xFFFFFFFFFFFFFFFF  # ZF_STAT_NONE


class Statistics(NamedTuple):
    """The counters of one connection since it was created or last reset.

    Bytes and frames are those the daemon thread moved (direct socket calls
    and the proxy handshake are not counted); a frame is sent once its last
    byte is. ``frames_refused`` counts frames that a listener refused;
    ``most_queued_bytes`` is the send queue's high-water mark;
    ``last_reset_reason`` is the reason number of the last reset (0 for
    none), which a connect does not clear; ``ms_since_last_frame`` is None
    until a frame has been received."""

    bytes_sent: int
    frames_sent: int
    bytes_received: int
    frames_received: int
    frames_refused: int
    queued_bytes: int
    most_queued_bytes: int
    connects: int
    resets: int
    last_reset_reason: int
    ms_since_last_frame: int | None


def read(handle: int) -> Statistics:
    """The statistics of the connection handle (a live zf_connection)."""
    # The fields stand in the order of zf_statistics's indices (ZF_STAT_*).
    count = len(Statistics._fields)
    values = (ctypes.c_uint64 * count)()
    got = lib.zf_statistics(handle, values, count)
    if got != count:
        raise RuntimeError(f"the zeffram library gave {got} statistics of {count}")
    ms = values[count - 1]
    return Statistics._make([*values[: count - 1], None if ms == _NONE else ms])
