"""The table of behaviours that every binding runs
(tests/behaviours/behaviours.json): its page (docs/behaviours.md) and the
tables of the runners that cannot read JSON themselves
(csharp/Tests~/BehaviourTable.g.cs, tests/c/behaviour_table.g.h, and the
mock server's script for the C runner, tests/behaviours/server.script). The
Python and Node.js runners read the file.

An expectation's canonical form, which every runner compares its outcome
with: its keys but "note", sorted, as "key=value" joined by "; "; a case a
surface skips is "skip"."""

from __future__ import annotations

import json
import os

from .description import ROOT
from .notice import clang_format, notice

PATH = os.path.join(ROOT, "tests", "behaviours", "behaviours.json")
SOURCE = "tests/behaviours/behaviours.json"
TARGET = "target_behaviours"
SURFACES = {"python": "Python", "csharp": "C#", "node": "Node.js", "c": "C"}
DOCS = "docs/behaviours.md"
CSHARP = "csharp/Tests~/BehaviourTable.g.cs"
C_TABLE = "tests/c/behaviour_table.g.h"
SCRIPT = "tests/behaviours/server.script"


def load() -> dict:
    with open(PATH, encoding="utf-8") as f:
        table = json.load(f)
    for case in table["cases"]:
        missing = [s for s in SURFACES if s not in case]
        if missing:
            raise SystemExit(f"generate.py: {SOURCE}: {case['name']} lacks {', '.join(missing)}")
    return table


def canonical(expectation: dict) -> str:
    if "skip" in expectation:
        return "skip"
    return "; ".join(f"{k}={v}" for k, v in sorted(expectation.items()) if k != "note")


def _cell(expectation: dict) -> str:
    if "skip" in expectation:
        return f"(does not arise: {expectation['skip']})"
    words = []
    for key, value in expectation.items():
        if key == "note":
            continue
        words.append({"raises": f"raises `{value}`", "returns": f"returns {value}",
                      "queued": f"queued: {value}"}.get(key, f"{key}: {value}"))
    text = ", ".join(words)
    return text + (f"; {expectation['note']}" if "note" in expectation else "")


def _docs(table: dict) -> str:
    out = [notice("<!--", TARGET, " -->", source=SOURCE).rstrip(),
           "# Behaviours every binding shares",
           "",
           table["doc"],
           "",
           "| Case | What happens | " + " | ".join(SURFACES.values()) + " |",
           "|---|---|" + "---|" * len(SURFACES)]
    for case in table["cases"]:
        cells = " | ".join(_cell(case[s]) for s in SURFACES)
        out.append(f"| {case['title']} | {case['doc']} | {cells} |")
    out += ["", "The mock server's script that the runners use:", "",
            f"<!-- excerpt: {SCRIPT} -->", "```text",
            *table["server_script"], "```"]
    return "\n".join(out) + "\n"


def _c_string(text: str) -> str:
    return json.dumps(text)


def _csharp(table: dict) -> str:
    out = [notice("//", TARGET, source=SOURCE),
           "/// <summary>The behaviour table: each case's expected outcome for C#, in its\n"
           "/// canonical form, and the mock server's script.</summary>\n",
           "static class BehaviourTable\n{\n",
           "    public static readonly string[] Script =\n    {\n"]
    out += [f"        {_c_string(line)},\n" for line in table["server_script"]]
    out.append("    };\n\n    public static readonly string[][] Cases =\n    {\n")
    out += [f"        new[] {{ {_c_string(c['name'])}, {_c_string(canonical(c['csharp']))} }},\n"
            for c in table["cases"]]
    out.append("    };\n}\n")
    return "".join(out)


def _c(table: dict) -> str:
    out = [notice("//", TARGET, source=SOURCE).rstrip(),
           "//",
           "// The behaviour table: each case's expected outcome for C, in its canonical",
           "// form (the mock server runs tests/behaviours/server.script).",
           "#ifndef ZEFFRAM_TESTS_C_BEHAVIOUR_TABLE_G_H_",
           "#define ZEFFRAM_TESTS_C_BEHAVIOUR_TABLE_G_H_",
           "",
           "static const struct {", "    const char* name;", "    const char* expected;",
            "} kCases[] = {"]
    out += [f"    {{{_c_string(c['name'])}, {_c_string(canonical(c['c']))}}},"
            for c in table["cases"]]
    out += ["};", "", "#endif  // ZEFFRAM_TESTS_C_BEHAVIOUR_TABLE_G_H_"]
    return "\n".join(out) + "\n"


def generate(d) -> dict[str, str]:
    table = load()
    script = notice("#", TARGET, source=SOURCE) + "\n".join(table["server_script"]) + "\n"
    return {DOCS: _docs(table), CSHARP: _csharp(table), C_TABLE: clang_format(_c(table), C_TABLE),
            SCRIPT: script}
