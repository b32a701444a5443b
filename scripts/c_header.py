"""Reads the C interface's header, include/zeffram/c.h: its function
declarations with their types, and its integer macros. The Python package's
binding test and the no-op library of its benchmark both read the header
through this module.

    import c_header   # with scripts/ on sys.path
    for result, name, parameters in c_header.declarations(): ...
"""

from __future__ import annotations

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[1]
HEADER = ROOT / "include" / "zeffram" / "c.h"

# "ZF_API int zf_login(zf_connection* connection, const char* user, ...);"
DECLARATION = re.compile(r"ZF_API\s+([^;(]+?)\s*\b(zf_\w+)\s*\(([^;]*?)\)\s*;", re.S)
# "#define ZF_INFINITE 0xFFFFFFFFu"
MACRO = re.compile(r"#define (ZF_\w+) (-?(?:0x[0-9A-Fa-f]+|\d+)u?)")


def declarations(text: str | None = None) -> list[tuple[str, str, list[tuple[str, str]]]]:
    """Every function of the header (or of text, the header's content as a
    generator is about to write it): (result type, name, [(type, name)...]),
    types with single spaces ("const char*")."""
    found = []
    for result, name, parameters in DECLARATION.findall(text or HEADER.read_text()):
        listed = []
        for parameter in " ".join(parameters.split()).split(","):
            parameter = parameter.strip()
            if parameter in ("", "void"):
                continue
            kind, _, word = re.match(r"(.*?)(\s*)(\w+)$", parameter).groups()
            listed.append((" ".join(kind.split()), word))
        found.append((" ".join(result.split()), name, listed))
    if len(found) < 50:
        raise SystemExit(f"only {len(found)} declarations found in {HEADER}")
    return found


def macros(text: str | None = None) -> dict[str, int]:
    """The header's (or text's) integer macros: {"ZF_INFINITE": 0xFFFFFFFF, ...}."""
    return {name: int(value.rstrip("u"), 0)
            for name, value in MACRO.findall(text or HEADER.read_text())}
