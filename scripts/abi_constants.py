#!/usr/bin/env python3
"""The values of the public headers' constants, one "NAME VALUE" a line.

A program compiled against one release keeps the values of the constants it
was built with, so a changed value breaks it as surely as a changed
function: scripts/abi.sh compares this list with the baseline
abi/constants.txt. It holds

  - every object-like ZF_* macro of c.h but ZF_API (the export attribute);
  - every enumerator and every `static const` / `const` integer of the C++
    headers, qualified by its class (CNetConnection::kPacingThroughput).

The names come from reading the headers; the values from the compiler: a
probe that includes every public header and prints each name's value is
compiled with the C++ compiler (access control off, for the classes'
protected enumerators) and run.

    python3 scripts/abi_constants.py [--cxx COMPILER]
"""

from __future__ import annotations

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = ROOT / "include"
HEADERS = sorted((INCLUDE / "zeffram").glob("*.h"))

MACRO = re.compile(r"^\s*#\s*define\s+(ZF_[A-Z0-9_]+)[ \t]+(\S.*)$", re.M)
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
# What the C++ scanner looks at: a class head, braces, semicolons, an enum
# body and a named integer constant.
TOKEN = re.compile(
    r"(?P<head>\b(?:class|struct)\s+(?:ZEFFRAM_API\s+)?(?P<cls>[A-Za-z_]\w*)\s*(?::[^{;]*)?\{)"
    r"|(?P<enum>\benum\b[^{;]*\{(?P<body>[^}]*)\})"
    r"|(?P<const>\b(?:static\s+)?const\s+[\w\s]*?\b(?P<cname>k[A-Z]\w*)\s*=)"
    r"|(?P<open>\{)|(?P<close>\})"
)


def macros(text: str) -> list[str]:
    names = []
    for name, body in MACRO.findall(COMMENT.sub("", text)):
        if "__" not in body:  # not an attribute
            names.append(name)
    return names


def cxx_constants(text: str) -> list[str]:
    """Enumerators and named constants, with their enclosing classes."""
    names, stack = [], []  # stack: a class name, or None for another brace
    for m in TOKEN.finditer(COMMENT.sub("", text)):
        scope = "::".join(s for s in stack if s)
        prefix = scope + "::" if scope else ""
        if m["head"]:
            stack.append(m["cls"])
        elif m["enum"]:
            for item in m["body"].split(","):
                name = item.split("=")[0].strip()
                if name:
                    names.append(prefix + name)
        elif m["const"]:
            names.append(prefix + m["cname"])
        elif m["open"]:
            stack.append(None)
        elif m["close"] and stack:
            stack.pop()
    return names


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", default="g++")
    args = parser.parse_args()

    names: list[str] = []
    for header in HEADERS:
        text = header.read_text()
        names += macros(text) if header.name == "c.h" else cxx_constants(text)
    names = sorted(set(names))
    probe = "".join(f'#include "zeffram/{h.name}"\n' for h in HEADERS)
    probe += "#include <iostream>\nint main() {\n"
    probe += "".join(f'    std::cout << "{n} " << +({n}) << "\\n";\n' for n in names)
    probe += "}\n"
    with tempfile.TemporaryDirectory() as work:
        source, program = pathlib.Path(work, "probe.cpp"), pathlib.Path(work, "probe")
        source.write_text(probe)
        subprocess.run(
            [args.cxx, "-std=c++17", "-fno-access-control", f"-I{INCLUDE}", "-o", program, source],
            check=True,
        )
        out = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    sys.stdout.write("".join(sorted(out.splitlines(keepends=True))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
