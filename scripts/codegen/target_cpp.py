"""The request methods of CNetConnection: their declarations in
include/zeffram/net_connection.h and their definitions in
requests/requests.cpp. A method lays its wire fields out with the encoder of
requests/fields.h, which checks them against the catalogue while it compiles;
a long overload calls its short twin."""

from __future__ import annotations

from .cpp import CPP_TYPE, comment, summary
from .notice import clang_format, notice, splice

HEADER = "include/zeffram/net_connection.h"
SOURCE = "requests/requests.cpp"
FIELD = {"u8": "U8", "u32": "U32", "i32": "I32", "i64": "I64", "text": "Text",
         "digest": "Digest", "short_text": "ShortText"}


# What a text parameter becomes on the wire (a text not sent says so in its doc).
_TYPE_NOTE = {"secret": " (digest)", "short_text": " (short text)"}


def _signature(request, qualify: bool, named) -> str:
    params = ", ".join(CPP_TYPE[p.type] + (f" {p.name}" if named(p) else "")
                       for p in request.params)
    owner = "CNetConnection::" if qualify else ""
    return f"{request.returns} {owner}{request.name}({params})"


def _declarations(d) -> str:
    out = []
    for group in d.groups.values():
        out += [f"    /// \\name {group.title}"] + comment(group.doc, "    ") + ["    /// @{", ""]
        for r in d.in_group(group.key):
            out += comment(f"{r.doc} {summary(r)}", "    ")
            for p in r.params:
                out += comment(f"\\param {p.name} {p.doc}{_TYPE_NOTE.get(p.type, '')}.", "    ")
            out.append(f"    {_signature(r, False, lambda p: True)};")
        out += ["    /// @}", ""]
    return "\n".join(out[:-1]) + "\n"


def _definitions(d) -> str:
    primary = {r.name: r for r in d.requests if r.primary}
    out = [notice("//", "target_cpp").rstrip(),
           "//",
           "// The request methods of CNetConnection, defined outside connection/: each",
           "// builds its frame with the encoder of requests/fields.h and queues it",
           "// through connection/connection_state.h. A long overload queues exactly the",
           "// frame of its short twin; the arguments it does not send are dropped.",
           '#include "connection/connection_state.h"',
           '#include "requests/fields.h"',
           '#include "zeffram/net_connection.h"',
           ""]
    used = sorted({FIELD[f.kind] for r in d.requests for f in r.wire})
    out += [f"using zf::req::{name};" for name in used + ["Queue"]]
    for r in d.requests:
        out.append("")
        if r.primary:
            fields = "".join(f", {FIELD[f.kind]}({f.param.name})" for f in r.wire)
            call = f"Queue<zf::req::k{r.name}>(*m_shared{fields})"
            named = lambda p: p.sent
        else:
            twin = primary[r.name]
            call = f"{r.name}({', '.join(p.name for p in twin.params)})"
            names = {p.name for p in twin.params}
            named = lambda p, names=names: p.name in names
        ret = "return " if r.returns == "bool" else ""
        out.append(f"{_signature(r, True, named)} {{")
        out.append(f"    {ret}{call};")
        out.append("}")
    return "\n".join(out) + "\n"


def generate(d) -> dict[str, str]:
    header = splice(HEADER, "target_cpp", "//", _declarations(d))
    return {HEADER: clang_format(header, HEADER),
            SOURCE: clang_format(_definitions(d), SOURCE)}
