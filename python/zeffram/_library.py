"""The library's C interface (zeffram/c.h) as ctypes functions.

Every function of the header that the package uses has its prototype here,
argument for argument; the rest of the package calls them as ``lib.zf_...``
(ctypes keeps one configured function object per name). ctypes releases the GIL during each
call, so blocking calls (connect, poll) let other Python threads run.
"""

from __future__ import annotations

import ctypes
from typing import Any, NoReturn
from ctypes import (
    CFUNCTYPE,
    POINTER,
    c_char_p,
    c_float,
    c_int,
    c_int8,
    c_int16,
    c_int32,
    c_int64,
    c_size_t,
    c_ssize_t,
    c_uint8,
    c_uint16,
    c_uint32,
    c_uint64,
    c_void_p,
)

from . import _loader
from ._option_prototypes import OPTION_PROTOTYPES
from ._request_prototypes import REQUEST_PROTOTYPES

lib, path = _loader.load()

ZF_INFINITE = 0xFFFFFFFF
ZF_POLL_NONE = 0
ZF_POLL_FRAME = 1
ZF_POLL_RESET = 2
ZF_POLL_TOO_SMALL = -1

# Handles are passed as plain addresses (ints); a NULL handle is None.
HANDLE = c_void_p
TEXT = c_char_p  # NUL-terminated UTF-8
BYTES = c_char_p  # const uint8_t* payloads: bytes pass without a copy
intptr_t = c_ssize_t

DEBUG_FN = CFUNCTYPE(None, c_char_p, c_void_p)

_PROTOTYPES = {
    # Library
    "zf_init": (c_int, [TEXT]),
    "zf_uninit": (None, []),
    "zf_traffic_log_error": (c_int, []),
    "zf_set_debug_receiver": (None, [DEBUG_FN, c_void_p]),
    "zf_version": (c_char_p, [POINTER(c_int), POINTER(c_int), POINTER(c_int)]),
    "zf_error_text": (c_char_p, [c_int]),
    # Connections
    "zf_connection_create": (HANDLE, []),
    "zf_connection_destroy": (None, [HANDLE]),
    "zf_set_server": (c_int, [HANDLE, TEXT, c_uint16, c_int]),
    "zf_set_server_host": (c_int, [HANDLE, TEXT, c_uint16]),
    "zf_connect": (c_int, [HANDLE]),
    "zf_disconnect": (None, [HANDLE]),
    "zf_disconnect_after_sending": (c_uint32, [HANDLE, c_uint32]),
    "zf_wait_for_disconnecting": (c_int, [HANDLE, c_uint32]),
    "zf_flush": (None, [HANDLE]),
    "zf_clear_send_queue": (c_uint32, [HANDLE]),
    "zf_last_error": (c_int, [HANDLE]),
    "zf_proxy_error": (c_int, [HANDLE]),
    "zf_statistics": (c_size_t, [HANDLE, POINTER(c_uint64), c_size_t]),
    "zf_reset_reason": (c_int, [HANDLE]),
    "zf_reset_text": (c_char_p, [c_int, c_int]),
    # Frames
    "zf_send_command": (c_int, [HANDLE, c_uint16, c_uint32, BYTES]),
    "zf_send_command_v100": (c_int, [HANDLE, c_uint16, c_uint32, BYTES]),
    "zf_send_command_v110": (c_int, [HANDLE, c_uint16, c_uint32, BYTES]),
    "zf_reset_counter": (None, [HANDLE]),
    "zf_send_package": (c_int, [HANDLE, HANDLE]),
    # Command catalogue
    "zf_command_count": (c_size_t, []),
    "zf_command_info": (
        c_int,
        [c_size_t, POINTER(c_uint16), POINTER(c_char_p), POINTER(c_int), POINTER(c_size_t)],
    ),
    "zf_command_field": (c_int, [c_size_t, c_size_t, POINTER(c_char_p), POINTER(c_int)]),
    "zf_command_code": (c_int32, [TEXT]),
    # Receiving: the polled inbox (the callback functions are not used here)
    "zf_inbox_enable": (c_int, [HANDLE, c_uint32, c_uint32]),
    "zf_group_create": (HANDLE, [c_uint32]),
    "zf_group_destroy": (None, [HANDLE]),
    "zf_group_thread_count": (c_uint32, [HANDLE]),
    "zf_group_connection_count": (c_uint32, [HANDLE]),
    "zf_set_group": (c_int, [HANDLE, HANDLE]),
    "zf_group_wait_handle": (intptr_t, [HANDLE]),
    "zf_group_poll_ready": (c_size_t, [HANDLE, POINTER(c_void_p), c_size_t]),
    "zf_inbox_poll": (
        c_int,
        [
            HANDLE,
            c_uint32,
            POINTER(c_uint16),
            POINTER(c_uint16),
            c_void_p,
            c_uint32,
            POINTER(c_uint32),
        ],
    ),
    "zf_inbox_poll_cause": (
        c_int,
        [
            HANDLE,
            c_uint32,
            POINTER(c_uint16),
            POINTER(c_uint16),
            c_void_p,
            c_uint32,
            POINTER(c_uint32),
            POINTER(c_int),
            POINTER(c_int),
        ],
    ),
    "zf_inbox_count": (c_uint32, [HANDLE]),
    "zf_inbox_wait_handle": (intptr_t, [HANDLE]),
    # Packages
    "zf_package_create": (HANDLE, [c_uint16, c_uint16, c_int32, c_void_p, c_int]),
    "zf_package_destroy": (None, [HANDLE]),
    "zf_package_data": (c_void_p, [HANDLE]),
    "zf_package_size": (c_uint32, [HANDLE]),
    "zf_package_capacity": (c_uint32, [HANDLE]),
    "zf_package_version": (c_uint16, [HANDLE]),
    "zf_package_command": (c_uint16, [HANDLE]),
    "zf_package_is_reverse": (c_int, [HANDLE]),
    "zf_package_reset_position": (None, [HANDLE]),
    "zf_package_set_code_page": (None, [HANDLE, c_int32]),
    "zf_package_code_page": (c_int32, [HANDLE]),
    "zf_package_write_raw": (c_uint32, [HANDLE, c_void_p, c_uint32]),
    "zf_package_read_raw": (c_uint32, [HANDLE, c_void_p, c_uint32]),
    "zf_package_copy_to": (c_uint32, [HANDLE, c_void_p, c_uint32]),
    "zf_package_write_string": (c_uint32, [HANDLE, TEXT]),
    "zf_package_read_string": (c_int, [HANDLE, c_void_p, c_size_t, POINTER(c_size_t)]),
}

_PROTOTYPES.update(REQUEST_PROTOTYPES)
_PROTOTYPES.update(OPTION_PROTOTYPES)

# The typed package accessors: zf_package_write_<w>(package, value) and
# zf_package_read_<w>(package, &value), one pair per width.
PACKAGE_TYPES: dict[str, type[ctypes._SimpleCData[Any]]] = {
    "i8": c_int8,
    "u8": c_uint8,
    "i16": c_int16,
    "u16": c_uint16,
    "i32": c_int32,
    "u32": c_uint32,
    "f32": c_float,
    "i64": c_int64,
    "u64": c_uint64,
}
for _width, _ctype in PACKAGE_TYPES.items():
    _PROTOTYPES[f"zf_package_write_{_width}"] = (c_int, [HANDLE, _ctype])
    _PROTOTYPES[f"zf_package_read_{_width}"] = (c_int, [HANDLE, POINTER(_ctype)])


class _Missing:
    """Stands for a function the loaded library does not export (an older
    build): calling it raises, the rest of the package keeps working."""

    def __init__(self, name: str) -> None:
        self.name = name

    def __call__(self, *arguments: object) -> NoReturn:
        raise _loader.LibraryNotFound(f"the zeffram library {path} has no function {self.name}")


missing: list[str] = []


def _bind() -> None:
    for name, (restype, argtypes) in _PROTOTYPES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            missing.append(name)
            setattr(lib, name, _Missing(name))
            continue
        function.restype = restype
        function.argtypes = argtypes


_bind()


def error_text(error: int) -> str:
    """The library's reading of an error number: "10061 connection refused"."""
    return str(lib.zf_error_text(error).decode("utf-8", "replace"))
