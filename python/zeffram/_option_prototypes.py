# Generated from connection/options.json by scripts/codegen/target_options_python.py; do not edit.
"""The ctypes prototypes of the C option functions, bound with the rest of
the C interface by _library."""

from ctypes import c_char_p, c_int, c_uint8, c_uint16, c_uint32, c_void_p

HANDLE = c_void_p
TEXT = c_char_p  # NUL-terminated UTF-8

OPTION_PROTOTYPES = {
    "zf_set_pacing": (c_int, [HANDLE, c_int]),
    "zf_set_address_racing": (c_int, [HANDLE, c_int]),
    "zf_set_connect_timeout": (c_int, [HANDLE, c_uint32]),
    "zf_start_heartbeat": (c_int, [HANDLE, c_uint32]),
    "zf_end_heartbeat": (None, [HANDLE]),
    "zf_use_socks": (c_int, [HANDLE, c_uint8, TEXT, c_uint16, TEXT, TEXT]),
    "zf_reset_statistics": (None, [HANDLE]),
}
