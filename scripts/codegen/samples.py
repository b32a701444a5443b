"""Sample arguments for every request and the payload the library must build
from them, for the bindings' request tables: distinct values per parameter,
non-ASCII texts, and the wire encoding of each field kind."""

from __future__ import annotations

import hashlib
import struct

_INTEGERS = {
    "u8": lambda i: 0x21 + i,
    "u16": lambda i: 0x3100 + i,
    "u32": lambda i: 0x41424300 + i,
    "i32": lambda i: -1000 - i,
    "i64": lambda i: -(1 << 40) - i,
}
_TEXTS = {"text": "tëxt {}", "secret": "pässwörd {}", "short_text": "kürz {}"}


def arguments(request) -> dict[str, object]:
    """param snake name -> sample value."""
    values: dict[str, object] = {}
    for index, param in enumerate(request.params):
        if param.type in _INTEGERS:
            values[param.snake] = _INTEGERS[param.type](index)
        else:
            values[param.snake] = _TEXTS[param.type].format(index)
    return values


def _field(kind: str, value) -> bytes:
    if kind == "u8":
        return struct.pack("<B", value)
    if kind == "u32":
        return struct.pack("<I", value)
    if kind == "i32":
        return struct.pack("<i", value)
    if kind == "i64":
        return struct.pack("<q", value)
    if kind == "digest":
        return hashlib.md5(value.encode("utf-16-le")).digest()
    encoded = value.encode("utf-8")
    if kind == "text":
        return struct.pack("<H", len(encoded)) + encoded
    if kind == "short_text":
        return struct.pack("<B", len(encoded)) + encoded
    raise ValueError(f"no wire kind {kind!r}")


def payload(request, values: dict[str, object]) -> bytes:
    """The payload the request builds from values."""
    return b"".join(_field(field.kind, values[field.param.snake]) for field in request.wire)
