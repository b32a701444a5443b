"""The Wireshark dissector's command table (tools/wireshark/zeffram.lua,
between its markers): every command's name, and each request's wire fields
in order, from which the dissector makes its filter fields."""

from __future__ import annotations

from .notice import splice

DISSECTOR = "tools/wireshark/zeffram.lua"


def _lua_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", " ") + '"'


def _table(d) -> str:
    out = ["-- Every request's command code, name and wire fields in wire order.",
           "local COMMANDS = {"]
    for r in d.commands:
        out.append(f"    [{r.code_hex}] = {{")
        out.append(f"        name = {_lua_string(r.name)},")
        out.append(f"        snake = {_lua_string(r.snake)},")
        out.append(f"        frame = {_lua_string(r.frame)},")
        out.append("        fields = {")
        for w in r.wire:
            out.append(f"            {{ param = {_lua_string(w.param.snake)}, kind = {_lua_string(w.kind)},"
                       f" doc = {_lua_string(w.param.doc)} }},")
        out.append("        },")
        out.append("    },")
    out.append("}")
    return "\n".join(out) + "\n"


def generate(d) -> dict[str, str]:
    return {DISSECTOR: splice(DISSECTOR, "target_wireshark", "--", _table(d))}
