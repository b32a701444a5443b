"""The Python package's requests: the ctypes prototypes of the C request
functions (python/zeffram/_request_prototypes.py) and the request methods of
Connection with their docstrings and range checks (python/zeffram/_requests.py).
"""

from __future__ import annotations

import textwrap

from .cpp import KIND_WORD
from .notice import notice

PROTOTYPES = "python/zeffram/_request_prototypes.py"
METHODS = "python/zeffram/_requests.py"
CTYPE = {"u8": "c_uint8", "u16": "c_uint16", "u32": "c_uint32", "i32": "c_int32",
         "i64": "c_int64", "text": "TEXT", "secret": "TEXT", "short_text": "TEXT"}
PY_TYPE = {"text": "str", "secret": "str", "short_text": "str"}
# What each kind of argument becomes, for the docstrings.
SENT_AS = {"u8": "an int 0 .. 255", "u16": "an int 0 .. 65535", "u32": "an int 0 .. 4294967295",
           "i32": "a signed 32-bit int", "i64": "a signed 64-bit int", "text": "a str, sent as UTF-8",
           "secret": "a str, sent as its digest", "short_text": "a str, sent as UTF-8"}


def _prototypes(d) -> str:
    used = sorted({CTYPE[p.type] for r in d.requests for p in r.params} - {"TEXT"})
    out = [notice("#", "target_python").rstrip(),
           '"""The ctypes prototypes of the C request functions (zf_<request>),',
           'bound with the rest of the C interface by _library."""',
           "",
           "from ctypes import c_int, c_void_p, c_char_p, " + ", ".join(used),
           "",
           "HANDLE = c_void_p",
           "TEXT = c_char_p  # NUL-terminated UTF-8",
           "",
           "REQUEST_PROTOTYPES = {"]
    for r in d.requests:
        args = ", ".join(["HANDLE"] + [CTYPE[p.type] for p in r.params])
        line = f'    "zf_{r.snake}": (c_int, [{args}]),'
        if len(line) > 99:
            line = f'    "zf_{r.snake}": (\n        c_int,\n        [{args}],\n    ),'
        out.append(line)
    out.append("}")
    return "\n".join(out) + "\n"


def _range_test(params) -> tuple[list[str], list[str]] | None:
    """The fast tests (joined by "or") that are true when an integer is
    outside its width, and the keywords of the out_of_range() call that says
    which."""
    ints = [p for p in params if p.width]
    if not ints:
        return None
    tests = []
    for bits in sorted({8 * p.width for p in ints}):
        unsigned = [p.snake for p in ints if not p.signed and 8 * p.width == bits]
        signed = [f"({p.snake} + _I{bits})" for p in ints if p.signed and 8 * p.width == bits]
        for group in (unsigned, signed):
            if group:
                joined = " | ".join(group)
                tests.append(f"({joined}) >> {bits}" if len(group) > 1 else f"{joined} >> {bits}")
    keywords = [f"{p.snake}=({p.snake}, {8 * p.width}, {p.signed})" for p in ints]
    return tests, keywords


def _docstring(r) -> list[str]:
    wire = ", ".join(f"{KIND_WORD[f.kind]} {f.param.snake}" for f in r.wire) or "no payload"
    text = [*textwrap.wrap(r.doc, 72),
            "",
            *textwrap.wrap(f"Command {r.code_hex} ({r.name}), a {r.frame} frame: {wire}.", 72)]
    if r.params:
        text += ["", "Arguments:"]
        for p in r.params:
            what = SENT_AS[p.type] if p.sent else ("a str" if p.is_text else SENT_AS[p.type])
            if p.is_text and p.sent and p.type != "secret":
                what += f" of at most {p.limit:,} bytes"
            text += textwrap.wrap(f"{p.snake}: {p.doc}; {what}.", 72, subsequent_indent="    ")
    if r.returns == "void":
        text += ["", "The library reports no result for this request: a full queue drops it",
                 "silently."]
    lines = ['        """' + text[0]] + [f"        {t}".rstrip() for t in text[1:]]
    return lines + ['        """']


def _call(head: str, args: list[str], tail: str, indent: str) -> list[str]:
    """head(args)tail on one line, or with one argument a line when that is
    longer than 99 columns."""
    line = f"{indent}{head}({', '.join(args)}){tail}"
    if len(line) <= 99:
        return [line]
    return [f"{indent}{head}("] + [f"{indent}    {a}," for a in args] + [f"{indent}){tail}"]


def _method(r) -> list[str]:
    params = ["self"] + [f"{p.snake}: {PY_TYPE.get(p.type, 'int')}" for p in r.params]
    out = _call(f"def {r.snake}", params, " -> None:", "    ") + _docstring(r)
    out += ["        handle = self._handle",
            "        if handle is None:",
            "            raise closed_error()"]
    check = _range_test(r.params)
    if check:
        test, keywords = check
        if len(f"        if {' or '.join(test)}:") <= 99:
            out.append(f"        if {' or '.join(test)}:")
        else:
            out += ["        if ("] + [f"            {t}" + ("" if i + 1 == len(test) else " or")
                                       for i, t in enumerate(test)] + ["        ):"]
        out += _call("raise out_of_range", keywords, "", "            ")
    args = ["handle.ptr"] + [f'utf8({p.snake}, "{p.snake}")' if p.is_text else p.snake
                             for p in r.params]
    if r.returns == "void":
        out += _call(f"lib.zf_{r.snake}", args, "", "        ")
    else:
        out += _call(f"if not lib.zf_{r.snake}", args, ":", "        ")
        out.append(f'            raise refused_error("{r.snake}")')
    return out


def _methods(d) -> str:
    out = [notice("#", "target_python").rstrip(),
           '"""The request methods of Connection, one per request function of the C',
           "interface. Texts are str (sent as UTF-8 or as the digest of their UTF-16",
           "form, as the request defines); numbers are int within their field's width.",
           "Each method tests the handle in line: a call of a helper would add a fifth",
           'to the cost of a request."""',
           "",
           "from __future__ import annotations",
           "",
           "from typing import TYPE_CHECKING",
           "",
           "from ._library import lib",
           "from ._runtime import closed_error, out_of_range, refused_error, utf8",
           "",
           "if TYPE_CHECKING:",
           "    from ._runtime import Owned",
           "",
           "_I32 = 1 << 31",
           "_I64 = 1 << 63",
           "",
           "# Each request method -> the C++ method whose frame it queues.",
           "REQUEST_METHODS: dict[str, str] = {"]
    out += [f'    "{r.snake}": "{r.name}",' for r in d.requests]
    out += ["}",
            "",
            "",
            "class Requests:",
            '    """The request methods; Connection holds the handle."""',
            "",
            "    __slots__ = ()",
            "    _handle: Owned | None"]
    for group in d.groups.values():
        out += ["", f"    # ---- {group.title.lower()} ".ljust(82, "-")]
        for r in d.in_group(group.key):
            out += [""] + _method(r)
    return "\n".join(out) + "\n"


def generate(d) -> dict[str, str]:
    return {PROTOTYPES: _prototypes(d), METHODS: _methods(d)}
