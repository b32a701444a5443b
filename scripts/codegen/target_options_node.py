"""The Node.js package's options, from connection/options.json: one property
of Connection per option and the options object of its constructor
(node/lib/options.g.js), with their TypeScript declarations
(node/lib/options.g.d.ts). Times are milliseconds, named ...Ms, as
everywhere in the package; null is "off" where an option can be off."""

from __future__ import annotations

import json
import textwrap

from . import options as options_description
from .notice import notice

CODE = "node/lib/options.g.js"
TYPES = "node/lib/options.g.d.ts"
TARGET = "target_options_node"


def js_name(o) -> str:
    return o.camel + ("Ms" if o.unit == "ms" else "")


def _doc(o, extra: str) -> str:
    text = " ".join(t for t in (options_description.lead(o), extra,
                                f"Takes effect {o.takes_effect}; {o.threads}.") if t)
    return text


def _default(o):
    return o.default_for("node")


def _literal(value) -> str:
    return f"'{value}'" if isinstance(value, str) else json.dumps(value)


def _jsdoc(text: str) -> str:
    lines = textwrap.wrap(text, 96)
    return "  /**\n" + "".join(f"   * {line}\n" for line in lines) + "   */\n"


def _extra(o) -> str:
    if o.kind == "enum":
        return (", ".join(f"'{v['name']}' ({v['doc']})" for v in o.values) +
                f"; '{_default(o)}' unless set." + (f" {o.default_doc}" if o.default_doc else ""))
    if o.kind == "bool":
        return f"{str(_default(o)).lower()} unless set."
    if o.kind == "duration":
        return (f"Milliseconds, {o.minimum} .. 0x{o.maximum:X}; 0 {o.zero} "
                f"({options_description.ms_text(_default(o))}).")
    if o.kind == "interval":
        return (f"Milliseconds, {o.minimum} .. 0x{o.maximum:X}, or null: off (the default); "
                "setting it starts the heartbeat at once.")
    if o.kind == "proxy":
        return ("{ version, host, port, user, password } or null: none (the default). Throws "
                "ZefframError when the library refuses it (a text over 254 bytes).")
    return ""


def _setter(o) -> list[str]:
    c = o.c
    name = js_name(o)
    if o.kind == "enum":
        return [f"      if (!Object.hasOwn({o.name.upper()}, value))",
                f"        throw new RangeError(`{name} ${{value}} is not " +
                " or ".join(f"'{v['name']}'" for v in o.values) + "`);",
                f"      this._native.{c['set']}(this._live(), {o.name.upper()}[value]);"]
    if o.kind == "bool":
        return [f"      if (typeof value !== 'boolean') throw new TypeError('{name} must be a boolean');",
                f"      this._native.{c['set']}(this._live(), value ? 1 : 0);",
                "      this._serverPending = true;  // applied where the server is set"]
    if o.kind == "duration":
        return [f"      if (value !== 0) checks.integer(value, '{name}', {o.minimum}, 0x{o.maximum:X});",
                f"      if (!this._native.{c['set']}(this._live(), value)) "
                f"throw new RangeError(`{name} ${{value}} was refused`);",
                f"      if (value === 0) value = {_default(o)};"]
    if o.kind == "interval":
        return [f"      if (value === null) {{",
                f"        this._native.{c['stop']}(this._live());",
                "      } else {",
                f"        checks.integer(value, '{name}', {o.minimum}, 0x{o.maximum:X});",
                f"        if (!this._native.{c['start']}(this._live(), value)) "
                "throw new ZefframError('the heartbeat did not start');",
                "      }"]
    # proxy
    return ["      const proxy = value === null ? { version: 0, host: '', port: 0 } : value;",
            "      if (typeof proxy !== 'object') throw new TypeError('socks must be an object or null');",
            "      const { version, host, port, user = null, password = null } = proxy;",
            "      checks.integer(version, 'socks.version', 0, 5);",
            "      if (version !== 0 && version !== 4 && version !== 5) "
            "throw new RangeError(`socks.version ${version} is not 4 or 5 (or 0)`);",
            "      checks.integer(port, 'socks.port', 0, 0xffff);",
            "      checks.text(host, 'socks.host');",
            "      if (user !== null) checks.text(user, 'socks.user');",
            "      if (password !== null) checks.text(password, 'socks.password');",
            f"      if (!this._native.{c['set']}(this._live(), version, host, port, user, password))",
            "        throw new ZefframError('the proxy settings were refused');",
            "      this._serverPending = true;  // applied where the server is set",
            "      value = version === 0 ? null : { version, host, port, user, password };"]


def _code(opts) -> str:
    valued = [o for o in opts.options if o.kind != "action"]
    out = [notice("//", TARGET, source=options_description.SOURCE), "'use strict';\n\n",
           "const checks = require('./checks');\n\n"]
    for o in opts.of_kind("enum"):
        out.append(f"const {o.name.upper()} = {{ " +
                   ", ".join(f"{v['name']}: {v['value']}" for v in o.values) + " };\n")
    out.append("\n/** Each option's value on a new Connection. */\nconst DEFAULTS = {\n")
    out += [f"  {js_name(o)}: {_literal(_default(o))},\n" for o in valued]
    out.append("};\n\n/** The options a new Connection sets in the library: those whose default "
               "here is not the library's own. */\nconst SET_AT_START = [" +
               ", ".join(f"'{js_name(o)}'" for o in valued
                         if o.default_for("node") != o.default_for("c")) + "];\n\n")
    out.append("""\
/**
 * Sets a new connection's options: the defaults that are not the library's,
 * then those given to the constructor. Throws TypeError for a name that is
 * no option.
 */
exports.apply = function apply(connection, given) {
  connection._options = { ...DEFAULTS };
  for (const name of Object.keys(given)) {
    if (!Object.hasOwn(DEFAULTS, name)) throw new TypeError(`${name} is no option of a Connection`);
  }
  for (const name of SET_AT_START) if (!Object.hasOwn(given, name)) connection[name] = DEFAULTS[name];
  for (const [name, value] of Object.entries(given)) connection[name] = value;
};

/** Adds one property per option (and a method per action) to Connection.prototype. */
exports.install = function install(Connection, ZefframError) {
""")
    for o in opts.options:
        doc = _doc(o, _extra(o))
        if o.kind == "action":
            out.append(f"{_jsdoc(doc)}  Connection.prototype.{o.camel} = function {o.camel}() {{\n"
                       f"    this._native.{o.c['set']}(this._live());\n  }};\n\n")
            continue
        name = js_name(o)
        body = "".join(line + "\n" for line in _setter(o))
        out.append(f"{_jsdoc(doc)}"
                   f"  Object.defineProperty(Connection.prototype, '{name}', {{\n"
                   f"    get() {{ return this._options.{name}; }},\n"
                   f"    set(value) {{\n{body}      this._options.{name} = value;\n    }},\n"
                   "  });\n\n")
    out[-1] = out[-1].rstrip("\n") + "\n"
    out.append("};\n")
    return "".join(out)


_TS = {"bool": "boolean", "duration": "number", "interval": "number | null"}


def _ts_type(o) -> str:
    if o.kind == "enum":
        return " | ".join(f"'{v['name']}'" for v in o.values)
    if o.kind == "proxy":
        return "Socks | null"
    return _TS[o.kind]


def _types(opts) -> str:
    valued = [o for o in opts.options if o.kind != "action"]
    out = [notice("//", TARGET, source=options_description.SOURCE)]
    for o in opts.of_kind("proxy"):
        out.append("/** The socks option's value. */\nexport interface Socks {\n")
        for f in o.fields:
            ts = "string" if f["type"] == "text" else "number"
            optional = "?" if f["name"] in ("user", "password") else ""
            nullable = " | null" if optional else ""
            out.append(f"  /** {f['doc'][:1].upper() + f['doc'][1:]}. */\n"
                       f"  {f['name']}{optional}: {ts}{nullable};\n")
        out.append("}\n\n")
    out.append("/** The options of a Connection, given to its constructor. */\n"
               "export interface OptionValues {\n")
    for o in valued:
        out.append(f"  /** {_doc(o, _extra(o))} */\n  {js_name(o)}?: {_ts_type(o)};\n")
    out.append("}\n\n/** The options as properties of a Connection. */\nexport interface Options {\n")
    for o in opts.options:
        if o.kind == "action":
            out.append(f"  /** {_doc(o, '')} */\n  {o.camel}(): void;\n")
        else:
            out.append(f"  {js_name(o)}: {_ts_type(o)};\n")
    out.append("}\n")
    return "".join(out)


def generate(d) -> dict[str, str]:
    opts = options_description.load()
    return {CODE: _code(opts), TYPES: _types(opts)}
