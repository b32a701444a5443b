"""The C interface's request functions: their declarations in
include/zeffram/c.h and the forwarders of capi/requests.cpp. zf_<snake> takes
the method's arguments in its order, texts as UTF-8; the long overloads are
the *_full functions."""

from __future__ import annotations

from . import options, target_options_capi
from .cpp import C_TYPE, comment
from .notice import clang_format, notice, splice

HEADER = "include/zeffram/c.h"
SOURCE = "capi/requests.cpp"


def _prototype(r) -> str:
    params = "".join(f", {C_TYPE[p.type]} {p.snake}" for p in r.params)
    return f"int zf_{r.snake}(zf_connection* connection{params})"


def _doc(r) -> list[str]:
    text = f"{r.doc} CNetConnection::{r.name}, code {r.code_hex}."
    if r.returns == "void":
        text += (" 1 means the request was made (the handle is valid), not that the queue had "
                 "room.")
    return comment(text)


def _declarations(d) -> str:
    out = []
    for group in d.groups.values():
        for r in d.in_group(group.key):
            out += _doc(r) + [f"ZF_API {_prototype(r)};"]
        out.append("")
    return "\n".join(out[:-1]) + "\n"


def _forwarder(r) -> list[str]:
    texts = [p for p in r.params if p.is_text]
    args = ", ".join(f"{p.snake}_w" if p.is_text else p.snake for p in r.params)
    call = f"c.{r.name}({args})"
    body = f"return {call};" if r.returns == "bool" else f"{call};\n        return true;"
    out = [f"{_prototype(r)} {{"]
    if not texts:
        out.append(f"    return Request(connection, [=](CNetConnection& c) {{ {body} }});")
    else:
        wide = "".join(f", const zwchar* {p.snake}_w" for p in texts)
        out.append("    return TextRequest(")
        out.append(f"        connection, [=](CNetConnection& c{wide}) {{ {body} }},")
        out.append(f"        {', '.join(p.snake for p in texts)});")
    out.append("}")
    return out


def _definitions(d) -> str:
    out = [notice("//", "target_capi").rstrip(),
           "//",
           "// The C interface's request calls: one per request method of CNetConnection,",
           "// the arguments in the same order, texts converted from UTF-8.",
           '#include "capi/request_call.h"',
           "",
           "using zf::capi::Request;",
           "using zf::capi::TextRequest;",
           "",
           'extern "C" {']
    for r in d.requests:
        out += [""] + _forwarder(r)
    out += ["", '}  // extern "C"']
    return "\n".join(out) + "\n"


def generate(d) -> dict[str, str]:
    header = splice(HEADER, "target_capi", "//", _declarations(d))
    # The options' part, from their own description.
    header = splice(HEADER, target_options_capi.TARGET, "//", target_options_capi.declarations(),
                    source=options.SOURCE, text=header)
    return {HEADER: clang_format(header, HEADER), SOURCE: clang_format(_definitions(d), SOURCE)}
