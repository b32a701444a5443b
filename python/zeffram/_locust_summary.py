"""The run summary of zeffram.locust: the connections' statistics summed as
each one closes, carried from the workers to the master with their reports,
and printed beside Locust's own summary. Importing this module registers its
event hooks."""

from __future__ import annotations

import logging
from typing import Any

import locust.runners
from locust import events

import zeffram

# The run's summary of the connections' statistics, taken as each connection
# closes: counts summed, the queue's depth as the deepest any connection saw.
# A worker hands its totals to the master with each report and starts again.
_SUMMED = ("connections", "frames_received", "bytes_received", "queued_bytes")
_totals: dict[str, int] = dict.fromkeys((*_SUMMED, "most_queued_bytes"), 0)


def _merge(counts: dict[str, int]) -> None:
    for key in _SUMMED:
        _totals[key] += counts.get(key, 0)
    _totals["most_queued_bytes"] = max(_totals["most_queued_bytes"], counts.get("most_queued_bytes", 0))


def count_connection(statistics: zeffram.Statistics) -> None:
    _merge({"connections": 1, **{key: getattr(statistics, key) for key in (*_SUMMED[1:], "most_queued_bytes")}})


def connection_summary() -> str:
    """The run's line about its connections, as Locust's summary shows it:
    "lobby connections: 200 closed, 2,423 frames received (33,922 bytes),
    send queue at most 52 bytes deep, 0 bytes left queued at close"."""
    t = _totals
    return (
        f"lobby connections: {t['connections']:,} closed, {t['frames_received']:,} frames received "
        f"({t['bytes_received']:,} bytes), send queue at most {t['most_queued_bytes']:,} bytes deep, "
        f"{t['queued_bytes']:,} bytes left queued at close"
    )


@events.report_to_master.add_listener
def _report_totals(client_id: str, data: dict, **_kwargs: Any) -> None:
    data["zeffram_connections"] = dict(_totals)
    _totals.update(dict.fromkeys(_totals, 0))


@events.worker_report.add_listener
def _take_totals(client_id: str, data: dict, **_kwargs: Any) -> None:
    _merge(data.get("zeffram_connections", {}))


@events.quitting.add_listener
def _print_totals(environment: Any, **_kwargs: Any) -> None:
    if not isinstance(environment.runner, locust.runners.WorkerRunner):
        logging.getLogger("locust.stats_logger").info(connection_summary())
