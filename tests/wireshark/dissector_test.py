#!/usr/bin/env python3
"""The Wireshark dissector against a real exchange: zeffram-cli sends every
request of the request description to the mock server on loopback, then one
frame too long for a single TCP segment, and a raw client sends a V110 frame
with a payload byte flipped after its trailer was computed. tcpdump captures
it all; tshark dissects the capture with tools/wireshark/zeffram.lua, and
every field it shows is compared with what the client sent.

    dissector_test.py BUILD_DIR     (holding bin/zeffram-cli, bin/zeffram-mock-server)

Exit status 0 on success, 1 on a mismatch, 77 when it cannot run here (not
root, or tshark or tcpdump missing), with one line saying why.
"""

from __future__ import annotations

import hashlib
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from codegen import description  # noqa: E402

DISSECTOR = os.path.join(ROOT, "tools", "wireshark", "zeffram.lua")
DEADLINE = 60.0
SKIPPED = 77
# A chat message this long makes a frame larger than one loopback segment
# (and than the daemon's 64 KiB send chunk).
LONG_TEXT = 65000


def skip(why: str) -> None:
    print(f"wireshark suite: skipped: {why}")
    sys.exit(SKIPPED)


def wait_for(condition, what: str):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit(f"dissector test: timed out waiting for {what}")


# ---- what the client sends -----------------------------------------------------


def digest(text: str) -> str:
    return hashlib.md5(text.encode("utf-16-le")).hexdigest()


def arguments(request, seed: int) -> tuple[list[str], dict[str, str]]:
    """CLI words for every parameter of request, and the value tshark should
    show for each field on the wire (by filter name)."""
    words, shown = [], {}
    for i, p in enumerate(request.params):
        n = seed * 10 + i
        if p.type == "secret":
            secret = f"s{n}"
            words.append(f"pass:{secret}")
            value = digest(secret)
        elif p.type in ("text", "short_text"):
            value = f"w{n}" + ("\u00e9" if p.type == "text" else "")
            words.append(value)
        elif p.type == "u8":
            value = str(n % 250 + 1)
            words.append(value)
        elif p.signed:
            value = str(-(n + 1) * (1 << 33 if p.width == 8 else 1))
            words.append(value)
        else:
            value = str(n + 70000 if p.width >= 4 else n + 1)
            words.append(value)
        if p.sent:
            name = f"zeffram.{request.snake}.{p.snake}" + ("_digest" if p.kind == "digest" else "")
            shown[name] = value
    return words, shown


def cli_names(cli: str) -> dict[int, str]:
    """Each command code's request name in the CLI's help (its "[0x....]"
    lines); a code not listed there is sent by its snake-case name."""
    text = subprocess.run([cli, "connect", "--help"], capture_output=True, text=True).stdout
    names: dict[int, str] = {}
    for m in re.finditer(r"^\s+([a-z][a-z0-9_-]*)\b.*\[0x([0-9A-Fa-f]{4})\]\s*$", text, re.M):
        names.setdefault(int(m.group(2), 16), m.group(1))
    return names


def crc(data: bytes) -> int:
    acc = 0
    for byte in data:
        entry = (((acc >> 8) & 0xFF) ^ byte) << 8
        for _ in range(8):
            entry = ((entry << 1) ^ 0x1021) if entry & 0x8000 else entry << 1
        acc = ((entry & 0xFFFF) ^ (acc << 8)) & 0xFFFFFFFF
    return acc


# A GetGameList frame that the raw client writes in three pieces: cut after
# one byte of its marker and inside its header.
SPLIT_GAME_ID = 4242
SPLIT_FRAME = bytes([0x01, 0x00, 0x10, 0x00, 4, 0, 0, 0]) + struct.pack("<I", SPLIT_GAME_ID)
SPLIT_AT = (1, 5)


def corrupted_v110() -> bytes:
    """A BanMac frame whose first payload byte is flipped after the trailer."""
    payload = struct.pack("<Ii", 5, -2) + struct.pack("<H", 2) + b"ab"
    sequence = 0x1234
    scrambled = bytes(b ^ (sequence & 0xFF) for b in payload)
    head = bytes([0x01, 0x10]) + struct.pack("<HII", 0x4003, sequence, len(payload))
    trailer = struct.pack("<I", crc(head + scrambled))
    return head + bytes([scrambled[0] ^ 0x01]) + scrambled[1:] + trailer


# ---- the capture ----------------------------------------------------------------


def capture(build: str, requests: list[tuple[list[str], dict[str, str]]], pcap: str) -> int:
    """Writes the exchange to pcap; returns the mock server's port."""
    cli = os.path.join(build, "bin", "zeffram-cli")
    # Its output (every request, the long one too) goes to a file, which
    # nobody has to keep reading.
    said = os.path.join(os.path.dirname(pcap), "mock-server.out")
    with open(said, "w") as out:
        mock = subprocess.Popen([os.path.join(build, "bin", "zeffram-mock-server")],
                                stdout=out, stderr=subprocess.STDOUT)
    try:
        def listening():
            with open(said) as f:
                return re.search(r"listening on 127\.0\.0\.1:(\d+)", f.read())
        port = int(wait_for(listening, "the mock server to listen").group(1))
        # A large buffer (32 MiB): loopback packets are up to 64 KiB each.
        dump = subprocess.Popen(["tcpdump", "-i", "lo", "-U", "--immediate-mode", "-B", "32768",
                                 "-w", pcap, f"tcp port {port}"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            # tcpdump says so on its error stream once it captures.
            started = dump.stderr.readline()
            if "listening on" not in started:
                raise SystemExit(f"dissector test: tcpdump said {started!r}")
            words = ["connect", "--wait", str(int(DEADLINE * 1000)), f"127.0.0.1:{port}"]
            for w, _ in requests:
                words += w
            run = subprocess.run([cli] + words, capture_output=True, text=True, timeout=DEADLINE)
            if run.returncode != 0:
                raise SystemExit(f"dissector test: zeffram-cli failed:\n{run.stderr}")
            with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as raw:
                raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                cuts = (0,) + SPLIT_AT + (len(SPLIT_FRAME),)
                for begin, end in zip(cuts, cuts[1:]):
                    raw.sendall(SPLIT_FRAME[begin:end])
                    time.sleep(0.05)  # one segment each
                raw.sendall(corrupted_v110())
                for _ in range(2):  # the mock server answers both
                    raw.recv(65536)
            # Every reply has arrived; tcpdump has written them once the
            # file stops growing.
            sizes = []

            def settled():
                sizes.append(os.path.getsize(pcap))
                return len(sizes) > 4 and len(set(sizes[-4:])) == 1

            wait_for(settled, "tcpdump to write the capture")
        finally:
            dump.send_signal(signal.SIGINT)
            dump.wait(timeout=DEADLINE)
        said = dump.stderr.read()
        dropped = re.search(r"(\d+) packets? dropped by kernel", said)
        if dropped and int(dropped.group(1)) != 0:
            raise SystemExit(f"dissector test: tcpdump lost packets: {said}")
    finally:
        mock.terminate()
        mock.wait(timeout=DEADLINE)
    return port


def frames_of(pcap: str, options: list[str]) -> list[tuple[dict, bool]]:
    """Every dissected frame as a flat {field: [values]} dict, in capture
    order, with whether its packet ended a reassembly of several segments."""
    run = subprocess.run(["tshark", "-r", pcap, "-X", f"lua_script:{DISSECTOR}", "-T", "json",
                          "-Y", "zeffram"] + options,
                         capture_output=True, text=True, timeout=DEADLINE)
    if run.returncode != 0:
        raise SystemExit(f"dissector test: tshark failed:\n{run.stderr}")
    for warning in run.stderr.splitlines():
        if "Lua" in warning or "lua" in warning:
            raise SystemExit(f"dissector test: tshark: {warning}")

    def flatten(pairs, into):
        for key, value in pairs:
            if isinstance(value, list) and value and isinstance(value[0], tuple):
                into.setdefault(key, [])
                flatten(value, into)
            else:
                into.setdefault(key, []).append(value)

    packets = json.loads(run.stdout, object_pairs_hook=lambda pairs: pairs)
    frames = []
    for packet in packets:
        layers = dict(packet)["_source"]
        layers = dict(layers)["layers"]
        segmented = any(key == "tcp.segments" for key, _ in layers)
        for key, value in layers:
            if key == "zeffram":
                frame: dict[str, list] = {}
                flatten(value, frame)
                frames.append((frame, segmented))
    return frames


# ---- the comparison ----------------------------------------------------------------


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    if os.geteuid() != 0:
        skip("capturing needs root")
    for tool in ("tshark", "tcpdump"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed (scripts/packages.txt lists it)")

    d = description.load()
    names = cli_names(os.path.join(build, "bin", "zeffram-cli"))
    sent = []  # (name, code, frame kind, CLI words, shown fields)
    for seed, r in enumerate(d.commands, 1):
        words, shown = arguments(r, seed)
        sent.append((r, [names.get(r.code, r.snake)] + words, shown))
    chat = d.find("send_chat_msg")
    words, shown = arguments(chat, 99)
    text_param = next(p for p in chat.params if p.type == "text")
    at = chat.params.index(text_param)
    words[at] = "x" * LONG_TEXT
    shown[f"zeffram.{chat.snake}.{text_param.snake}"] = words[at]
    sent.append((chat, [names.get(chat.code, chat.snake)] + words, shown))

    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        pcap = os.path.join(tmp, "exchange.pcap")
        port = capture(build, [(w, s) for _, w, s in sent], pcap)
        # Found by the heuristic, and by the port preference alone.
        frames = frames_of(pcap, [])
        by_port = frames_of(pcap, ["--disable-heuristic", "zeffram_tcp",
                                   "-o", f"zeffram.ports:{port}"])
        if by_port != frames:
            problems.append(f"the port preference gives {len(by_port)} frames, "
                            f"the heuristic {len(frames)}, or they differ")

    client = [(f, seg) for f, seg in frames if f.get("zeffram.sender") == ["client"]]
    if len(client) != len(sent) + 2:
        problems.append(f"{len(client)} client frames dissected, {len(sent) + 2} sent")
    for index, ((r, _, shown), (frame, segmented)) in enumerate(zip(sent, client)):
        got_code = frame.get("zeffram.command", ["?"])[0]
        if int(got_code, 16) != r.code:
            problems.append(f"{r.name}: dissected as command {got_code}")
            continue
        if frame.get("zeffram.kind") != [r.frame]:
            problems.append(f"{r.name}: frame kind {frame.get('zeffram.kind')}, sent {r.frame}")
        for field, value in shown.items():
            got = [v.replace(":", "") for v in frame.get(field, [])]
            if got != [value]:
                problems.append(f"{r.name}: {field} is {got}, sent {value[:40]!r}")
        if r.frame == "V110" and frame.get("zeffram.trailer.good") != ["1"]:
            problems.append(f"{r.name}: the library's trailer shows as bad")
        if index == len(sent) - 1 and not segmented:
            problems.append(f"{r.name}: the long frame did not span several segments")
    if len(client) == len(sent) + 2:
        split, reassembled = client[-2]
        if not reassembled:
            problems.append("the frame written in pieces was not reassembled from segments")
        if (split.get("zeffram.command") != ["0x0010"]
                or split.get("zeffram.get_game_list.game_id") != [str(SPLIT_GAME_ID)]):
            problems.append(f"the frame written in pieces dissects as {split}")
        bad, _ = client[-1]
        if bad.get("zeffram.trailer.good") != ["0"] or "zeffram.trailer.mismatch" not in bad:
            problems.append("the flipped payload byte does not show as a trailer mismatch")
    servers = [f for f, _ in frames if f.get("zeffram.sender") == ["server"]]
    if len(servers) != len(sent) + 2:
        problems.append(f"{len(servers)} server frames dissected, {len(sent) + 2} answered")
    kinds = {k for f, _ in frames for k in f.get("zeffram.kind", [])}
    if kinds != {"V100", "V110"}:
        problems.append(f"frame kinds seen: {sorted(kinds)}")

    for p in problems:
        print(f"dissector test: {p}")
    print(f"wireshark suite: {len(sent)} requests, a frame in pieces and a corrupted frame, "
          f"{len(frames)} frames dissected, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
