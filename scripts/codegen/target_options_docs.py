"""docs/options.md: every option of connection/options.json with its range,
unit, default per surface, when it takes effect, its thread rule, and its
name on each surface."""

from __future__ import annotations

from . import options as options_description
from . import target_options_capi, target_options_cli, target_options_node
from .notice import notice

PATH = "docs/options.md"
TARGET = "target_options_docs"


def _range(o) -> str:
    if o.kind == "enum":
        return ", ".join(f"`{v['name']}`" for v in o.values)
    if o.kind == "bool":
        return "true, false"
    if o.kind == "duration":
        return f"{o.minimum:,} .. {o.maximum:,} ms; 0 {o.zero}"
    if o.kind == "interval":
        return f"{o.minimum:,} .. {o.maximum:,} ms, or off"
    if o.kind == "proxy":
        return ", ".join(f["name"] for f in o.fields)
    return "(an action)"


def _value(o, surface: str) -> str:
    value = o.default_for(surface)
    if o.kind == "action":
        return ""
    if value is None:
        return "off" if o.kind in ("interval", "proxy") else "none"
    if o.kind == "duration":
        return options_description.ms_text(value)
    if o.kind == "bool":
        return str(value).lower()
    return f"`{value}`"


def _default(o) -> str:
    if not o.per_surface_default:
        return _value(o, "c")
    groups: dict[str, list[str]] = {}
    names = {"cpp": "C++", "c": "C", "cli": "zeffram-cli", "python": "Python", "csharp": "C#",
             "node": "Node.js"}
    for surface in options_description.SURFACES:
        groups.setdefault(_value(o, surface), []).append(names[surface])
    return "; ".join(f"{value} ({', '.join(who)})" for value, who in groups.items())


def _names(o) -> list[str]:
    cpp = " / ".join(f"`{o.cpp[k]}`" for k in ("set", "start", "stop") if k in o.cpp)
    c = " / ".join(f"`{name}`" for name, _ in target_options_capi.c_prototypes(o))
    call = "()" if o.kind == "action" else ""
    python = f"`{o.name}{call}`"
    csharp = f"`{o.pascal}{call}`"
    node = (f"`{o.camel}()`" if o.kind == "action" else f"`{target_options_node.js_name(o)}`")
    if o.kind in ("enum", "bool", "duration", "interval"):
        cli = "`" + "`, `".join(target_options_cli._flags(o).split(",")) + f"`, `:set {o.name}`"
    elif o.kind == "proxy":
        cli = "`--socks4`, `--socks5`, `--user`, `--password`"
    else:
        cli = "(none)"
    return [cpp, c, python, csharp, node, cli]


def generate(d) -> dict[str, str]:
    opts = options_description.load()
    out = [notice("<!--", TARGET, " -->", source=options_description.SOURCE).rstrip(),
           "# The connection's options",
           "",
           opts.doc,
           "",
           "Times are milliseconds in C++, C, Node.js (names ending in `Ms`) and zeffram-cli, "
           "seconds (float) in Python and `TimeSpan` in C#. Each binding refuses a value outside "
           "the range in its own way (Python `ValueError` or `TypeError`, C# "
           "`ArgumentOutOfRangeException`, Node.js `RangeError` or `TypeError`, zeffram-cli an "
           "argument error); the C functions return 0 and change nothing. Adding an option is one "
           "entry in `connection/options.json` and `python3 scripts/generate.py`; the layout "
           "suite fails when a generated file differs from what the description gives.",
           "",
           "| Option | What it is | Values | Default | Takes effect | Threads |",
           "|---|---|---|---|---|---|"]
    for o in opts.options:
        out.append(f"| `{o.name}` | {o.summary} | {_range(o)} | {_default(o)} | "
                   f"{o.takes_effect} | {o.threads} |")
    out += ["",
            "Each option by its name on every surface:",
            "",
            "| Option | C++ | C | Python | C# | Node.js | zeffram-cli |",
            "|---|---|---|---|---|---|---|"]
    for o in opts.options:
        out.append(f"| `{o.name}` | " + " | ".join(_names(o)) + " |")
    out += ["", "## Each option", ""]
    for o in opts.options:
        out += [f"### `{o.name}`", "", options_description.lead(o)]
        if o.kind == "enum":
            out += [""] + [f"- `{v['name']}`: {v['doc']}." for v in o.values]
        if o.default_doc:
            out += ["", o.default_doc]
        out.append("")
    return {PATH: "\n".join(out).rstrip("\n") + "\n"}
