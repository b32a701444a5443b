#!/usr/bin/python3
"""Prints which source folder uses which: one line per folder of the library
and its tools, with the folders whose headers its files include. Exits with 1
when the graph has a cycle, when a folder uses one of the layers above its
own (or a folder missing from them), when a class member is defined below
its class's home folder, or when a folder calls a member that only a folder
above it defines; it prints each with the lines that make it. Exits with 0
otherwise.

    python3 scripts/include_graph.py [ROOT]

The folders stand in layers, top to bottom; a folder's files include only
from the layers below its own:

    tools  capi            the command-line tools; the C interface
    requests               the request methods of CNetConnection, the heartbeat loop
    connection             the connection and its threads, its proxy settings
    proxy                  the SOCKS settings and handshakes
    core  buffers  protocol    start-up and logs; queue and packages; wire layouts
    platform               the OS layer, the only code that knows the OS
    include                what every layer may use of the public headers

Each public header belongs to the folder that implements it (HOMES below):
including it uses that folder, and the folders of the public headers it
includes in turn, so that including zeffram/zeffram.h uses them all. A class
of a public header has its header's home: its members are defined there or
in a folder above it (the request methods of CNetConnection in requests/),
and a member defined only in a folder above the home is called only from
that folder and the folders above it.

A folder is a top-level folder of ROOT (default: this repository). The
folders that use the library from outside (tests, benchmarks, fuzzers,
examples, the C# and Node.js bindings, whose node_modules hold C++ sources of
their own) are left out. An include is resolved as the compiler resolves it:
next to the including file, then from ROOT, then from ROOT/include; includes
that resolve to no file of ROOT (system headers) are not edges.
"""

import os
import re
import sys
from collections import defaultdict

OUTSIDE = {
    "bench", "build", "cmake", "csharp", "docs", "examples", "fuzz", "node", "scripts", "tests",
}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
# The home folder of each public header: the folder that implements it.
HOMES = {
    "include/zeffram/c.h": "capi",
    "include/zeffram/client_listener.h": "connection",
    "include/zeffram/connection_group.h": "connection",
    "include/zeffram/export.h": "include",
    "include/zeffram/library.h": "core",
    "include/zeffram/net_connection.h": "connection",
    "include/zeffram/net_package.h": "buffers",
    "include/zeffram/ring_buffer.h": "buffers",
    "include/zeffram/socks_proxy.h": "proxy",
    "include/zeffram/text.h": "core",
    "include/zeffram/version.h": "include",
    "include/zeffram/zeffram.h": "include",  # the umbrella: it uses what it includes
}
CLASS = re.compile(r"^class\s+(?:ZEFFRAM_API\s+)?(\w+)\s*[:{]", re.MULTILINE)
# A member defined at the start of a line: "bool CNetConnection::Login(",
# "const unsigned int CNetConnection::crc_ta[256] =".
DEFINITION = re.compile(r"^(?![#/ ])[^;{}()\n]*?\b(\w+)::(~?\w+)\s*[(\[=]", re.MULTILINE)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"", re.DOTALL)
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


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def folder_of(root, path):
    """The folder a file belongs to: a public header's home, else its top folder."""
    return HOMES.get(os.path.relpath(path, root).replace(os.sep, "/"), top_folder(root, path))


def public_uses(root):
    """{public header: the homes it uses}, its own and those of the public
    headers it includes, transitively."""
    direct = {}
    for relative in HOMES:
        path = os.path.join(root, relative)
        if os.path.isfile(path):
            direct[path] = [t for t in (resolve(root, path, h) for h in INCLUDE.findall(read(path)))
                            if t is not None]
    uses = {}

    def visit(path, seen):
        if path in uses:
            return uses[path]
        found = {folder_of(root, path)}
        for target in direct.get(path, ()):
            if target not in seen:
                found |= visit(target, seen | {target})
        uses[path] = found
        return found

    for path in direct:
        visit(path, {path})
    return uses


def include_edges(root):
    """{(from folder, to folder): [(including file, included file), ...]}"""
    edges = defaultdict(list)
    uses = public_uses(root)
    for path in source_files(root):
        if top_folder(root, path) == "include":
            continue  # the public headers: by their homes, through uses
        for header in INCLUDE.findall(read(path)):
            target = resolve(root, path, header)
            if target is None:
                continue
            a = top_folder(root, path)
            for b in sorted(uses.get(target, {top_folder(root, target)})):
                if a != b:
                    edges[(a, b)].append((os.path.relpath(path, root),
                                          os.path.relpath(target, root)))
    return edges


def unmapped_headers(root):
    """Public headers that HOMES gives no folder."""
    folder = os.path.join(root, "include")
    found = []
    for dirpath, _, filenames in os.walk(folder):
        for name in filenames:
            relative = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
            if name.endswith(SOURCE_SUFFIXES) and relative not in HOMES:
                found.append(relative)
    return sorted(found)


def class_homes(root):
    """{class of a public header: its header's home folder}"""
    homes = {}
    for relative, home in HOMES.items():
        path = os.path.join(root, relative)
        if os.path.isfile(path):
            for name in CLASS.findall(read(path)):
                homes[name] = home
    return homes


def member_problems(root, layer):
    """Members defined below their class's home, and calls of members that
    only folders above the caller define: a list of report lines."""
    homes = class_homes(root)
    defined = defaultdict(set)  # (class, member) -> folders defining it
    where = defaultdict(list)   # (class, member) -> files defining it
    texts = {}
    for path in source_files(root):
        folder = top_folder(root, path)
        if folder == "include":
            continue
        text = COMMENT.sub(" ", read(path))
        texts[path] = (folder, text)
        for cls, member in DEFINITION.findall(text):
            if cls in homes:
                defined[(cls, member)].add(folder)
                where[(cls, member)].append(os.path.relpath(path, root))
    problems = []
    for (cls, member), folders in sorted(defined.items()):
        home = homes[cls]
        for folder in sorted(folders):
            if folder in layer and home in layer and layer[folder] < layer[home]:
                problems.append(f"{cls}::{member} is defined in {folder}/, below {cls}'s home "
                                f"{home}/: {' '.join(where[(cls, member)])}")
    # A member that only folders above its class's home define.
    above = {}
    for (cls, member), folders in defined.items():
        home = homes[cls]
        if home not in folders and all(f in layer for f in folders):
            above[member] = (cls, min(layer[f] for f in folders), sorted(folders))
    for path, (folder, text) in sorted(texts.items()):
        if folder not in layer:
            continue
        for member, (cls, lowest, folders) in sorted(above.items()):
            if layer[folder] >= lowest:
                continue
            for match in re.finditer(rf"(?<![\w:~])({re.escape(member)})\s*\(", text):
                line = text.count("\n", 0, match.start()) + 1
                problems.append(f"{os.path.relpath(path, root)}:{line} calls {cls}::{member}, "
                                f"which only {' '.join(f + '/' for f in folders)} above "
                                f"{folder}/ defines")
    return problems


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
    for header in unmapped_headers(root):
        print(f"\n{header}: no home folder (add it to HOMES in scripts/include_graph.py)")
        wrong += 1
    for problem in member_problems(root, layer):
        print(f"\n{problem}")
        wrong += 1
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
