# Generated from requests/requests.json by scripts/codegen/target_python.py; do not edit.
"""The ctypes prototypes of the C request functions (zf_<request>),
bound with the rest of the C interface by _library."""

from ctypes import c_int, c_void_p, c_char_p, c_int32, c_int64, c_uint16, c_uint32, c_uint8

HANDLE = c_void_p
TEXT = c_char_p  # NUL-terminated UTF-8

REQUEST_PROTOTYPES = {
    "zf_login": (c_int, [HANDLE, TEXT, TEXT, TEXT]),
    "zf_logout": (c_int, [HANDLE, c_uint32]),
    "zf_send_heartbeat": (c_int, [HANDLE, c_uint32]),
    "zf_sit_seat": (c_int, [HANDLE, c_uint32, c_uint8, c_uint8, c_uint8, TEXT]),
    "zf_leav_seat": (c_int, [HANDLE, c_uint32, c_uint8, c_uint8]),
    "zf_get_game_list": (c_int, [HANDLE, c_uint32]),
    "zf_get_server_list": (c_int, [HANDLE, c_uint32]),
    "zf_signup": (c_int, [HANDLE, c_uint32, TEXT, TEXT, c_uint32]),
    "zf_reflect_server_time": (c_int, [HANDLE, c_uint32, c_uint32]),
    "zf_send_chat_msg": (c_int, [HANDLE, c_uint32, c_uint32, TEXT, c_uint32, c_uint8]),
    "zf_leave_hall": (c_int, [HANDLE, c_uint32]),
    "zf_set_status": (c_int, [HANDLE, c_uint32, c_uint8]),
    "zf_access_bank": (c_int, [HANDLE, c_uint32, c_int64, TEXT]),
    "zf_access_bank_full": (
        c_int,
        [HANDLE, c_uint32, c_uint8, TEXT, TEXT, c_int64, c_uint32, c_uint16],
    ),
    "zf_bind_hardware_id": (c_int, [HANDLE, c_uint32, TEXT]),
    "zf_unbind_hardware_id": (c_int, [HANDLE, c_uint32, TEXT, TEXT, TEXT]),
    "zf_get_client_ver": (c_int, [HANDLE]),
    "zf_confirm_bank_operation": (
        c_int,
        [HANDLE, c_uint32, c_uint8, TEXT, TEXT, c_int64, c_uint32],
    ),
    "zf_invite": (c_int, [HANDLE, c_uint32, c_uint32]),
    "zf_call": (c_int, [HANDLE, c_uint32, c_uint32]),
    "zf_view": (c_int, [HANDLE, c_uint32, c_uint8, c_uint8]),
    "zf_query_score_money": (c_int, [HANDLE, c_uint32]),
    "zf_query_score_money_full": (c_int, [HANDLE, c_uint32, c_uint16, TEXT, TEXT]),
    "zf_bank_transport": (c_int, [HANDLE, c_uint32, c_int64]),
    "zf_bank_transport_full": (c_int, [HANDLE, c_uint32, c_uint16, c_uint16, c_int64, c_int64]),
    "zf_go_out": (c_int, [HANDLE, c_uint32, c_uint32]),
    "zf_inqueue": (c_int, [HANDLE, c_uint32, c_uint8]),
    "zf_ban_mac": (c_int, [HANDLE, c_uint32, TEXT, c_int32]),
}
