"""The C# binding's options, from connection/options.json: one property of
LobbyConnection per option (csharp/Runtime/LobbyConnection.Options.g.cs),
the enumerations and value classes they take, and the defaults a new
connection sets. Times are TimeSpan, as everywhere in the binding; null is
"off" where an option can be off."""

from __future__ import annotations

from xml.sax.saxutils import escape

from . import options as options_description
from .notice import notice

PATH = "csharp/Runtime/LobbyConnection.Options.g.cs"
TARGET = "target_options_csharp"
_FIELD_CS = {"u8": "byte", "u16": "ushort", "text": "string"}


def _summary(o, extra: str, indent: str = "        ") -> str:
    text = " ".join(t for t in (options_description.lead(o), extra,
                                f"Takes effect {o.takes_effect}; {o.threads}.") if t)
    return f"{indent}/// <summary>{escape(text)}</summary>"


def _ms(ms: int) -> str:
    return f"TimeSpan.FromMilliseconds({ms})"


def _enum(o) -> list[str]:
    out = [f"    /// <summary>{escape(options_description.lead(o).rstrip('.'))} "
           f"(LobbyConnection.{o.pascal}).</summary>",
           f"    public enum {o.pascal}", "    {"]
    for v in o.values:
        out += [f"        /// <summary>{escape(v['doc'][:1].upper() + v['doc'][1:])}.</summary>",
                f"        {options_description.pascal(v['name'])} = {v['value']},"]
    return out + ["    }", ""]


def _proxy_class(o) -> list[str]:
    name = "SocksProxy"
    out = [f"    /// <summary>The value of LobbyConnection.{o.pascal}: "
           + ", ".join(f["name"] for f in o.fields) + ".</summary>",
           f"    public sealed class {name}", "    {"]
    params = []
    for f in o.fields:
        cs = _FIELD_CS[f["type"]]
        out += [f"        /// <summary>{escape(f['doc'][:1].upper() + f['doc'][1:])}.</summary>",
                f"        public {cs} {options_description.pascal(f['name'])} {{ get; }}"]
        params.append(f"{cs} {f['name']}" + (" = null" if f["name"] in ("user", "password") else ""))
    out += ["", "        /// <summary>A proxy; user and password for SOCKS5 only (null or \"\" "
            "for none).</summary>",
            f"        public {name}({', '.join(params)})", "        {"]
    out += [f"            {options_description.pascal(f['name'])} = {f['name']};" for f in o.fields]
    return out + ["        }", "    }", ""]


def _property(o) -> list[str]:
    field = "option" + o.pascal
    c = o.c
    default = o.default_for("csharp")
    if o.kind == "enum":
        cs_type = o.pascal
        initial = f"{o.pascal}.{options_description.pascal(default)}"
        extra = (f"{initial} unless set." + (f" {o.default_doc}" if o.default_doc else "") +
                 " Throws ArgumentOutOfRangeException for a value that is none of the enumeration.")
        setter = [f"if (Native.{c['set']}(Live, (int)value) == 0)",
                  f"    throw new ArgumentOutOfRangeException(nameof(value), value, \"no {o.pascal}\");"]
    elif o.kind == "bool":
        cs_type, initial = "bool", str(default).lower()
        extra = f"{initial} unless set."
        setter = [f"Native.{c['set']}(Live, value ? 1 : 0);",
                  "serverPending = true;  // applied where the server is set"]
    elif o.kind == "duration":
        cs_type, initial = "TimeSpan", _ms(default)
        extra = (f"From {o.minimum} ms to 0x{o.maximum:X} ms; TimeSpan.Zero {o.zero} "
                 f"({options_description.ms_text(default)}). Throws ArgumentOutOfRangeException "
                 "outside them.")
        setter = [f"uint ms = Milliseconds(value, nameof(value), {o.minimum if o.minimum else 0}u, "
                  f"0x{o.maximum:X}u, true);",
                  f"if (Native.{c['set']}(Live, ms) == 0)",
                  "    throw new ArgumentOutOfRangeException(nameof(value));",
                  f"value = ms == 0 ? {_ms(default)} : value;"]
    elif o.kind == "interval":
        cs_type, initial = "TimeSpan?", "null"
        extra = (f"From {o.minimum} ms to 0x{o.maximum:X} ms, or null: off (the default). Setting "
                 "it starts the heartbeat at once. Throws ArgumentOutOfRangeException outside the "
                 "range, ZefframException when the thread does not start.")
        setter = ["if (value == null)",
                  f"    Native.{c['stop']}(Live);",
                  "else",
                  "{",
                  f"    uint ms = Milliseconds(value.Value, nameof(value), {o.minimum}u, "
                  f"0x{o.maximum:X}u, false);",
                  f"    if (Native.{c['start']}(Live, ms) == 0)",
                  "        throw new ZefframException(\"the heartbeat did not start\", 0);",
                  "}"]
    elif o.kind == "proxy":
        cs_type, initial = "SocksProxy", "null"
        extra = ("null: none (the default). Throws ZefframException when the library refuses the "
                 "settings (a version other than 0, 4 and 5, a text over 254 bytes).")
        setter = ["var proxy = value ?? new SocksProxy(0, null, 0);",
                  f"if (Native.{c['set']}(Live, proxy.Version, Utf8.Terminated(proxy.Host), proxy.Port,",
                  "                       Utf8.Terminated(proxy.User), Utf8.Terminated(proxy.Password)) == 0)",
                  "    throw new ZefframException(\"the proxy settings were refused\", 0);",
                  "serverPending = true;  // applied where the server is set",
                  "value = proxy.Version == 0 ? null : proxy;"]
    else:
        return [_summary(o, ""),
                f"        public void {o.pascal}() => Native.{c['set']}(Live);", ""]
    body = "".join(f"                {line}\n" for line in setter)
    return [f"        {cs_type} {field} = {initial};", "",
            _summary(o, extra),
            f"        public {cs_type} {o.pascal}",
            "        {",
            f"            get => {field};",
            "            set",
            "            {",
            body + f"                {field} = value;",
            "            }",
            "        }", ""]


def generate(d) -> dict[str, str]:
    opts = options_description.load()
    out = [notice("//", TARGET, source=options_description.SOURCE).rstrip(),
           "using System;", "", "namespace Zeffram", "{"]
    for o in opts.of_kind("enum"):
        out += _enum(o)
    for o in opts.of_kind("proxy"):
        out += _proxy_class(o)
    out += ["    public sealed partial class LobbyConnection", "    {"]
    for o in opts.options:
        out += _property(o)
    starts = [o for o in opts.options if o.kind != "action" and
              o.default_for("csharp") != o.default_for("c")]
    out += ["        // The options whose default here is not the library's own.",
            "        void SetOptionDefaults()", "        {"]
    out += [f"            {o.pascal} = option{o.pascal};" for o in starts]
    out += ["        }", "    }", "}"]
    return {PATH: "\n".join(out) + "\n"}
