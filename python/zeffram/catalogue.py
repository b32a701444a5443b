"""The command code of each request method, from the loaded library's
command catalogue."""

from __future__ import annotations

from ._library import lib
from ._requests import REQUEST_METHODS


def _catalogue() -> dict[str, int]:
    codes = {}
    for name, cpp_method in REQUEST_METHODS.items():
        code = lib.zf_command_code(cpp_method.encode())
        if code < 0:
            raise ImportError(f"the loaded library has no request {cpp_method}")
        codes[name] = code
    return codes


REQUESTS: dict[str, int] = _catalogue()
"""Each request method's name -> the command code it sends (from the
library's command catalogue)."""
