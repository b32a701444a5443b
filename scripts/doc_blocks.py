#!/usr/bin/env python3
"""Checks that every code block of README.md and docs/*.md is real.

A fenced block preceded by a line  <!-- excerpt: PATH -->  must be a run of
consecutive lines of PATH (the file's lines may be indented further, by the
same amount throughout). The examples that these excerpts come from are built
with the library and run against the mock lobby server by scripts/examples.sh.

A shell block (```sh) without such a line is checked word by word instead:
every script it runs and every file of the repository it names must exist,
and every -D option must be one that CMakeLists.txt declares (or CMake's own).

Any other block fails. Prints one line per problem; exit status 1 if any.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXCERPT = re.compile(r"^<!--\s*excerpt:\s*(\S+)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)```(\S*)")


def cmake_options():
    """Cache variables that the project's CMake files declare."""
    names = set()
    for path in [ROOT / "CMakeLists.txt", *ROOT.glob("cmake/*.cmake")]:
        text = path.read_text()
        names.update(re.findall(r"option\(\s*(\w+)", text))
        names.update(re.findall(r"set\(\s*(\w+)[^)]*\bCACHE\b", text))
    return names


def blocks(path):
    """Yields (line number, info word, excerpt path or None, block lines)."""
    lines = path.read_text().splitlines()
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, info = len(m.group(1)), m.group(2)
        start = i
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith("```"):
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        i += 1
        before = start - 1
        while before >= 0 and lines[before].strip() == "":
            before -= 1
        em = EXCERPT.match(lines[before].strip()) if before >= 0 else None
        yield start + 1, info, em.group(1) if em else None, body


def is_excerpt(body, source_lines):
    """True when body is a run of source_lines, all indented by one amount."""
    n = len(body)
    for top in range(len(source_lines) - n + 1):
        first = source_lines[top]
        if body[0].strip() == "" or not first.endswith(body[0]):
            continue
        pad = first[: len(first) - len(body[0])]
        if pad.strip() != "":
            continue
        if all((b == "" and s.strip() == "") or s == pad + b
               for b, s in zip(body, source_lines[top:top + n])):
            return True
    return False


def check_shell(body, options):
    problems = []
    for line in body:
        line = line.split("#", 1)[0].strip().rstrip("\\").strip()
        if not line:
            continue
        words = line.split()
        for k, word in enumerate(words):
            if word.startswith("-D"):
                name, _, value = word[2:].partition("=")
                if not (name in options or name.startswith("CMAKE_") or name == "BUILD_SHARED_LIBS"):
                    problems.append(f"-D{name} is not an option of this project")
                if name == "CMAKE_TOOLCHAIN_FILE" and not (ROOT / value).is_file():
                    problems.append(f"no toolchain file {value}")
            elif k > 0 and words[k - 1] == "bash" or re.match(r"^(scripts|cmake|tests|examples|docs|tools)/", word):
                if not (ROOT / word).exists():
                    problems.append(f"no file {word}")
    return problems


def main():
    options = cmake_options()
    problems = 0
    checked = 0
    for doc in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]:
        rel = doc.relative_to(ROOT)
        for line, info, source, body in blocks(doc):
            checked += 1
            where = f"{rel}:{line}"
            if source is not None:
                path = ROOT / source
                if not path.is_file():
                    print(f"{where}: the excerpt's source {source} does not exist")
                    problems += 1
                elif not is_excerpt(body, path.read_text().splitlines()):
                    print(f"{where}: the block is not a part of {source} (as it stands there)")
                    problems += 1
            elif info == "sh":
                for p in check_shell(body, options):
                    print(f"{where}: {p}")
                    problems += 1
            else:
                print(f"{where}: a code block without <!-- excerpt: FILE --> before it")
                problems += 1
    print(f"doc_blocks: {checked} code blocks, {problems} problem{'' if problems == 1 else 's'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
