"""Package: builds command payloads field by field and reads received ones."""

from __future__ import annotations

import ctypes
from typing import Any, Callable

from ._library import PACKAGE_TYPES, ZF_POLL_TOO_SMALL, lib
from ._runtime import Owned, out_of_range, utf8
from .errors import ZefframError

# A counted text holds at most this many UTF-8 bytes.
_MAX_TEXT = 65535


class PackageError(ZefframError):
    """A write that does not fit in the package, or a read past its end.
    Nothing was written or read."""


class Package:
    """A payload buffer with one access position: typed writes and reads
    (little-endian, big-endian when ``reverse``), counted UTF-8 texts (a u16
    byte count, then the bytes; an empty text writes nothing), raw bytes.

    ``Package(size)`` allocates its own storage; ``Package.wrap(buffer)``
    works over a bytearray (in place) or a copy of bytes. ``version``
    0x0100 makes send_package() send a V100 frame, 0x0110 a V110 one.
    A package is used by one thread at a time.
    """

    __slots__ = ("_handle", "_text")

    def __init__(
        self,
        size: int,
        *,
        version: int = 0x0100,
        command: int = 0,
        reverse: bool = False,
        _storage: Any = None,
    ) -> None:
        self._handle = None
        if not isinstance(size, int) or not 0 <= size < 1 << 31:
            raise ValueError(f"size {size!r} is not 0 .. 2147483647")
        if (version | command) >> 16:
            raise out_of_range(version=(version, 16, False), command=(command, 16, False))
        # _storage: a ctypes array over the caller's bytes, borrowed by the
        # library; the handle keeps it (and a bytearray's export) alive.
        ptr = lib.zf_package_create(
            version,
            command,
            size,
            None if _storage is None else ctypes.addressof(_storage),
            1 if reverse else 0,
        )
        if not ptr:
            raise MemoryError("zf_package_create failed")
        self._handle = Owned(ptr, lib.zf_package_destroy, False, _storage)
        self._text: ctypes.Array[ctypes.c_char] | None = None  # read_string's buffer, made on first use

    @classmethod
    def wrap(
        cls,
        buffer: bytes | bytearray | memoryview,
        *,
        version: int = 0x0100,
        command: int = 0,
        reverse: bool = False,
    ) -> "Package":
        """A package over existing bytes, position at the start: a bytearray
        (or writable memoryview) is used in place, so writes change it;
        bytes (immutable) are copied first."""
        view = memoryview(buffer)
        if view.readonly:
            storage = ctypes.create_string_buffer(view.tobytes(), view.nbytes)
        else:
            storage = (ctypes.c_char * view.nbytes).from_buffer(view)
        return cls(view.nbytes, version=version, command=command, reverse=reverse, _storage=storage)

    def _live(self) -> Owned:
        handle = self._handle
        if handle is None:
            raise ZefframError(message="the package is closed")
        return handle

    def close(self) -> None:
        """Frees the package (a wrapped buffer stays the caller's). Idempotent."""
        self._handle = None

    def __enter__(self) -> "Package":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    # ---- properties -------------------------------------------------------

    @property
    def version(self) -> int:
        return int(lib.zf_package_version(self._live().ptr))

    @property
    def command(self) -> int:
        return int(lib.zf_package_command(self._live().ptr))

    @property
    def position(self) -> int:
        """The access position: bytes written (or read) so far."""
        return int(lib.zf_package_size(self._live().ptr))

    @property
    def capacity(self) -> int:
        return int(lib.zf_package_capacity(self._live().ptr))

    @property
    def reverse(self) -> bool:
        """True when typed values are big-endian."""
        return bool(lib.zf_package_is_reverse(self._live().ptr))

    @property
    def code_page(self) -> int:
        """A value the package carries for the C++ interface; texts are
        always UTF-8."""
        return int(lib.zf_package_code_page(self._live().ptr))

    @code_page.setter
    def code_page(self, value: int) -> None:
        handle = self._live()
        if (value + (1 << 31)) >> 32:
            raise out_of_range(code_page=(value, 32, True))
        lib.zf_package_set_code_page(handle.ptr, value)

    def reset_position(self) -> None:
        """Moves the access position back to the start."""
        lib.zf_package_reset_position(self._live().ptr)

    def __len__(self) -> int:
        return self.position

    def __bytes__(self) -> bytes:
        """The bytes up to the position: what send_package() sends."""
        return self.to_bytes()

    def to_bytes(self) -> bytes:
        """The bytes up to the position: what send_package() sends."""
        handle = self._live()
        return ctypes.string_at(lib.zf_package_data(handle.ptr), lib.zf_package_size(handle.ptr))

    def getbuffer(self) -> bytes:
        """A copy of the whole storage, whatever the position."""
        handle = self._live()
        size = lib.zf_package_capacity(handle.ptr)
        out = ctypes.create_string_buffer(size)
        n = lib.zf_package_copy_to(handle.ptr, out, size)
        return out.raw[:n]

    # ---- texts and raw bytes ----------------------------------------------------

    def write_string(self, text: str) -> int:
        """Writes a counted UTF-8 text; returns the bytes written (0 for "",
        which writes nothing). Raises PackageError when it does not fit or is
        over 65,535 UTF-8 bytes."""
        handle = self._live()
        data = utf8(text, "text")
        if not data:
            return 0
        # The library would store as much of a text as fits behind its full
        # count; here a text goes in whole or not at all.
        room = lib.zf_package_capacity(handle.ptr) - lib.zf_package_size(handle.ptr)
        if len(data) > _MAX_TEXT or 2 + len(data) > room:
            raise PackageError(
                message=f"write_string: {len(data)} UTF-8 bytes do not fit"
                + (f" (the limit is {_MAX_TEXT})" if len(data) > _MAX_TEXT else "")
            )
        return int(lib.zf_package_write_string(handle.ptr, data))

    def read_string(self) -> str:
        """Reads a counted text. Malformed UTF-8 reads as U+FFFD. Raises
        PackageError when fewer bytes are left than the count says."""
        handle = self._live()
        if self._text is None:
            self._text = ctypes.create_string_buffer(_MAX_TEXT + 1)
        buffer = self._text
        length = ctypes.c_size_t()
        result = lib.zf_package_read_string(handle.ptr, buffer, len(buffer), length)
        if result == 1:
            return ctypes.string_at(buffer, length.value).decode("utf-8", "replace")
        if result == ZF_POLL_TOO_SMALL:  # not reached: the buffer holds any count
            raise PackageError(message=f"read_string: a text of {length.value} bytes")
        raise PackageError(message="read_string: no text left in the package")

    def write_raw(self, data: bytes) -> int:
        """Copies bytes in at the position, as many as fit; returns the count."""
        handle = self._live()
        if type(data) is not bytes:
            data = bytes(memoryview(data))  # any bytes-like object, never an int
        return int(lib.zf_package_write_raw(handle.ptr, data, len(data)))

    def read_raw(self, n: int) -> bytes:
        """Reads up to n bytes at the position (fewer near the end)."""
        handle = self._live()
        if n < 0:
            raise ValueError(f"n={n} is negative")
        n = min(n, lib.zf_package_capacity(handle.ptr) - lib.zf_package_size(handle.ptr))
        out = ctypes.create_string_buffer(n)
        got = lib.zf_package_read_raw(handle.ptr, out, n)
        return out.raw[:got]

    # Typed writes and reads, one pair per width: write_u8(value), read_u8() ...
    # defined below the class.


def _writer(width: str, ctype: type[Any]) -> Callable[[Package, int | float], None]:
    function = getattr(lib, f"zf_package_write_{width}")
    signed = width[0] == "i"
    bits = ctypes.sizeof(ctype) * 8
    floating = width[0] == "f"

    def write(self: Package, value: int | float) -> None:
        handle = self._live()
        if not floating and not (-(1 << (bits - 1)) if signed else 0) <= value < (
            1 << (bits - 1) if signed else 1 << bits
        ):
            raise out_of_range(value=(int(value), bits, signed))
        if not function(handle.ptr, value):
            raise PackageError(message=f"write_{width}: {bits // 8} bytes do not fit")

    write.__name__ = write.__qualname__ = f"write_{width}"
    write.__doc__ = f"Writes a {width} at the position. Raises PackageError when it does not fit."
    return write


def _reader(width: str, ctype: type[Any]) -> Callable[[Package], int | float]:
    function = getattr(lib, f"zf_package_read_{width}")

    def read(self: Package) -> int | float:
        handle = self._live()
        value = ctype()
        if not function(handle.ptr, value):
            raise PackageError(message=f"read_{width}: fewer than {ctypes.sizeof(ctype)} bytes left")
        result: int | float = value.value
        return result

    read.__name__ = read.__qualname__ = f"read_{width}"
    read.__doc__ = f"Reads a {width} at the position. Raises PackageError past the end."
    return read


for _width, _ctype in PACKAGE_TYPES.items():
    setattr(Package, f"write_{_width}", _writer(_width, _ctype))
    setattr(Package, f"read_{_width}", _reader(_width, _ctype))
