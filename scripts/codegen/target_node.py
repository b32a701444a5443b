"""The Node.js package's generated files: the koffi declarations of every
function of c.h, the request methods of Connection with JSDoc, their
TypeScript declarations, and the tests' table of every request's bytes."""

from __future__ import annotations

import json

from . import capi, samples
from .notice import notice

NATIVE = "node/lib/native.g.js"
REQUESTS = "node/lib/requests.g.js"
TYPES = "node/lib/requests.g.d.ts"
TABLE = "node/test/request-table.g.js"


# Integer ranges a request checks before calling (koffi would wrap silently).
_RANGES = {
    "u8": ("0", "0xff"),
    "u16": ("0", "0xffff"),
    "u32": ("0", "0xffffffff"),
    "i32": ("-0x80000000", "0x7fffffff"),
}


def _camel(snake: str) -> str:
    head, *rest = snake.split("_")
    return head + "".join(part[:1].upper() + part[1:] for part in rest)


def _koffi_param(param: capi.CParam) -> str:
    if param.type.endswith("_fn"):
        return f"{param.type}* {param.name}"
    # Out pointers: a one-element array receives the value.
    if param.type.endswith("*") and not param.is_const_pointer and param.pointee not in (
            "void", "char", "zf_connection", "zf_group", "zf_package"):
        return f"_Out_ {param.type} {param.name}"
    if param.type == "const char**":
        return f"_Out_ {param.type} {param.name}"
    return f"{param.type} {param.name}"


def _prototype(function: capi.CFunction) -> str:
    params = ", ".join(_koffi_param(p) for p in function.params) or "void"
    return f"{function.returns} {function.name}({params})"


def _native(interface: capi.CInterface) -> str:
    out = [capi.notice("//", "target_node"), "'use strict';\n\n",
           "/** Every callback typedef of c.h, as koffi prototypes. */\n",
           "exports.callbacks = [\n"]
    out += [f"  {json.dumps(_prototype(c))},\n" for c in interface.callbacks]
    out.append("];\n\n/** Every function of c.h, as koffi prototypes. */\nexports.functions = [\n")
    out += [f"  {json.dumps(_prototype(f))},\n" for f in interface.functions]
    out.append("];\n\n/** The ZF_ constants of c.h. */\nexports.constants = {\n")
    out += [f"  {name[3:]}: {f'0x{value:X}' if value > 0x7FFFFFFF else value},\n"
            for name, value in interface.constants]
    out.append("};\n")
    return "".join(out)


def _check(param) -> str:
    name = _camel(param.snake)
    if param.type in _RANGES:
        low, high = _RANGES[param.type]
        return f"    checks.integer({name}, '{name}', {low}, {high});\n"
    if param.type == "i64":
        return f"    checks.int64({name}, '{name}');\n"
    return f"    checks.text({name}, '{name}');\n"


_JS_TYPES = {"i64": "number | bigint", "text": "string", "secret": "string",
             "short_text": "string"}


def _requests(description) -> str:
    out = [notice("//", "target_node"), """\
'use strict';

const checks = require('./checks');

/** Adds the request methods to Connection.prototype. */
exports.install = function install(Connection) {
"""]
    for request in description.requests:
        method = _camel(request.snake)
        names = [_camel(p.snake) for p in request.params]
        docs = "".join(
            f"   * @param {{{_JS_TYPES.get(p.type, 'number')}}} {_camel(p.snake)} {p.doc}\n"
            for p in request.params)
        checks = "".join(_check(p) for p in request.params)
        call = f"native.zf_{request.snake}({', '.join(['this._live()'] + names)})"
        if request.returns == "void":
            body = f"    {call};\n"
            result = "   * @returns {void} It reports no result of its own.\n"
        else:
            body = f"    if (!{call}) throw this._refused('{method}');\n"
            texts = any(p.type in ("text", "secret", "short_text") for p in request.params)
            result = ("   * @throws {ZefframError} (nothing queued) when the send queue lacks room"
                      + ("\n   *   or a text is over its limit.\n" if texts else ".\n"))
        out.append(f"""
  /**
   * {request.doc} Command 0x{request.code:04X}, {request.frame}.
{docs}{result}   */
  Connection.prototype.{method} = function {method}({', '.join(names)}) {{
{checks}    const native = this._native;
{body}  }};
""")
    out.append("};\n")
    return "".join(out)


def _types(description) -> str:
    out = [notice("//", "target_node"),
           "/** The request methods of Connection: each queues one frame. */\n",
           "export interface Requests {\n"]
    for request in description.requests:
        params = ", ".join(f"{_camel(p.snake)}: {_JS_TYPES.get(p.type, 'number')}"
                           for p in request.params)
        out.append(f"  /** {request.doc} Command 0x{request.code:04X}, {request.frame}. */\n"
                   f"  {_camel(request.snake)}({params}): void;\n")
    out.append("}\n")
    return "".join(out)


def _table(description) -> str:
    out = [notice("//", "target_node"), "'use strict';\n\n",
           "/** Every request with sample arguments and the command and payload it queues. */\n",
           "module.exports = [\n"]
    for request in description.requests:
        values = samples.arguments(request)
        args = [values[p.snake] for p in request.params]
        out.append(f"  {{ method: '{_camel(request.snake)}', command: 0x{request.code:04X}, "
                   f"numbered: {str(request.frame == 'V110').lower()},\n"
                   f"    args: {json.dumps(args, ensure_ascii=False)},\n"
                   f"    payload: '{samples.payload(request, values).hex()}' }},\n")
    out.append("];\n")
    return "".join(out)


def generate(description) -> dict[str, str]:
    interface = capi.load(description)
    return {
        NATIVE: _native(interface),
        REQUESTS: _requests(description),
        TYPES: _types(description),
        TABLE: _table(description),
    }
