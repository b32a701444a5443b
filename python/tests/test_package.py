"""Package: typed values in both byte orders, texts, raw bytes, bounds."""

from __future__ import annotations

import struct

import pytest

import zeffram

WIDTHS = [
    # width, struct code, a value at each end of its range
    ("i8", "b", (-128, 127)),
    ("u8", "B", (0, 255)),
    ("i16", "h", (-32768, 32767)),
    ("u16", "H", (0, 65535)),
    ("i32", "i", (-(1 << 31), (1 << 31) - 1)),
    ("u32", "I", (0, (1 << 32) - 1)),
    ("f32", "f", (-1.5, 3.25)),
    ("i64", "q", (-(1 << 63), (1 << 63) - 1)),
    ("u64", "Q", (0, (1 << 64) - 1)),
]


@pytest.mark.parametrize("reverse, order", [(False, "<"), (True, ">")])
def test_every_width_round_trips_in_its_byte_order(reverse, order):
    values = [(w, code, v) for w, code, pair in WIDTHS for v in pair]
    size = sum(struct.calcsize(code) for _, code, _ in values)
    package = zeffram.Package(size, reverse=reverse)
    assert package.reverse is reverse
    for width, _, value in values:
        getattr(package, f"write_{width}")(value)
    expected = b"".join(struct.pack(order + code, value) for _, code, value in values)
    assert bytes(package) == expected and package.position == size
    package.reset_position()
    assert [getattr(package, f"read_{w}")() for w, _, _ in values] == [v for _, _, v in values]


def test_a_write_that_does_not_fit_writes_nothing():
    package = zeffram.Package(5)
    package.write_u32(1)
    with pytest.raises(zeffram.PackageError):
        package.write_u16(2)
    package.write_u8(3)
    with pytest.raises(zeffram.PackageError):
        package.write_u8(4)
    assert bytes(package) == b"\x01\x00\x00\x00\x03"
    assert package.write_raw(b"more") == 0


@pytest.mark.parametrize(
    "width, value",
    [("u8", 256), ("u8", -1), ("i8", 128), ("u16", 1 << 16), ("i64", 1 << 63), ("u64", -1)],
)
def test_values_outside_their_width_are_refused(width, value):
    package = zeffram.Package(8)
    with pytest.raises(OverflowError):
        getattr(package, f"write_{width}")(value)
    assert package.position == 0


def test_reads_past_the_end_read_nothing():
    package = zeffram.Package.wrap(b"\x07\x00\x00")
    assert package.read_u16() == 7
    with pytest.raises(zeffram.PackageError):
        package.read_u16()
    assert package.read_u8() == 0
    with pytest.raises(zeffram.PackageError):
        package.read_u8()
    with pytest.raises(zeffram.PackageError):
        package.read_string()
    assert package.read_raw(5) == b""
    assert package.read_raw(1 << 40) == b""  # asks for no more than is left
    with pytest.raises(TypeError):
        package.write_raw(3)  # not bytes-like


def test_texts_are_counted_utf8_and_an_empty_one_is_nothing():
    package = zeffram.Package(64)
    assert package.write_string("") == 0 and package.position == 0
    assert package.write_string("héllo 🎲") == 2 + 11
    assert package.write_string("a\ud800") == 2 + 4  # unpaired surrogate -> U+FFFD
    assert bytes(package) == b"\x0b\x00h\xc3\xa9llo \xf0\x9f\x8e\xb2\x04\x00a\xef\xbf\xbd"
    package.reset_position()
    assert package.read_string() == "héllo 🎲"
    assert package.read_string() == "a\ufffd"


def test_text_limits():
    package = zeffram.Package(70000)
    with pytest.raises(zeffram.PackageError, match="65535"):
        package.write_string("x" * 65536)
    assert package.position == 0
    assert package.write_string("é" * 32767 + "x") == 2 + 65535
    package.reset_position()
    assert package.read_string() == "é" * 32767 + "x"
    small = zeffram.Package(3)
    with pytest.raises(zeffram.PackageError):
        small.write_string("abc")
    with pytest.raises(ValueError):
        small.write_string("a\0")
    # A count that claims more than is left reads what is there.
    short = zeffram.Package.wrap(b"\x05\x00abc")
    assert short.read_string() == "abc" and short.position == 5
    malformed = zeffram.Package.wrap(b"\x03\x00a\xffb")
    assert malformed.read_string() == "a\ufffdb"


def test_wrap_uses_a_bytearray_in_place_and_copies_bytes():
    storage = bytearray(6)
    package = zeffram.Package.wrap(storage, version=0x0110, command=0x4444)
    package.write_u16(0xBEEF)
    package.write_raw(b"xyzw")
    assert storage == bytearray(b"\xef\xbexyzw")
    assert (package.version, package.command, package.capacity) == (0x0110, 0x4444, 6)
    with pytest.raises(BufferError):
        storage.append(0)  # the package still uses it
    package.close()
    storage.append(0)
    frozen = b"\x01\x02"
    copy = zeffram.Package.wrap(frozen)
    copy.write_u8(9)
    assert frozen == b"\x01\x02" and copy.getbuffer() == b"\x09\x02"


def test_frame_package_and_code_page():
    frame = zeffram.Frame(0x21, b"\x05\x00\x00\x00\x02\x00ok")
    reader = frame.package()
    assert (reader.command, reader.read_u32(), reader.read_string()) == (0x21, 5, "ok")
    reader.code_page = 65001
    assert reader.code_page == 65001
    reader.close()
    with pytest.raises(zeffram.ZefframError):
        reader.read_u8()


def test_bad_sizes_and_codes():
    with pytest.raises(ValueError):
        zeffram.Package(-1)
    with pytest.raises(OverflowError):
        zeffram.Package(4, command=1 << 16)
    assert zeffram.Package(0).to_bytes() == b""
