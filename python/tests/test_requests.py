"""Every request method's exact bytes on the wire, texts, limits and number
ranges, checked by a loopback server that records what arrives."""

from __future__ import annotations

import pytest

import zeffram
from conftest import (
    digest,
    i32,
    i64,
    short_text,
    text,
    u8,
    u16,
    u32,
    v100,
    v110,
    wait_until,
)

# method, arguments, command code, payload: the request's layout written out.
REQUESTS = [
    ("get_client_ver", (), 0x1C, b""),
    ("get_game_list", (7,), 0x10, u32(7)),
    ("get_server_list", (7,), 0x11, b""),
    ("login", ("alice", "secret", "second"), 0x02,
     text("alice") + digest("secret") + digest("second")),
    ("signup", (5, "one", "two", 0xFFFFFFFF), 0x13,
     u32(5) + digest("one") + digest("two") + u32(0xFFFFFFFF)),
    ("logout", (42,), 0x03, u32(42)),
    ("send_heartbeat", (123456,), 0x04, u32(123456)),
    ("reflect_server_time", (1, 2), 0x14, u32(1) + u32(2)),
    ("leave_hall", (9,), 0x16, u32(9)),
    ("send_chat_msg", (1, 2, "héllo wörld", 4, 255), 0x15,
     u32(1) + u32(4) + u8(255) + u32(2) + text("héllo wörld")),
    ("sit_seat", (3, 4, 5, 6, "seat"), 0x08, u32(3) + u8(4) + u8(5) + u8(6) + text("seat")),
    ("leav_seat", (258, 5, 6), 0x09, u32(258) + u8(5) + u8(6)),
    ("view", (1, 2, 3), 0x21, u32(1) + u8(2) + u8(3)),
    ("set_status", (1, 2), 0x17, u32(1) + u8(2)),
    ("inqueue", (1, 2), 0x2C, u32(1) + u8(2)),
    ("invite", (1, 2), 0x1F, u32(1) + u32(2)),
    ("call", (1, 2), 0x20, u32(1) + u32(2)),
    ("go_out", (1, 2), 0x24, u32(1) + u32(2)),
    ("access_bank", (1, -5, "pw"), 0x18, u32(1) + digest("pw") + i64(-5)),
    ("access_bank_full", (1, 2, "x", "pw", 1 << 40, 6, 7), 0x18,
     u32(1) + digest("pw") + i64(1 << 40)),
    ("confirm_bank_operation", (1, 2, "three", "four", -(1 << 63), 6), 0x1E,
     u32(1) + u8(2) + digest("three") + digest("four") + i64(-(1 << 63)) + u32(6)),
    ("query_score_money", (8,), 0x22, u32(8)),
    ("query_score_money_full", (8, 2, "x", "y"), 0x22, u32(8)),
    ("bank_transport", (1, (1 << 63) - 1), 0x23, u32(1) + i64((1 << 63) - 1)),
    ("bank_transport_full", (1, 2, 3, 4, 5), 0x23, u32(1) + i64(5)),
    ("bind_hardware_id", (1, "hw"), 0x19, u32(1) + digest("hw")),
    ("unbind_hardware_id", (1, "two", "三", "four"), 0x1A,
     u32(1) + digest("two") + short_text("三") + digest("four")),
]


@pytest.fixture
def lobby(capture):
    with zeffram.Connection("127.0.0.1", capture.port) as connection:
        connection.connect()
        capture.wait_clients(1)
        yield connection


def test_every_request_sends_its_frame_exactly(lobby, capture):
    expected = b""
    for name, arguments, code, payload in REQUESTS:
        assert getattr(lobby, name)(*arguments) is None
        expected += v100(code, payload)
    # BanMac is the numbered, scrambled request: after reset_counter it is number 1.
    lobby.reset_counter()
    lobby.ban_mac(0x01020304, "mac", -2)
    expected += v110(0x4003, 1, u32(0x01020304) + i32(-2) + text("mac"))
    assert capture.wait_bytes(len(expected)) == expected


def test_requests_table_covers_the_library_catalogue():
    # Each method's code comes from the library; every command the library's
    # catalogue names has a method, and the table above agrees with both.
    lib = zeffram._library.lib
    catalogue = {}
    import ctypes

    for index in range(lib.zf_command_count()):
        code = ctypes.c_uint16()
        method = ctypes.c_char_p()
        assert lib.zf_command_info(index, code, method, None, None) == 1
        catalogue[method.value.decode()] = code.value
    assert set(zeffram.REQUESTS.values()) == set(catalogue.values())
    assert {name: code for name, _, code, _ in REQUESTS} | {"ban_mac": 0x4003} == zeffram.REQUESTS
    assert lib.zf_command_info(lib.zf_command_count(), None, None, None, None) == 0


def test_frames_by_command_code_and_kind(lobby, capture):
    lobby.reset_counter()
    lobby.send_command(0xFF, b"\xaa")  # below 0x100: plain
    lobby.send_command(0x100, b"")  # numbered: 1
    lobby.send_command_v100(0x4003, bytearray(b"AB"))  # any bytes-like payload
    lobby.send_command_v110(0x4003, b"AB")  # numbered: 2
    lobby.send_command(21)
    expected = (
        v100(0xFF, b"\xaa")
        + bytes.fromhex("01 10 00 01 01 00 00 00 00 00 00 00 b8 fa b3 c1")
        + v100(0x4003, b"AB")
        + v110(0x4003, 2, b"AB")
        + v100(21, b"")
    )
    assert capture.wait_bytes(len(expected)) == expected


def test_send_package_uses_its_version_and_command(lobby, capture):
    plain = zeffram.Package(16, command=0x33)
    plain.write_u32(7)
    plain.write_string("ok")
    lobby.send_package(plain)
    numbered = zeffram.Package(8, version=0x0110, command=0x4444)
    numbered.write_u16(0xBEEF)
    lobby.reset_counter()
    lobby.send_package(numbered)
    expected = v100(0x33, u32(7) + text("ok")) + v110(0x4444, 1, u16(0xBEEF))
    assert capture.wait_bytes(len(expected)) == expected


# Texts: UTF-8 out, an unpaired surrogate as U+FFFD, NUL refused.
def test_texts_travel_as_utf8_and_surrogates_become_replacement(lobby, capture):
    lobby.sit_seat(1, 2, 3, 4, "🎲 é 中")
    lobby.sit_seat(1, 2, 3, 4, "a\ud800b")  # unpaired surrogate
    lobby.login("\udfff", "\ud800", "x")
    expected = (
        v100(0x08, u32(1) + u8(2) + u8(3) + u8(4) + text("🎲 é 中"))
        + v100(0x08, u32(1) + u8(2) + u8(3) + u8(4) + text("a\ufffdb"))
        # A digest is of the UTF-16 form: the unpaired unit becomes U+FFFD.
        + v100(0x02, text("\ufffd") + digest("\ufffd") + digest("x"))
    )
    assert capture.wait_bytes(len(expected)) == expected


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.login("a\0b", "p", "q"),
        lambda c: c.sit_seat(1, 2, 3, 4, "\0"),
        lambda c: c.use_socks(5, "127.0.0.1", 1080, "us\0er", ""),
    ],
)
def test_nul_in_a_text_is_refused(lobby, call):
    with pytest.raises(ValueError, match="NUL"):
        call(lobby)


@pytest.mark.parametrize(
    "method, arguments, limit, code, payload",
    [
        # A text field holds at most 65,535 UTF-8 bytes.
        ("sit_seat", lambda t: (1, 2, 3, 4, t), 65535, 0x08,
         lambda t: u32(1) + u8(2) + u8(3) + u8(4) + text(t)),
        ("login", lambda t: (t, "p", "q"), 65535, 0x02,
         lambda t: text(t) + digest("p") + digest("q")),
        # BanMac's text: at most 65,514 bytes.
        ("ban_mac", lambda t: (1, t, 3), 65514, 0x4003, lambda t: u32(1) + i32(3) + text(t)),
        # UnBindHardwareId's third text: one count byte.
        ("unbind_hardware_id", lambda t: (1, "a", t, "b"), 255, 0x1A,
         lambda t: u32(1) + digest("a") + short_text(t) + digest("b")),
    ],
)
def test_over_limit_texts_queue_nothing(lobby, capture, method, arguments, limit, code, payload):
    # Two-byte characters, so that the limit counts UTF-8 bytes, not characters.
    longest = "é" * (limit // 2) + "x" * (limit % 2)
    with pytest.raises(zeffram.RequestRefused) as info:
        getattr(lobby, method)(*arguments(longest + "x"))
    assert info.value.errno == 0
    lobby.reset_counter()
    getattr(lobby, method)(*arguments(longest))
    frame = v110(code, 1, payload(longest)) if code > 0xFF else v100(code, payload(longest))
    expected = frame + v100(0x1C, b"")
    lobby.get_client_ver()
    assert capture.wait_bytes(len(expected)) == expected


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda c: c.get_game_list(1 << 32), OverflowError),
        (lambda c: c.get_game_list(-1), OverflowError),
        (lambda c: c.leav_seat(1, 256, 0), OverflowError),
        (lambda c: c.set_status(1, -1), OverflowError),
        (lambda c: c.access_bank(1, 1 << 63, "p"), OverflowError),
        (lambda c: c.access_bank(1, -(1 << 63) - 1, "p"), OverflowError),
        (lambda c: c.ban_mac(1, "t", 1 << 31), OverflowError),
        (lambda c: c.bank_transport_full(1, 1 << 16, 0, 0, 0), OverflowError),
        (lambda c: c.send_command(1 << 16, b""), OverflowError),
        (lambda c: c.start_heartbeat(-5), OverflowError),
        (lambda c: c.invite(1.5, 2), TypeError),
        (lambda c: c.login(b"bytes", "p", "q"), TypeError),
        (lambda c: c.send_command(1, 5), TypeError),  # not bytes-like
    ],
)
def test_numbers_outside_their_field_are_refused_before_anything_is_queued(
    lobby, capture, call, error
):
    with pytest.raises(error):
        call(lobby)
    lobby.get_client_ver()
    assert capture.wait_bytes(8) == v100(0x1C, b"")


def test_a_full_send_queue_refuses_whole_frames(capture):
    # Before connect nothing is sent: the 1 MiB queue fills up.
    with zeffram.Connection("127.0.0.1", capture.port) as lobby:
        expected = bytearray()
        for payload in (b"\x5a" * 65000, b""):
            with pytest.raises(zeffram.RequestRefused):
                while True:
                    lobby.send_command_v100(0x21, payload)
                    expected += v100(0x21, payload)
        assert (1 << 20) - 8 < len(expected) <= 1 << 20
        with pytest.raises(zeffram.RequestRefused):
            lobby.login("alice", "p", "q")
        lobby.logout(1)  # reports nothing even when it is dropped
        lobby.connect()
        assert capture.wait_bytes(len(expected)) == expected
        lobby.get_client_ver()  # room again once the queue has gone out
        expected += v100(0x1C, b"")
        assert capture.wait_bytes(len(expected)) == expected


def test_queued_before_connect_cleared_or_flushed(capture):
    with zeffram.Connection("127.0.0.1", capture.port) as lobby:
        lobby.login("alice", "p", "q")
        assert lobby.clear_send_queue() == 8 + 2 + 5 + 32
        lobby.get_game_list(3)
        lobby.connect()
        lobby.flush()
        assert capture.wait_bytes(12) == v100(0x10, u32(3))


def test_heartbeat_queues_its_request_until_ended(lobby, capture):
    lobby.start_heartbeat(10)
    data = capture.wait_bytes(3 * 12)
    lobby.end_heartbeat()
    for offset in range(0, 36, 12):
        assert data[offset : offset + 8] == b"\x01\x00\x04\x00\x04\x00\x00\x00"
    lobby.get_client_ver()  # after the heartbeat's last frame
    final = wait_until(
        lambda: (lambda d: d.endswith(v100(0x1C, b"")) and d)(capture.received()),
        what="the request after the heartbeat",
    )
    assert len(final) % 12 == 8
