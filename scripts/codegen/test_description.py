#!/usr/bin/python3
"""The description's loader refuses every kind of fault it checks for, each
with a message that names the entry: one faulty copy of the real
description per case.

    python3 scripts/codegen/test_description.py
"""

from __future__ import annotations

import copy
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from codegen import description  # noqa: E402


def _request(raw, snake):
    return next(r for r in raw["requests"] if r["snake"] == snake)


# (what is wrong, how to make it so, words the message must hold)
CASES = [
    ("two names share a code", lambda d: _request(d, "logout").update(code=2),
     "logout: code 0x0002 is also Login's"),
    ("a snake name twice", lambda d: _request(d, "logout").update(snake="login"),
     "login: snake is used twice"),
    ("a wire field names no param",
     lambda d: _request(d, "login")["wire"][0].update(param="nobody"), "names no param"),
    ("a param sent twice",
     lambda d: _request(d, "login")["wire"].append({"param": "user", "kind": "text"}),
     "sends param 'user' twice"),
    ("a kind that does not match its type",
     lambda d: _request(d, "login")["wire"][1].update(kind="text"),
     "kind text does not match the type secret of password"),
    ("an unknown type", lambda d: _request(d, "logout")["params"][0].update(type="u64"),
     "type 'u64' is not one of"),
    ("a frame against its code", lambda d: _request(d, "login").update(frame="V110"),
     "frame V110 does not follow code 0x0002"),
    ("an overload with another frame",
     lambda d: _request(d, "access_bank_full")["wire"].pop(),
     "an overload of AccessBank must send the frame of access_bank"),
    ("an unknown key", lambda d: _request(d, "login").update(width=4), "unknown width"),
    ("a missing key", lambda d: _request(d, "login").pop("doc"), "missing doc"),
    ("an unknown group", lambda d: _request(d, "login").update(group="misc"),
     "group 'misc' is not one of"),
    ("an empty doc", lambda d: _request(d, "login").update(doc=" "), "doc is empty"),
]


class LoaderTest(unittest.TestCase):
    def setUp(self):
        with open(description.DEFAULT_PATH, encoding="utf-8") as f:
            self.raw = json.load(f)

    def load_changed(self, change):
        raw = copy.deepcopy(self.raw)
        change(raw)
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump(raw, f)
        try:
            return description.load(f.name)
        finally:
            os.unlink(f.name)

    def test_each_fault_is_refused_by_name(self):
        for what, change, words in CASES:
            with self.subTest(what):
                with self.assertRaises(description.DescriptionError) as caught:
                    self.load_changed(change)
                self.assertIn(words, str(caught.exception))

    def test_derived_limits(self):
        d = description.load()
        ban_mac = d.find("ban_mac")
        # A V110 payload holds 65,524 bytes: the text gets what u32, i32 and
        # its count leave.
        self.assertEqual([p.limit for p in ban_mac.params], [0xFFFFFFFF, 65514, 0x7FFFFFFF])
        self.assertEqual(ban_mac.params[2].minimum, -(1 << 31))
        unbind = d.find("unbind_hardware_id")
        self.assertEqual(unbind.params[2].limit, 255)
        self.assertEqual(unbind.fixed_bytes, 37)
        full = d.find("access_bank_full")
        self.assertFalse(full.primary)
        self.assertEqual([p.sent for p in full.params], [True, False, False, True, True, False,
                                                         False])
        self.assertEqual([c.snake for c in d.commands][:3], ["login", "logout", "send_heartbeat"])


if __name__ == "__main__":
    unittest.main(verbosity=0)
