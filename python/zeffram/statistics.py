"""Connection statistics (zf_statistics) as one value."""

from __future__ import annotations

import ctypes
from typing import NamedTuple

from ._library import lib

# zf_statistics's indices (ZF_STAT_*), in order.
_FIELDS = (
    "bytes_sent",
    "frames_sent",
    "bytes_received",
    "frames_received",
    "frames_refused",
    "queued_bytes",
    "most_queued_bytes",
    "connects",
    "resets",
    "last_reset_reason",
    "ms_since_last_frame",
)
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
    values = (ctypes.c_uint64 * len(_FIELDS))()
    got = lib.zf_statistics(handle, values, len(_FIELDS))
    if got != len(_FIELDS):
        raise RuntimeError(f"the zeffram library gave {got} statistics of {len(_FIELDS)}")
    numbers: list[int | None] = list(values)
    if numbers[-1] == _NONE:
        numbers[-1] = None
    return Statistics(*numbers)
