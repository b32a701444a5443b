"""The C interface as the other languages' bindings see it: every ZF_API
prototype, callback typedef and ZF_ constant of include/zeffram/c.h, parsed
from the header itself so that a function added there reaches every binding
(and a binding that lags fails the regenerate-and-compare check)."""

from __future__ import annotations

import importlib
import pathlib
import re
from dataclasses import dataclass

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADER = "include/zeffram/c.h"


@dataclass(frozen=True)
class CParam:
    type: str  # normalised C type, e.g. "const char*", "uint16_t*"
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
    constants: tuple[tuple[str, str], ...]  # (ZF_NAME, C literal)

    def function(self, name: str) -> CFunction:
        for function in self.functions:
            if function.name == name:
                return function
        raise KeyError(name)


def _normalise(text: str) -> str:
    text = re.sub(r"\s+", " ", text).strip()
    return re.sub(r"\s*\*", "*", text)


def _params(text: str) -> tuple[CParam, ...]:
    text = text.strip()
    if text in ("", "void"):
        return ()
    params = []
    for part in text.split(","):
        match = re.fullmatch(r"(.*?[\s*])(\w+)", _normalise(part))
        if not match:
            raise ValueError(f"c.h: cannot read the parameter {part!r}")
        params.append(CParam(_normalise(match.group(1)), match.group(2)))
    return tuple(params)


def _first_sentence(comment: list[str]) -> str:
    text = " ".join(line.strip() for line in comment)
    match = re.match(r"(.+?\.)(\s|$)", text)
    return (match.group(1) if match else text).strip()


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


def load(description) -> CInterface:
    """Parses the header (as generated from description)."""
    source = _header_text(description)
    functions, callbacks, constants = [], [], []
    comment: list[str] = []
    statement = ""
    for line in source.splitlines():
        stripped = line.strip()
        if statement:
            statement += " " + stripped
        elif stripped.startswith("///"):
            comment.append(stripped[3:])
            continue
        elif stripped.startswith(("ZF_API ", "typedef ")) and "(" in stripped:
            statement = stripped
        else:
            define = re.match(r"#define (ZF_[A-Z0-9_]+) (\S+)", stripped)
            if define and define.group(1) != "ZF_API":
                constants.append((define.group(1), define.group(2)))
            comment = []
            continue
        if not statement.endswith(";"):
            continue
        doc = _first_sentence(comment)
        comment = []
        callback = re.fullmatch(r"typedef (.+?)\(\*(\w+)\)\((.*)\);", statement)
        function = re.fullmatch(r"ZF_API (.+?)(\w+)\((.*)\);", statement)
        if callback:
            callbacks.append(
                CFunction(callback.group(2), _normalise(callback.group(1)),
                          _params(callback.group(3)), doc))
        elif function:
            functions.append(
                CFunction(function.group(2), _normalise(function.group(1)),
                          _params(function.group(3)), doc))
        else:
            raise ValueError(f"c.h: cannot read {statement!r}")
        statement = ""
    return CInterface(tuple(functions), tuple(callbacks), tuple(constants))
