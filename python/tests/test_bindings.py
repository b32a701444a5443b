"""The package's ctypes prototypes against the C header they bind: every
bound function exists in the header with the same result and parameter
types, so no call can pass or read a value of the wrong width."""

from __future__ import annotations

import ctypes
import pathlib
import sys

import zeffram
from zeffram import _library, _loader

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
import c_header  # noqa: E402  (the header's reader)

C = ctypes
# C type in the header -> the ctypes types that carry it exactly.
SCALARS = {
    "int": C.c_int, "int8_t": C.c_int8, "int16_t": C.c_int16, "int32_t": C.c_int32,
    "int64_t": C.c_int64, "uint8_t": C.c_uint8, "uint16_t": C.c_uint16,
    "uint32_t": C.c_uint32, "uint64_t": C.c_uint64, "size_t": C.c_size_t,
    "float": C.c_float, "intptr_t": C.c_ssize_t,
}
# Handles, and buffers the caller fills or reads (passed as addresses).
OPAQUE = {"zf_connection*", "zf_group*", "zf_package*", "void*", "const void*", "char*"}
TEXT = {"const char*", "const uint8_t*"}


def same(c_type: str, bound) -> bool:
    if c_type == "void":
        return bound is None
    if c_type in SCALARS:  # the type code says width and signedness
        return bound is not None and bound._type_ == SCALARS[c_type]._type_
    if c_type in OPAQUE:
        return bound is C.c_void_p
    if c_type in TEXT:
        return bound is C.c_char_p
    if c_type == "zf_debug_fn":
        return bound is _library.DEBUG_FN
    if c_type == "const char**":
        return bound is C.POINTER(C.c_char_p)
    if c_type == "zf_connection**":  # an array the library fills with handles
        return bound is C.POINTER(C.c_void_p)
    if c_type.endswith("*") and c_type[:-1] in SCALARS:
        return issubclass(bound, C._Pointer) and same(c_type[:-1], bound._type_)
    return False


def test_every_prototype_matches_the_header():
    header = {name: (result, [kind for kind, _ in parameters])
              for result, name, parameters in c_header.declarations()}
    for name, (restype, argtypes) in _library._PROTOTYPES.items():
        assert name in header, f"{name} is not in zeffram/c.h"
        result, parameters = header[name]
        if result == "const char*":
            assert restype is C.c_char_p, name
        else:
            assert same(result, restype), f"{name} returns {result}, bound as {restype}"
        assert len(argtypes) == len(parameters), f"{name}: {parameters} vs {argtypes}"
        for position, (kind, bound) in enumerate(zip(parameters, argtypes)):
            assert same(kind, bound), f"{name} parameter {position}: {kind} bound as {bound}"


def test_the_loaded_library_has_every_bound_function():
    assert _library.missing == []
    names = ("libzeffram.so", _loader.soname(zeffram.__version__), "zeffram.dll")
    assert zeffram.library_path.endswith(names)


def test_constants_match_the_header_macros():
    macros = c_header.macros()
    constants = {name: value for name, value in vars(_library).items() if name.startswith("ZF_")}
    assert constants and all(macros[name] == value for name, value in constants.items())
