#!/usr/bin/python3
"""Writes every file generated from the descriptions: the requests
(requests/requests.json), the connection's options (connection/options.json)
and the behaviour table every binding runs (tests/behaviours/behaviours.json).

    python3 scripts/generate.py           write the generated files
    python3 scripts/generate.py --check   change nothing; exit 1, listing the
                                          files that differ from what would
                                          be generated

Every module scripts/codegen/target_*.py is a target: its
generate(description) returns {repository-relative path: file text}. A new
target is a new module; nothing here names the targets.
"""

from __future__ import annotations

import argparse
import difflib
import importlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from codegen import description, options  # noqa: E402

CODEGEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "codegen")


def targets() -> list[str]:
    return sorted(name[:-3] for name in os.listdir(CODEGEN)
                  if name.startswith("target_") and name.endswith(".py"))


def generated(d: description.Description) -> dict[str, str]:
    files: dict[str, str] = {}
    owner: dict[str, str] = {}
    for target in targets():
        module = importlib.import_module(f"codegen.{target}")
        for path, text in module.generate(d).items():
            if path in files:
                raise SystemExit(f"generate.py: {path} comes from both {owner[path]} and {target}")
            files[path] = text
            owner[path] = target
    return files


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="compare instead of writing; exit 1 when a file differs")
    parser.add_argument("--diff", action="store_true", help="with --check, print the differences")
    args = parser.parse_args()
    try:
        d = description.load()
        options.load()
    except (description.DescriptionError, options.OptionsError) as error:
        print(f"generate.py: {error}", file=sys.stderr)
        return 1
    differ = []
    for path, text in sorted(generated(d).items()):
        full = os.path.join(description.ROOT, path)
        try:
            with open(full, encoding="utf-8", newline="") as f:
                old = f.read()
        except FileNotFoundError:
            old = None
        if old == text:
            continue
        if args.check:
            differ.append(path)
            if args.diff:
                sys.stdout.writelines(difflib.unified_diff(
                    (old or "").splitlines(True), text.splitlines(True), path, path + " (generated)"))
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        print(f"wrote {path}")
    if differ:
        print("generate.py --check: these files differ from what the descriptions give "
              "(requests/requests.json, connection/options.json, "
              "tests/behaviours/behaviours.json; run python3 scripts/generate.py):", file=sys.stderr)
        for path in differ:
            print(f"  {path}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
