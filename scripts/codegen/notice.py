"""What marks generated text: the first line of a generated file, and the
markers around a generated part of a hand-written file."""

from __future__ import annotations

import os
import subprocess

from .description import ROOT, SOURCE


def notice(prefix: str, target: str, suffix: str = "", source: str = SOURCE) -> str:
    """One comment line, e.g. notice("//", "target_capi") is "// Generated from
    requests/requests.json by scripts/codegen/target_capi.py; do not edit." and
    a newline (scripts/generate.py writes it)."""
    return f"{prefix} Generated from {source} by scripts/codegen/{target}.py; do not edit.{suffix}\n"


def splice(path: str, target: str, prefix: str, body: str, suffix: str = "", source: str = SOURCE,
           text: str | None = None) -> str:
    """The hand-written file at path (repository-relative) with the part
    between its markers replaced by body. The markers are the lines

        <prefix> BEGIN generated part: scripts/codegen/<target>.py, from ...<suffix>
        <prefix> END generated part<suffix>

    at any indentation; body goes between them as it is. With text, that
    text stands for the file (a file with several generated parts)."""
    begin_key = f"BEGIN generated part: scripts/codegen/{target}.py"
    if text is None:
        with open(os.path.join(ROOT, path), encoding="utf-8", newline="") as f:
            text = f.read()
    lines = text.splitlines(True)
    begin = next((i for i, line in enumerate(lines) if begin_key in line), None)
    end = None
    if begin is not None:
        end = next((i for i in range(begin + 1, len(lines)) if "END generated part" in lines[i]),
                   None)
    if begin is None or end is None:
        raise SystemExit(f"generate.py: {path} lacks the markers '{begin_key}' / 'END generated part'")
    indent = lines[begin][: len(lines[begin]) - len(lines[begin].lstrip())]
    head = f"{indent}{prefix} {begin_key}, from {source}{suffix}\n"
    tail = f"{indent}{prefix} END generated part{suffix}\n"
    return "".join(lines[:begin]) + head + body + tail + "".join(lines[end + 1:])


def clang_format(text: str, path: str) -> str:
    """text formatted as the repository's .clang-format formats the file at
    path, so that generated C and C++ pass the format check."""
    result = subprocess.run(["clang-format", f"--assume-filename={os.path.join(ROOT, path)}"],
                            input=text, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"generate.py: clang-format failed on {path}: {result.stderr}")
    return result.stdout
