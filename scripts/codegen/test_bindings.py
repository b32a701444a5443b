#!/usr/bin/python3
"""A request added to the description reaches the C# and Node.js bindings
with no hand-written line: their generated declarations, request methods,
TypeScript declarations and test tables all carry it.

    python3 scripts/codegen/test_bindings.py
"""

from __future__ import annotations

import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from codegen import description, target_csharp, target_node  # noqa: E402

# A request of a new code, with a parameter of every type.
NEW = {
    "name": "ProbeLobby", "snake": "probe_lobby", "code": 0x4010, "frame": "V110",
    "returns": "bool", "group": "hall", "doc": "Probes the lobby.",
    "params": [
        {"name": "table", "type": "u32", "doc": "the table"},
        {"name": "seat", "type": "u8", "doc": "the seat"},
        {"name": "delta", "type": "i64", "doc": "the amount"},
        {"name": "note", "type": "text", "doc": "a note"},
        {"name": "pin", "type": "secret", "doc": "the pin"},
    ],
    "wire": [{"param": "table", "kind": "u32"}, {"param": "seat", "kind": "u8"},
             {"param": "delta", "kind": "i64"}, {"param": "note", "kind": "text"},
             {"param": "pin", "kind": "digest"}],
}


class RequestAdded(unittest.TestCase):
    def test_a_new_request_appears_in_every_generated_file(self):
        with open(description.DEFAULT_PATH, encoding="utf-8") as f:
            raw = json.load(f)
        raw["requests"].append(NEW)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "requests.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(raw, f)
            d = description.load(path)
        files = {**target_csharp.generate(d), **target_node.generate(d)}
        expected = {
            target_csharp.NATIVE: "zf_probe_lobby(ConnectionHandle connection, uint table, byte seat, "
                                  "long delta, byte[] note, byte[] pin)",
            target_csharp.REQUESTS: "public void ProbeLobby(uint table, byte seat, long delta, "
                                    "string note, string pin)",
            target_csharp.TABLE: 'Name = "probe_lobby", Command = 0x4010, Numbered = true',
            target_node.NATIVE: "int zf_probe_lobby(zf_connection* connection, uint32_t table, "
                                "uint8_t seat, int64_t delta, const char* note, const char* pin)",
            target_node.REQUESTS: "Connection.prototype.probeLobby = function probeLobby(table, "
                                  "seat, delta, note, pin)",
            target_node.TYPES: "probeLobby(table: number, seat: number, delta: number | bigint, "
                               "note: string, pin: string): void;",
            target_node.TABLE: "{ method: 'probeLobby', command: 0x4010, numbered: true,",
        }
        for path, text in expected.items():
            self.assertIn(text, files[path], path)


class Pointers(unittest.TestCase):
    def test_a_pointer_followed_by_its_count_is_an_array_and_one_without_is_one_value(self):
        native = target_csharp.generate(description.load())[target_csharp.NATIVE]
        self.assertIn("zf_statistics(ConnectionHandle connection, [Out] ulong[] values, UIntPtr count)", native)
        self.assertIn("zf_package_read_u64(PackageHandle package, out ulong value)", native)


if __name__ == "__main__":
    unittest.main()
