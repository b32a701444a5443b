#!/usr/bin/python3
"""The layer check (scripts/include_graph.py) passes on this tree and fails
on each way of breaking the layers that it exists to catch: every case
copies the library's folders to a scratch tree, makes one change there and
expects the check to fail with the words that name the fault.

    python3 scripts/test_include_graph.py
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(ROOT, "scripts", "include_graph.py")
FOLDERS = ("buffers", "capi", "connection", "core", "include", "platform", "protocol", "proxy",
           "requests", "tools")

CORE_USES_CONNECTION = """#include "zeffram/net_connection.h"
void LogIn(CNetConnection& c) {
    if (c.Connect()) c.Login(nullptr, nullptr, nullptr);
}
"""
CRC_IN_PROTOCOL = """
#include "zeffram/net_connection.h"
const unsigned int CNetConnection::crc_ta[256] = {ZF_CRC_TABLE_ENTRIES};
"""
USE_SOCKS_IN_PROXY = """#include "zeffram/net_connection.h"
bool CNetConnection::UseSocks(unsigned char, const zwchar* host, unsigned short port,
                              const zwchar*, const zwchar*) {
    SetServer(host, port, true);
    return true;
}
"""
HEARTBEAT_CALLS_UP = """
unsigned long HeartBeatNow(CNetConnection* conn) {
    return conn->SendHeartBeat(0) ? 1 : 0;
}
"""

# (what, file, how: "write" or "append" or "replace:OLD", text, words the report holds)
CASES = [
    ("a core file that calls Connect and Login", "core/log_in.cpp", "write",
     CORE_USES_CONNECTION, ["against the layers: core -> connection",
                            "calls CNetConnection::Login, which only requests/"]),
    ("crc_ta defined in protocol/", "protocol/frames.cpp", "append", CRC_IN_PROTOCOL,
     ["against the layers: protocol -> connection",
      "CNetConnection::crc_ta is defined in protocol/, below CNetConnection's home connection/"]),
    ("UseSocks in proxy/, calling SetServer", "proxy/use_socks.cpp", "write", USE_SOCKS_IN_PROXY,
     ["cycle: connection -> proxy -> connection", "against the layers: proxy -> connection",
      "CNetConnection::UseSocks is defined in proxy/"]),
    ("core including the umbrella header", "core/init.cpp",
     'replace:#include "zeffram/library.h"', '#include "zeffram/zeffram.h"',
     ["against the layers: core -> connection", "core/init.cpp includes include/zeffram/zeffram.h"]),
    ("the connection calling the heartbeat request", "connection/submit.cpp", "append",
     HEARTBEAT_CALLS_UP, ["calls CNetConnection::SendHeartBeat, which only requests/ above "
                          "connection/ defines"]),
    ("a public header without a home", "include/zeffram/extra.h", "write", "#pragma once\n",
     ["include/zeffram/extra.h: no home folder"]),
]


def run(root):
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True,
                            check=False)
    return result.returncode, result.stdout + result.stderr


class LayerCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="zeffram-layers-")
        cls.tree = os.path.join(cls.scratch, "clean")
        for folder in FOLDERS:
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(cls.tree, folder))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_this_tree_holds(self):
        status, report = run(self.tree)
        self.assertEqual(status, 0, report)

    def test_each_fault_fails(self):
        for i, (what, relative, how, text, words) in enumerate(CASES):
            with self.subTest(what):
                tree = os.path.join(self.scratch, f"case{i}")
                shutil.copytree(self.tree, tree)
                path = os.path.join(tree, relative)
                if how == "write":
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                elif how == "append":
                    with open(path, "a", encoding="utf-8") as f:
                        f.write(text)
                else:
                    old = how.split(":", 1)[1]
                    with open(path, encoding="utf-8") as f:
                        content = f.read()
                    self.assertIn(old, content)
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(content.replace(old, text))
                status, report = run(tree)
                self.assertEqual(status, 1, report)
                for word in words:
                    self.assertIn(word, report)


if __name__ == "__main__":
    unittest.main(verbosity=0)
