"""The C interface as the other languages' bindings see it: every function
of include/zeffram/c.h (read by scripts/c_header.py) with the first sentence
of its comment, the callback typedefs and the ZF_ constants, so that a
function added there reaches every binding (and a binding that lags fails the
regenerate-and-compare check)."""

from __future__ import annotations

import importlib
import pathlib
import re
import sys
from dataclasses import dataclass

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADER = "include/zeffram/c.h"

sys.path.insert(0, str(ROOT / "scripts"))
import c_header  # noqa: E402  (the header's reader)

# "typedef void (*zf_reset_fn)(void* context, zf_connection* connection);"
CALLBACK = re.compile(r"typedef\s+([^;(]+?)\s*\(\*(zf_\w+)\)\s*\(([^;]*?)\)\s*;", re.S)


@dataclass(frozen=True)
class CParam:
    type: str  # e.g. "const char*", "uint16_t*"
    name: str

    @property
    def pointee(self) -> str:
        """The type pointed to, without const ("" when not a pointer)."""
        if not self.type.endswith("*"):
            return ""
        return self.type[:-1].replace("const ", "").strip()

    @property
    def is_const_pointer(self) -> bool:
        return self.type.startswith("const ") and self.type.endswith("*")


@dataclass(frozen=True)
class CFunction:
    name: str
    returns: str
    params: tuple[CParam, ...]
    doc: str  # the first sentence of its comment, or ""


@dataclass(frozen=True)
class CInterface:
    functions: tuple[CFunction, ...]
    callbacks: tuple[CFunction, ...]  # the function-pointer typedefs
    constants: tuple[tuple[str, int], ...]  # (ZF_NAME, value)

    def function(self, name: str) -> CFunction:
        for function in self.functions:
            if function.name == name:
                return function
        raise KeyError(name)


def notice(prefix: str, target: str) -> str:
    """The first line of a file generated from the header."""
    return f"{prefix} Generated from {HEADER} by scripts/codegen/{target}.py; do not edit.\n"


def _header_text(description) -> str:
    """The header as this run of scripts/generate.py writes it: the C target
    generates its request declarations, so one run brings every binding up
    to date with a request added to the description."""
    try:
        target_capi = importlib.import_module(f"{__package__}.target_capi")
    except ModuleNotFoundError:
        return (ROOT / HEADER).read_text(encoding="utf-8")
    return target_capi.generate(description)[HEADER]


def _doc(text: str, name: str) -> str:
    """The first sentence of the /// comment right above name's declaration."""
    match = re.search(r"((?:^[ \t]*///.*\n)+)[ \t]*(?:ZF_API|typedef)\b[^;]*?\b" + name + r"\b",
                      text, re.M)
    if not match:
        return ""
    comment = " ".join(line.strip()[3:].strip() for line in match.group(1).splitlines())
    sentence = re.match(r"(.+?\.)(\s|$)", comment)
    return (sentence.group(1) if sentence else comment).strip()


def _function(text: str, returns: str, name: str, params) -> CFunction:
    return CFunction(name, returns, tuple(CParam(t, n) for t, n in params), _doc(text, name))


def load(description) -> CInterface:
    """The header's interface (as generated from description)."""
    text = _header_text(description)
    functions = tuple(_function(text, *declaration) for declaration in c_header.declarations(text))
    callbacks = []
    for returns, name, params in CALLBACK.findall(text):
        listed = [re.match(r"(.*?)\s*(\w+)$", " ".join(p.split())).groups()
                  for p in params.split(",") if p.strip() not in ("", "void")]
        callbacks.append(_function(text, " ".join(returns.split()), name, listed))
    return CInterface(functions, tuple(callbacks), tuple(c_header.macros(text).items()))
