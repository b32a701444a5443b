"""The command-line client's request table (tools/cli_request_table.cpp):
one entry per request, named as the C and Python functions are (login,
send_heartbeat, unbind_hardware_id), with the earlier spelling of the
short overloads (the method in lower case, a hyphen before each inner
capital: un-bind-hardware-id) as an alias."""

from __future__ import annotations

import re

from .notice import clang_format, notice

PATH = "tools/cli_request_table.cpp"
KIND = {"u8": "kU8", "u16": "kU16", "u32": "kU32", "i32": "kI32", "i64": "kI64", "text": "kText",
        "secret": "kText", "short_text": "kText"}
ARG = {"u8": "U8", "u16": "U16", "u32": "U32", "i32": "I32", "i64": "I64", "text": "Text",
       "secret": "Text", "short_text": "Text"}


def old_spelling(method: str) -> str:
    """"LeavSeat" -> "leav-seat", as tools/cli_requests.h CliName spells it."""
    return re.sub(r"(?<!^)([A-Z])", r"-\1", method).lower()


def _entry(r) -> list[str]:
    alias = old_spelling(r.name)
    alias = f'"{alias}"' if r.primary and alias != r.snake else "nullptr"
    params = ", ".join(f'{{"{p.snake.upper()}", {KIND[p.type]}, {str(p.type == "secret").lower()}}}'
                       for p in r.params)
    args = ", ".join(f"{ARG[p.type]}(a, {i})" for i, p in enumerate(r.params))
    call = f"c.{r.name}({args})"
    body = f"return {call};" if r.returns == "bool" else f"{call}; return true;"
    used = "a" if r.params else ""
    doc = r.doc.replace("\\", "\\\\").replace('"', '\\"')
    return [f'    {{"{r.snake}", {alias}, "{r.name}", {r.code_hex}, "{doc}", {{{params}}},',
            f"     [](CNetConnection& c, const Args& {used}) {{ {body} }}}},"]


def generate(d) -> dict[str, str]:
    out = [notice("//", "target_cli").rstrip(),
           "//",
           "// The requests that zeffram-cli can queue, in the order of the description.",
           '#include "tools/cli_requests.h"',
           "",
           "namespace zf {",
           "namespace tools {",
           "namespace {",
           "",
           "typedef std::vector<ArgValue> Args;",
           "",
           "unsigned char U8(const Args& a, std::size_t i) {",
           "    return static_cast<unsigned char>(a[i].number);",
           "}",
           "unsigned short U16(const Args& a, std::size_t i) {",
           "    return static_cast<unsigned short>(a[i].number);",
           "}",
           "unsigned int U32(const Args& a, std::size_t i) {",
           "    return static_cast<unsigned int>(a[i].number);",
           "}",
           "int I32(const Args& a, std::size_t i) {",
           "    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(a[i].number)));",
           "}",
           "long long I64(const Args& a, std::size_t i) {",
           "    return static_cast<long long>(a[i].number);",
           "}",
           "const zwchar* Text(const Args& a, std::size_t i) {",
           "    return a[i].text.c_str();",
           "}",
           "",
           *[f"const ParamKind {k} = ParamKind::{k};"
             for k in ("kU8", "kU16", "kU32", "kI32", "kI64", "kText")],
           "",
           "const std::vector<CliRequest> kRequests = {"]
    for r in d.requests:
        out += _entry(r)
    out += ["};",
            "",
            "}  // namespace",
            "",
            "const std::vector<CliRequest>& CliRequests() {",
            "    return kRequests;",
            "}",
            "",
            "}  // namespace tools",
            "}  // namespace zf"]
    return {PATH: clang_format("\n".join(out) + "\n", PATH)}
