"""zeffram-cli's table of the connection's options
(tools/cli_option_table.cpp), from connection/options.json: a flag of
connect and a ":set" name each, with the CNetConnection call that applies
it. The SOCKS proxy keeps its own flags (--socks4, --socks5, --user and the
password options) and the actions are left to the library's callers."""

from __future__ import annotations

from . import options as options_description
from .notice import clang_format, notice

PATH = "tools/cli_option_table.cpp"
TARGET = "target_options_cli"
# Options whose flag had an earlier spelling, which stays as an alias.
_ALIASES = {"heartbeat_interval": "--heartbeat"}


def _flags(o) -> str:
    flag = "--" + o.name.replace("_", "-")
    return ",".join([flag] + ([_ALIASES[o.name]] if o.name in _ALIASES else []))


def _help(o) -> str:
    default = o.default_for("cli")
    if o.kind == "enum":
        tail = f" (default: {default})"
    elif o.kind == "bool":
        tail = ""
    elif o.kind == "duration":
        tail = f", in ms ({o.minimum}..{o.maximum}; default {options_description.ms_text(default)})"
    else:
        tail = f", in ms ({max(1, o.minimum)}..{o.maximum}; default: off)"
    return (o.summary + tail).replace("\\", "\\\\").replace('"', '\\"')


def _entry(o) -> list[str]:
    cpp = o.cpp
    if o.kind == "enum":
        if [v["value"] for v in o.values] != list(range(len(o.values))):
            raise SystemExit(f"generate.py: {o.name}: zeffram-cli takes enum values 0, 1, ... only")
        kind, type_name = "kEnum", "|".join(v["name"] for v in o.values).upper()
        values = "{" + ", ".join(f'"{v["name"]}"' for v in o.values) + "}"
        call = f"c.{cpp['set']}(static_cast<{cpp['type']}>(v))"
    elif o.kind == "bool":
        kind, type_name, values = "kBool", "on|off", "{}"
        call = f"c.{cpp['set']}(v != 0)"
    elif o.kind == "duration":
        kind, type_name, values = "kMilliseconds", "MS", "{}"
        call = f"c.{cpp['set']}(static_cast<unsigned int>(v))"
    else:
        kind, type_name, values = "kInterval", "MS|off", "{}"
        call = None
    low = o.minimum or 0
    if o.kind == "interval":
        # 0 would queue heartbeats back to back: on the command line "off" is
        # the way to say none, and 0 a slip.
        low = max(1, low)
    high = o.maximum or 0
    now = "true" if o.takes_effect.startswith("at once") else "false"
    if call is None:
        apply = (f"[](CNetConnection& c, std::uint64_t v, bool off) {{ if (off) {{ "
                 f"c.{cpp['stop']}(); return true; }} return c.{cpp['start']}"
                 f"(static_cast<unsigned int>(v)); }}")
    elif cpp["returns"] == "bool":
        apply = f"[](CNetConnection& c, std::uint64_t v, bool) {{ return {call}; }}"
    else:
        apply = f"[](CNetConnection& c, std::uint64_t v, bool) {{ {call}; return true; }}"
    return [f'    {{"{o.name}", "{_flags(o)}", "{type_name}", "{_help(o)}", OptionKind::{kind}, '
            f"{values}, {low}u, {high}u, {now},",
            f"     {apply}}},"]


def generate(d) -> dict[str, str]:
    opts = options_description.load()
    out = [notice("//", TARGET, source=options_description.SOURCE).rstrip(),
           "//",
           "// The connection's options that zeffram-cli takes, in the order of the",
           "// description.",
           '#include "tools/cli_options.h"',
           "",
           "namespace zf {",
           "namespace tools {",
           "namespace {",
           "",
           "const std::vector<CliOption> kOptions = {"]
    for o in opts.of_kind("enum", "bool", "duration", "interval"):
        out += _entry(o)
    out += ["};",
            "",
            "}  // namespace",
            "",
            "const std::vector<CliOption>& CliOptions() {",
            "    return kOptions;",
            "}",
            "",
            "}  // namespace tools",
            "}  // namespace zf"]
    return {PATH: clang_format("\n".join(out) + "\n", PATH)}
