"""The C# binding's generated files: the P/Invoke declarations of every
function of c.h, the request methods of LobbyConnection, and the tests'
table of every request's expected bytes."""

from __future__ import annotations

import re
from xml.sax.saxutils import escape

from . import capi, samples
from .notice import notice

NATIVE = "csharp/Runtime/Native.g.cs"
REQUESTS = "csharp/Runtime/LobbyConnection.Requests.g.cs"
TABLE = "csharp/Tests~/RequestTable.g.cs"


_SCALARS = {
    "void": "void",
    "int": "int",
    "int8_t": "sbyte",
    "uint8_t": "byte",
    "int16_t": "short",
    "uint16_t": "ushort",
    "int32_t": "int",
    "uint32_t": "uint",
    "int64_t": "long",
    "uint64_t": "ulong",
    "float": "float",
    "size_t": "UIntPtr",
    "intptr_t": "IntPtr",
}
_HANDLES = {"zf_connection*": "ConnectionHandle", "zf_group*": "GroupHandle", "zf_package*": "PackageHandle"}
# The handles' own release takes the raw address (the SafeHandle is closed by
# then), and so does a package over memory the caller keeps.
_RAW = {"zf_connection_destroy", "zf_group_destroy", "zf_package_destroy"}
_ADDRESSES = {("zf_package_create", "buffer")}


def _pascal(snake: str) -> str:
    return "".join(part[:1].upper() + part[1:] for part in snake.split("_"))


def _camel(snake: str) -> str:
    pascal = _pascal(snake)
    return pascal[:1].lower() + pascal[1:]


def _is_array(function: capi.CFunction, param: capi.CParam) -> bool:
    """A pointer followed by its element count, as zf_statistics's values and
    count: the function writes up to count elements there."""
    params = function.params
    index = params.index(param)
    return index + 1 < len(params) and params[index + 1] == capi.CParam("size_t", "count")


def _param_type(function: capi.CFunction, param: capi.CParam, callback: bool) -> str:
    c = param.type
    if c in _HANDLES:
        return "IntPtr" if callback or function.name in _RAW else _HANDLES[c]
    if c in _SCALARS:
        return _SCALARS[c]
    if c.endswith("_fn"):
        return _pascal(c[3:-3]) + "Callback"
    if c == "const char**":
        return "out IntPtr"
    if param.name == "context" or (function.name, param.name) in _ADDRESSES or callback:
        return "IntPtr"
    if c in ("const char*", "char*", "const void*", "void*", "const uint8_t*"):
        return "byte[]"  # UTF-8 texts arrive NUL-terminated from the managed side
    if c == "zf_connection**" and _is_array(function, param):
        return "[Out] IntPtr[]"  # raw handles, to be matched to the managed objects
    if param.pointee in _SCALARS:
        if _is_array(function, param):
            return "[Out] " + _SCALARS[param.pointee] + "[]"
        return "out " + _SCALARS[param.pointee]
    raise ValueError(f"c.h: no C# type for {c} ({function.name})")


def _return_type(function: capi.CFunction) -> str:
    c = function.returns
    if c in _HANDLES:
        return _HANDLES[c]
    if c in _SCALARS:
        return _SCALARS[c]
    if c.endswith("*"):
        return "IntPtr"
    raise ValueError(f"c.h: no C# return type for {c} ({function.name})")


def _identifier(name: str) -> str:
    return "@" + name if name in ("checked", "fixed", "base", "object", "string", "params") else name


def _signature(function: capi.CFunction, callback: bool = False, address: bool = False) -> str:
    """address: the connection as IntPtr (the other handles as callback says)."""
    return ", ".join(
        f"{'IntPtr' if address and p.type == 'zf_connection*' else _param_type(function, p, callback)}"
        f" {_identifier(p.name)}" for p in function.params)


def _soname() -> str:
    """"libzeffram.so.0.3": the file name of the release on Linux (the 0.x
    series carries major.minor), from include/zeffram/version.h."""
    text = (capi.ROOT / "include/zeffram/version.h").read_text(encoding="utf-8")
    major, minor = (re.search(rf"#define ZEFFRAM_VERSION_{part} (\d+)", text).group(1)
                    for part in ("MAJOR", "MINOR"))
    return f"libzeffram.so.{major}.{minor}"


def _native(interface: capi.CInterface, requests: list[str]) -> str:
    out = [capi.notice("//", "target_csharp"), """\
using System;
using System.Runtime.InteropServices;
using System.Security;

namespace Zeffram
{
    /// <summary>The C interface of the library, one declaration per function of
    /// zeffram/c.h. Texts go in as NUL-terminated UTF-8 byte arrays and come back
    /// as addresses of UTF-8 text.</summary>
    [SuppressUnmanagedCodeSecurity]
    public static class Native
    {
        /// <summary>The library's file name without prefix and suffix: libzeffram.so
        /// on Linux, zeffram.dll on Windows.</summary>
        public const string Library = "zeffram";
        /// <summary>The file name of this release's library on Linux, its SONAME,
        /// which the runtime package installs.</summary>
        public const string Soname = "%s";
""" % _soname()]
    for name, value in interface.constants:
        kind = "uint" if value > 0x7FFFFFFF else "int"
        literal = f"0x{value:X}" if value > 0x7FFFFFFF else str(value)
        out.append(f"        /// <summary>{name} of c.h.</summary>\n"
                   f"        public const {kind} {_pascal(name[3:].lower())} = {literal};\n")
    for callback in interface.callbacks:
        out.append(f"""
        /// <summary>{escape(callback.doc)}</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate {_return_type(callback)} {_pascal(callback.name[3:-3])}Callback({_signature(callback, True)});
""")
    for function in interface.functions:
        out.append(f"""
        /// <summary>{escape(function.doc)}</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern {_return_type(function)} {function.name}({_signature(function)});
""")
    # The request methods hold the handle themselves, once per call, and pass
    # its address: the marshalling of a SafeHandle argument costs more.
    for name in requests:
        function = interface.function(name)
        out.append(f"""
        /// <summary>{function.name} with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "{function.name}", CallingConvention = CallingConvention.Cdecl)]
        internal static extern {_return_type(function)} {function.name}({_signature(function, address=True)});
""")
    out.append("    }\n}\n")
    return "".join(out)


# ---- requests ------------------------------------------------------------------

_CS_TYPES = {
    "u8": "byte",
    "u16": "ushort",
    "u32": "uint",
    "i32": "int",
    "i64": "long",
    "text": "string",
    "secret": "string",
    "short_text": "string",
}


def _argument(param, c_param: capi.CParam, slot: int) -> str:
    name = _identifier(_camel(param.snake))
    if param.type in ("text", "secret", "short_text"):
        return f"Utf8.Pooled({name}, {slot})"
    if _SCALARS.get(c_param.type) not in (None, _CS_TYPES[param.type]):
        return f"({_SCALARS[c_param.type]}){name}"
    return name


def _requests(description, interface: capi.CInterface) -> str:
    out = [notice("//", "target_csharp"), """\
using System;

namespace Zeffram
{
    public sealed partial class LobbyConnection
    {"""]
    for request in description.requests:
        function = interface.function("zf_" + request.snake)
        params = ", ".join(
            f"{_CS_TYPES[p.type]} {_identifier(_camel(p.snake))}" for p in request.params)
        texts = [p for p in request.params if p.type in ("text", "secret", "short_text")]
        args = ", ".join(["held"] + [
            _argument(p, c, texts.index(p) if p in texts else -1)
            for p, c in zip(request.params, function.params[1:])])
        docs = "".join(
            f"\n        /// <param name=\"{_camel(p.snake)}\">{escape(p.doc)}</param>"
            for p in request.params)
        if request.returns == "void":
            body = f"Native.zf_{request.snake}({args});"
            result = "The request reports no result of its own."
        else:
            body = (f"if (Native.zf_{request.snake}({args}) == 0)\n"
                    f"                    throw Refused(\"{request.name}\");")
            result = ("Throws ZefframException, with nothing queued, when the send "
                      "queue lacks room" + (" or a text is over its limit." if any(
                          p.type in ("text", "secret", "short_text") for p in request.params)
                          else "."))
        out.append(f"""
        /// <summary>{escape(request.doc)} Command 0x{request.code:04X}, {request.frame}.</summary>{docs}
        /// <remarks>{result}</remarks>
        public void {request.name}({params})
        {{
            IntPtr held = Hold();
            try
            {{
                {body}
            }}
            finally
            {{
                Release();
            }}
        }}
""")
    out.append("    }\n}\n")
    return "".join(out)


def _literal(value, type_: str) -> str:
    if type_ in ("text", "secret", "short_text"):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    suffix = {"u32": "u", "i64": "L"}.get(type_, "")
    return f"{value}{suffix}"


def _table(description) -> str:
    out = [notice("//", "target_csharp"), """\
using System;
using Zeffram;

/// <summary>Every request with sample arguments and the command and payload it
/// must queue.</summary>
static class RequestTable
{
    public struct Case
    {
        public string Name;
        public ushort Command;
        public bool Numbered;
        public string Payload; // hexadecimal
        public Action<LobbyConnection> Call;
    }

    public static readonly Case[] Cases =
    {"""]
    for request in description.requests:
        values = samples.arguments(request)
        args = ", ".join(_literal(values[p.snake], p.type) for p in request.params)
        out.append(f"""
        new Case {{ Name = "{request.snake}", Command = 0x{request.code:04X}, \
Numbered = {str(request.frame == "V110").lower()},
                   Payload = "{samples.payload(request, values).hex()}",
                   Call = c => c.{request.name}({args}) }},""")
    out.append("\n    };\n}\n")
    return "".join(out)


def generate(description) -> dict[str, str]:
    interface = capi.load(description)
    return {
        NATIVE: _native(interface, ["zf_" + request.snake for request in description.requests]),
        REQUESTS: _requests(description, interface),
        TABLE: _table(description),
    }
