#!/usr/bin/python3
"""The options' description (connection/options.json): its loader refuses
each kind of fault with a message naming the entry, and an option added to it
reaches every surface with no hand-written line.

    python3 scripts/codegen/test_options.py
"""

from __future__ import annotations

import copy
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from codegen import description, options  # noqa: E402
import generate  # noqa: E402

with open(options.PATH, encoding="utf-8") as _f:
    RAW = json.load(_f)


def _option(raw, name):
    return next(o for o in raw["options"] if o["name"] == name)


# (what is wrong, how to make it so, words the message must hold)
FAULTS = [
    ("an unknown kind", lambda d: _option(d, "pacing").update(kind="colour"),
     "pacing): kind 'colour' is not one of"),
    ("a default outside the range", lambda d: _option(d, "connect_timeout").update(default=0),
     "connect_timeout): default 0 is outside 1 .. 2147483647"),
    ("a default per surface that leaves one out",
     lambda d: _option(d, "pacing")["default"].pop("node"), "names every surface"),
    ("an enum default that is no value",
     lambda d: _option(d, "pacing")["default"].update(python="fast"), "is not one of default"),
    ("a name twice", lambda d: _option(d, "socks").update(name="pacing"), "name is used twice"),
    ("no thread rule", lambda d: _option(d, "address_racing").pop("threads"), "missing threads"),
    ("a C function that is no zf_ name",
     lambda d: _option(d, "connect_timeout")["c"].update(set="setTimeout"),
     "c.set is not a zf_ function name"),
]

# A new option of the simplest kind, as one entry.
KEEP_ALIVE = {
    "name": "tcp_keep_alive", "summary": "TCP keep-alive probes on the socket", "kind": "bool",
    "addition": True, "doc": "True turns on TCP keep-alive probes on the connection's socket.",
    "default": False, "takes_effect": "at the next connect", "threads": "any thread",
    "cpp": {"set": "SetTcpKeepAlive", "returns": "void"},
    "c": {"set": "zf_set_tcp_keep_alive", "param": "enable"},
}


def _with_options(raw, use):
    """use(path) with raw written as an options description at path."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "options.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(raw, f)
        return use(path)


def _generated(path):
    saved = options.PATH
    options.PATH = path
    try:
        return generate.generated(description.load())
    finally:
        options.PATH = saved


class Options(unittest.TestCase):
    def _load(self, raw):
        return _with_options(raw, options.load)

    def test_each_fault_is_refused_naming_the_entry(self):
        for what, fault, words in FAULTS:
            with self.subTest(what):
                raw = copy.deepcopy(RAW)
                fault(raw)
                with self.assertRaises(options.OptionsError) as caught:
                    self._load(raw)
                self.assertIn(words, str(caught.exception))

    def test_a_new_option_reaches_every_surface(self):
        raw = copy.deepcopy(RAW)
        raw["options"].append(KEEP_ALIVE)
        files = _with_options(raw, _generated)
        expected = {
            "include/zeffram/c.h": "ZF_API int zf_set_tcp_keep_alive(zf_connection* connection, int enable);",
            "capi/options.cpp": "c.connection.SetTcpKeepAlive(enable != 0);",
            "python/zeffram/_option_prototypes.py": '"zf_set_tcp_keep_alive": (c_int, [HANDLE, c_int]),',
            "python/zeffram/_options.py": "def tcp_keep_alive(self, value: bool) -> None:",
            "csharp/Runtime/LobbyConnection.Options.g.cs": "public bool TcpKeepAlive",
            "csharp/Runtime/Native.g.cs": "public static extern int zf_set_tcp_keep_alive(ConnectionHandle connection, int enable);",
            "node/lib/options.g.js": "Object.defineProperty(Connection.prototype, 'tcpKeepAlive', {",
            "node/lib/options.g.d.ts": "tcpKeepAlive?: boolean;",
            "node/lib/native.g.js": '"int zf_set_tcp_keep_alive(zf_connection* connection, int enable)"',
            "tools/cli_option_table.cpp": '"--tcp-keep-alive"',
            "docs/options.md": "| `tcp_keep_alive` | `SetTcpKeepAlive` | `zf_set_tcp_keep_alive` |",
        }
        for path, text in expected.items():
            self.assertIn(text, files[path], path)


if __name__ == "__main__":
    unittest.main()
