"""The C interface's option functions, from connection/options.json: their
declarations (the part of include/zeffram/c.h that target_capi splices in
with declarations()) and their forwarders to the CNetConnection methods
(capi/options.cpp). A value outside the option's range is refused with
nothing changed."""

from __future__ import annotations

from . import options as options_description
from .cpp import comment
from .notice import clang_format, notice

SOURCE = "capi/options.cpp"
TARGET = "target_options_capi"

_FIELD_C = {"u8": "uint8_t", "u16": "uint16_t", "text": "const char*"}


def _sentence(text: str) -> str:
    text = text.strip()
    return text[:1].upper() + text[1:] + ("" if text.endswith(".") else ".")


def _when(o) -> str:
    return f"Takes effect {o.takes_effect}; {o.threads}."


def _lead(o) -> str:
    return options_description.lead(o)


def c_prototypes(o) -> list[tuple[str, str]]:
    """(function, prototype) for each C function of the option."""
    conn = "zf_connection* connection"
    if o.kind in ("enum", "bool"):
        return [(o.c["set"], f"int {o.c['set']}({conn}, int {o.c['param']})")]
    if o.kind == "duration":
        return [(o.c["set"], f"int {o.c['set']}({conn}, uint32_t {o.c['param']})")]
    if o.kind == "interval":
        return [(o.c["start"], f"int {o.c['start']}({conn}, uint32_t {o.c['param']})"),
                (o.c["stop"], f"void {o.c['stop']}({conn})")]
    if o.kind == "proxy":
        fields = ", ".join(f"{_FIELD_C[f['type']]} {f['name']}" for f in o.fields)
        return [(o.c["set"], f"int {o.c['set']}({conn}, {fields})")]
    return [(o.c["set"], f"void {o.c['set']}({conn})")]


def _docs(o) -> list[str]:
    """The comment of each C function, in c_prototypes order."""
    if o.kind == "enum":
        default = o.default_for("c")
        return [f"{_lead(o)} Takes a {o.c['macro']}_* value; {o.c['macro']}_{default.upper()} "
                f"unless set. {_when(o)} Returns 1, or 0 (nothing changed) for another value or a "
                "NULL handle."]
    if o.kind == "bool":
        return [f"{_lead(o)} 1 or 0, {int(o.default_for('c'))} unless set. {_when(o)} Returns 1, "
                "or 0 for NULL."]
    if o.kind == "duration":
        return [f"{_lead(o)} In milliseconds, {o.minimum} .. 0x{o.maximum:X}; 0 {o.zero} "
                f"({options_description.ms_text(o.default_for('c'))}). {_when(o)} Returns 1, "
                f"or 0 (nothing changed) for a value above 0x{o.maximum:X} or a NULL handle."]
    if o.kind == "interval":
        return [f"{_lead(o)} Starts the heartbeat with interval milliseconds (0 .. "
                f"0x{o.maximum:X}: 0 queues heartbeats back to back until the queue is full); off "
                f"unless started. {_when(o)} Returns 1 when running, 0 otherwise.",
                f"Switches the heartbeat off: ends its thread and waits for it; {o.threads}. "
                "NULL is ignored."]
    if o.kind == "proxy":
        return [f"{_lead(o)} Texts of at most 254 bytes; NULL or \"\" for none. {_when(o)} "
                "Returns 1 when accepted, 0 otherwise: a version other than 0, 4 and 5 or a host "
                "over 254 bytes (both refused with nothing changed), a user name or password over "
                "254 bytes, a NULL handle."]
    return [f"{_lead(o)} {_sentence(o.threads)} NULL is ignored."]


def declarations(opts=None) -> str:
    """The option section of c.h."""
    opts = opts or options_description.load()
    out = []
    for o in opts.options:
        if o.kind == "enum":
            out += comment(f"Values of {o.c['set']}.")
            for v in o.values:
                out += comment(_sentence(v["doc"]))
                out.append(f"#define {o.c['macro']}_{v['name'].upper()} {v['value']}")
        for (_, prototype), doc in zip(c_prototypes(o), _docs(o)):
            out += comment(doc) + [f"ZF_API {prototype};"]
        out.append("")
    return "\n".join(out[:-1]) + "\n"


def _forwarder(o) -> list[str]:
    cpp = o.cpp
    if o.kind == "enum":
        param = o.c["param"]
        allowed = " && ".join(f"{param} != {o.c['macro']}_{v['name'].upper()}" for v in o.values)
        return [f"{c_prototypes(o)[0][1]} {{",
                "    return Guard(connection, 0, [&](zf_connection& c) {",
                "        // Checked before the conversion: a number outside the enumeration",
                "        // is no value of it.",
                f"        if ({allowed}) return 0;",
                f"        return Flag(c.connection.{cpp['set']}(static_cast<{cpp['type']}>({param})));",
                "    });",
                "}"]
    if o.kind == "bool":
        return [f"{c_prototypes(o)[0][1]} {{",
                "    return Guard(connection, 0, [&](zf_connection& c) {",
                f"        c.connection.{cpp['set']}({o.c['param']} != 0);",
                "        return 1;",
                "    });",
                "}"]
    if o.kind == "duration":
        return [f"{c_prototypes(o)[0][1]} {{",
                "    return Guard(connection, 0, [&](zf_connection& c) {",
                f"        return Flag(c.connection.{cpp['set']}({o.c['param']}));",
                "    });",
                "}"]
    if o.kind == "interval":
        start, stop = c_prototypes(o)
        return [f"{start[1]} {{",
                "    return Guard(connection, 0, [&](zf_connection& c) {",
                f"        return Flag(c.connection.{cpp['start']}({o.c['param']}));",
                "    });",
                "}",
                "",
                f"{stop[1]} {{",
                f"    GuardVoid(connection, [](zf_connection& c) {{ c.connection.{cpp['stop']}(); }});",
                "}"]
    if o.kind == "proxy":
        versions = " && ".join(f"version != {v}" for v in o.fields[0]["values"])
        return [f"{c_prototypes(o)[0][1]} {{",
                "    return Guard(connection, 0, [&](zf_connection& c) {",
                "        // Refused before anything changes: a version that no handshake",
                "        // speaks, and a proxy host that no SOCKS field can carry.",
                f"        if ({versions}) return 0;",
                "        if (version != 0 && host != nullptr && std::strlen(host) > "
                "CSocksProxy::kMaxText) return 0;",
                "        const zf::capi::WideArg h(host), u(user), p(password);",
                "        if (!h.Ok() || !u.Ok() || !p.Ok()) return 0;",
                f"        return Flag(c.connection.{cpp['set']}(version, h.Get(), port, u.Get(), "
                "p.Get()));",
                "    });",
                "}"]
    return [f"{c_prototypes(o)[0][1]} {{",
            f"    GuardVoid(connection, [](zf_connection& c) {{ c.connection.{cpp['set']}(); }});",
            "}"]


def generate(d) -> dict[str, str]:
    opts = options_description.load()
    out = [notice("//", TARGET, source=options_description.SOURCE).rstrip(),
           "//",
           "// The C interface's option calls: each forwards to its CNetConnection method.",
           "#include <cstring>",
           "",
           '#include "capi/guard.h"',
           '#include "capi/handles.h"',
           '#include "capi/text.h"',
           "",
           "using zf::capi::Flag;",
           "using zf::capi::Guard;",
           "using zf::capi::GuardVoid;",
           "",
           'extern "C" {']
    for o in opts.options:
        out += [""] + _forwarder(o)
    out += ["", '}  // extern "C"']
    return {SOURCE: clang_format("\n".join(out) + "\n", SOURCE)}
