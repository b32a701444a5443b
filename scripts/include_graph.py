#!/usr/bin/python3
"""Prints which source folder includes which: one line per folder of the
library and its tools, with the folders whose headers its files include.
Exits with 1, after printing each cycle and the includes that make it, when
the graph has a cycle, and after printing each include against the layers
below (or of a folder missing from them); with 0 otherwise.

    python3 scripts/include_graph.py [ROOT]

The folders stand in layers, top to bottom; a folder's files include only
from the layers below its own:

    tools  capi            the command-line tools; the C interface
    requests               the request methods of CNetConnection
    connection  proxy      the connection and its threads; SOCKS handshakes
    core  buffers  protocol    start-up and logs; queue and packages; wire layouts
    platform               the OS layer, the only code that knows the OS
    include                the public headers

A folder is a top-level folder of ROOT (default: this repository); `include/`
counts as one folder. The folders that use the library from outside (tests,
benchmarks, fuzzers, examples) are left out. An include is resolved as the
compiler resolves it: next to the including file, then from ROOT, then from
ROOT/include; includes that resolve to no file of ROOT (system headers) are
not edges.
"""

import os
import re
import sys
from collections import defaultdict

OUTSIDE = {"bench", "build", "cmake", "docs", "examples", "fuzz", "scripts", "tests"}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)


def source_files(root):
    for top in sorted(os.listdir(root)):
        folder = os.path.join(root, top)
        if top.startswith(".") or top in OUTSIDE or not os.path.isdir(folder):
            continue
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(dirpath, name)


def top_folder(root, path):
    return os.path.relpath(path, root).split(os.sep)[0]


def resolve(root, including, header):
    for base in (os.path.dirname(including), root, os.path.join(root, "include")):
        candidate = os.path.normpath(os.path.join(base, header))
        if os.path.isfile(candidate) and not os.path.relpath(candidate, root).startswith(".."):
            return candidate
    return None


def include_edges(root):
    """{(from folder, to folder): [(including file, included file), ...]}"""
    edges = defaultdict(list)
    for path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for header in INCLUDE.findall(text):
            target = resolve(root, path, header)
            if target is None:
                continue
            a, b = top_folder(root, path), top_folder(root, target)
            if a != b:
                edges[(a, b)].append((os.path.relpath(path, root), os.path.relpath(target, root)))
    return edges


def layers():
    """{folder: layer number, 0 the bottom}, read from the diagram above: its
    lines are those that follow the paragraph ending "below its own:"; each
    begins with its folders, then two or more spaces and what they hold."""
    text = __doc__.split("below its own:\n\n", 1)[1].split("\n\n", 1)[0]
    rows = [re.split(r"\s{2,}", line.strip())[:-1] for line in text.splitlines()]
    return {folder: len(rows) - 1 - i for i, row in enumerate(rows) for folder in row}


def cycles(graph):
    """Shortest cycles (lists of folders, the first repeated last) that
    between them pass through every folder that is on a cycle."""
    found, covered = [], set()
    for start in sorted(graph):
        if start in covered:
            continue
        # Breadth-first from start until it is reached again, if ever.
        previous, queue = {}, [start]
        while queue and start not in previous:
            v = queue.pop(0)
            for w in graph[v]:
                if w not in previous:
                    previous[w] = v
                    queue.append(w)
        if start in previous:
            path = [start]
            while path[-1] != start or len(path) == 1:
                path.append(previous[path[-1]])
            found.append(path[::-1])
            covered.update(path)
    return found


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(__file__), ".."))
    edges = include_edges(root)
    graph = defaultdict(list)
    for folder in {top_folder(root, p) for p in source_files(root)}:
        graph[folder]
    for a, b in sorted(edges):
        graph[a].append(b)
    width = max((len(f) for f in graph), default=0)
    for folder in sorted(graph):
        print(f"{folder:<{width}} -> {' '.join(graph[folder]) or '(nothing)'}")

    found = cycles(graph)
    for path in found:
        print(f"\ncycle: {' -> '.join(path)}")
        for a, b in zip(path, path[1:]):
            for including, included in edges[(a, b)]:
                print(f"  {including} includes {included}")

    layer = layers()
    wrong = 0
    for folder in sorted(f for f in graph if f not in layer):
        print(f"\n{folder}: in no layer (add it to the diagram in scripts/include_graph.py)")
        wrong += 1
    for a, b in sorted(edges):
        if a in layer and b in layer and layer[b] >= layer[a]:
            print(f"\nagainst the layers: {a} -> {b}")
            for including, included in edges[(a, b)]:
                print(f"  {including} includes {included}")
            wrong += 1
    return 1 if found or wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
