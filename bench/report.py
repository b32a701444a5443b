#!/usr/bin/env python3
"""Turns the benchmarks' JSON output into the results section of
docs/performance.md: the goals first, then every comparison as a ratio, then
the raw figures and the machine. Only the text between the two marker lines
of the document is replaced.

usage: report.py MICRO_JSON E2E_JSON DOC
"""

import json
import os
import platform
import re
import subprocess
import sys
from collections import OrderedDict

BEGIN = "<!-- results:begin (written by scripts/bench.sh; do not edit) -->"
END = "<!-- results:end -->"


def load_micro(path):
    """name -> run (the median of the repetitions when there are several)."""
    with open(path) as f:
        data = json.load(f)
    runs = OrderedDict()
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            name = b["run_name"]
        else:
            name = b["name"]
            if name in runs:  # repetitions without aggregates: keep the first
                continue
        runs[name] = b
    return data["context"], runs


def ns(run, clock="cpu_time"):
    """Time per iteration in nanoseconds (CPU time unless told)."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
    return run[clock] * scale


def rate(run):
    if "bytes_per_second" in run:
        return "%s/s" % human(run["bytes_per_second"], "B")
    if "items_per_second" in run:
        return "%s/s" % human(run["items_per_second"], "")
    return ""


def human(value, unit):
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if value >= scale:
            return "%.2f %s%s" % (value / scale, prefix, unit)
    return "%.1f %s" % (value, unit)


def split(name):
    """'digest/zeffram/64' -> ('digest', 'zeffram', '64')."""
    parts = name.split("/")
    return parts[0], parts[1], "/".join(parts[2:])


def find(runs, group, variant, arg):
    return runs.get("/".join(p for p in (group, variant, arg) if p))


def args_of(runs, group, variant):
    out = []
    for name in runs:
        g, v, a = split(name)
        if g == group and v == variant:
            out.append(a)
    return out


# (group, library variant, [alternatives]): throughput ratio library/alternative.
SPEED = [
    ("digest", "zeffram", ["openssl_MD5", "openssl_MD5_Init_Update_Final",
                           "openssl_EVP_Digest", "openssl_EVP_reused_ctx"]),
    ("crc", "zeffram_GetCRC", ["plain_crc16_table", "memcpy"]),
    ("v110_build", "zeffram_copy_SealV110", ["memcpy_then_plain_crc16"]),
    ("ring", "zeffram_WriteRaw_ReadRaw", ["memcpy_in_out"]),
    ("ring_wrap", "zeffram_WriteRaw_ReadRaw", ["memcpy_in_out"]),
    ("utf8_ascii", "zeffram_WideToMultiByte", ["icu_u_strToUTF8"]),
    ("utf8_cjk", "zeffram_WideToMultiByte", ["icu_u_strToUTF8"]),
    ("utf8_mixed", "zeffram_WideToMultiByte", ["icu_u_strToUTF8"]),
]
WIDTHS = ["u8", "u16", "u32", "float", "u64"]
# (C function case, the C++ method's case it forwards to).
C_PAIRS = [(c, cpp) for c, cpp in (
    ("c_request/" + r, "request/" + r)
    for r in ("LeavSeat", "Login", "SendChatMsg_100_units", "BanMac"))] + [
    ("c_package_write/u32", "package_write/zeffram_u32"),
    ("c_package_read/u32", "package_read/zeffram_u32"),
]


def speed(runs, group, lib, alt, arg):
    a, b = find(runs, group, lib, arg), find(runs, group, alt, arg)
    if a is None or b is None:
        return None
    return ns(b) / ns(a)


def cost(runs, case, baseline):
    a, b = runs.get(case), runs.get(baseline)
    if a is None or b is None:
        return None
    return ns(a) / ns(b)


def fmt(x, digits=2):
    return "n/a" if x is None else ("%.*fx" % (digits, x))


def verdict(ok):
    return "n/a" if ok is None else ("met" if ok else "**not met**")


def goals(runs, e2e):
    rows = []
    # Digest at 64 KiB against the fastest OpenSSL form.
    best = None
    for alt in ("openssl_MD5", "openssl_MD5_Init_Update_Final", "openssl_EVP_Digest",
                "openssl_EVP_reused_ctx"):
        r = speed(runs, "digest", "zeffram", alt, "65536")
        if r is not None and (best is None or r < best[0]):
            best = (r, alt)
    if best:
        rows.append(("Digest at 64 KiB vs OpenSSL MD5 (fastest form: %s)" % best[1],
                     fmt(best[0]), ">= 0.90x", verdict(best[0] >= 0.9)))
    for size in ("0", "16", "64"):
        worst = None
        for alt in ("openssl_EVP_Digest", "openssl_EVP_reused_ctx"):
            r = speed(runs, "digest", "zeffram", alt, size)
            if r is not None and (worst is None or r < worst):
                worst = r
        rows.append(("Digest of %s bytes vs OpenSSL EVP (faster EVP form)" % size, fmt(worst),
                     "> 1.00x", verdict(None if worst is None else worst > 1.0)))
    for group in ("ring", "ring_wrap"):
        for size in ("1024", "65536"):
            r = speed(runs, group, "zeffram_WriteRaw_ReadRaw", "memcpy_in_out", size)
            rows.append(("%s WriteRaw+ReadRaw of %s bytes vs memcpy in and out"
                         % ("Ring buffer" if group == "ring" else "Ring buffer across the wrap",
                            size), fmt(r), ">= 0.80x", verdict(None if r is None else r >= 0.8)))
    r = cost(runs, "request/LeavSeat", "request/baseline_lock_unlock_copy_14B")
    rows.append(("LeavSeat built and queued, cost vs one lock+unlock and the 14-byte copy",
                 fmt(r), "< 2.00x", verdict(None if r is None else r < 2.0)))
    r = cost(runs, "request/Login", "request/baseline_two_login_digests")
    rows.append(("Login built and queued, cost vs its two digests", fmt(r), "< 1.30x",
                 verdict(None if r is None else r < 1.3)))
    # Each C function of zeffram/c.h against the C++ method it forwards to.
    for case, baseline in C_PAIRS:
        r = cost(runs, case, baseline)
        rows.append(("C call %s vs the C++ method (%s), cost" % (case, baseline), fmt(r),
                     "<= 1.10x", verdict(None if r is None else r <= 1.1)))
    if e2e:
        r = e2e["sent_bytes_per_second"] / e2e["sent_ceiling"]
        rows.append(("End to end: bytes/s sent vs 65,536 bytes per pass", fmt(r, 3), ">= 0.90x",
                     verdict(r >= 0.9)))
        r = e2e["received_frames_per_second"] / e2e["received_ceiling"]
        rows.append(("End to end: frames/s received vs 1 frame per pass", fmt(r, 3), ">= 0.90x",
                     verdict(r >= 0.9)))
        for name, key in (("back to back", "first_byte_back_to_back"),
                          ("after quiet", "first_byte_after_quiet")):
            l = e2e[key]
            rows.append(("Call to first byte at the server, %s: median" % name,
                         "%.3f ms" % l["median_ms"], "<= 1.5 ms", verdict(l["median_ms"] <= 1.5)))
            rows.append(("Call to first byte at the server, %s: p99" % name,
                         "%.3f ms" % l["p99_ms"], "<= 5 ms", verdict(l["p99_ms"] <= 5)))
        l = e2e["round_trip"]
        rows.append(("Round trip to the listener's callback: median", "%.3f ms" % l["median_ms"],
                     "<= 3 ms", verdict(l["median_ms"] <= 3)))
        rows.append(("Round trip to the listener's callback: p99", "%.3f ms" % l["p99_ms"],
                     "<= 8 ms", verdict(l["p99_ms"] <= 8)))
        l = e2e["burst_first_callback"]
        rows.append(("200-frame burst into an idle connection: first callback (median)",
                     "%.3f ms" % l["median_ms"], "<= 2 ms", verdict(l["median_ms"] <= 2)))
        for i in e2e["idle"]:
            if i["connections"] == 100:
                r = i["core_fraction_per_connection"] * 100
                rows.append(("Idle open connection, share of one core", "%.6f%%" % r, "< 0.1%",
                             verdict(r < 0.1)))
        for i in e2e["idle"]:
            r = i["core_fraction_per_connection"] * i["connections"] * 100
            rows.append(("Idle: %d open connection%s, share of one core"
                         % (i["connections"], "" if i["connections"] == 1 else "s together"),
                         "%.4f%%" % r, "< 2%", verdict(r < 2)))
    out = ["| Goal | Measured | Target | |", "|---|---|---|---|"]
    out += ["| %s | %s | %s | %s |" % row for row in rows]
    return out


def ratios(runs):
    out = ["| Case | Size | zeffram vs alternative (throughput ratio) |", "|---|---|---|"]
    for group, lib, alts in SPEED:
        for arg in args_of(runs, group, lib):
            cells = []
            for alt in alts:
                cells.append("%s %s" % (alt, fmt(speed(runs, group, lib, alt, arg))))
            out.append("| %s | %s | %s |" % (group, arg, "; ".join(cells)))
    for group in ("package_write", "package_read"):
        for w in WIDTHS:
            r = speed(runs, group, "zeffram_" + w, "plain_memcpy_" + w, "")
            out.append("| %s | %s | plain_memcpy %s |" % (group, w, fmt(r)))
    one = None
    for name, run in runs.items():
        if name.startswith("request_threads/"):
            threads = run.get("threads", 1)
            if threads == 1:
                one = run["items_per_second"]
            if one:
                out.append("| request_threads SendChatMsg | %d threads | aggregate frames/s vs 1 "
                           "thread %s |" % (threads, fmt(run["items_per_second"] / one)))
    return out


def raw(runs):
    out = ["| Benchmark | Time per iteration | Rate |", "|---|---|---|"]
    for name, run in runs.items():
        # Threaded cases are timed by the wall clock; the rest by CPU time.
        t = ns(run, "real_time" if "/real_time" in name else "cpu_time")
        shown = "%.1f ns" % t if t < 1e4 else "%.1f us" % (t / 1e3)
        out.append("| %s | %s | %s |" % (name, shown, rate(run)))
    return out


def e2e_rows(e2e):
    if not e2e:
        return ["(no end-to-end run)"]
    out = ["| Figure | Value |", "|---|---|"]
    out.append("| Sleep(1) measured | %.3f ms (%.0f passes/s at most) |"
               % (e2e["sleep1_seconds"] * 1e3, 1 / e2e["sleep1_seconds"]))
    out.append("| Sent | %s/s (ceiling %s/s) |" % (human(e2e["sent_bytes_per_second"], "B"),
                                                   human(e2e["sent_ceiling"], "B")))
    out.append("| Received | %.0f frames/s (ceiling %.0f frames/s) |"
               % (e2e["received_frames_per_second"], e2e["received_ceiling"]))
    for i in e2e["idle"]:
        out.append("| Idle CPU, %d open connection%s | %.6f%% of one core per connection |"
                   % (i["connections"], "" if i["connections"] == 1 else "s",
                      i["core_fraction_per_connection"] * 100))
    for m in e2e["memory"]:
        out.append("| Resident memory, %d open connection%s%s | %s per connection |"
                   % (m["connections"], "" if m["connections"] == 1 else "s",
                      ", after 2 MiB sent and a 60 KB frame received" if m["traffic"] else
                      ", no traffic yet", human(m["bytes_per_connection"], "B")))
    return out


# The latency figures, each beside the plain blocking socket's floor for the
# same exchange.
LATENCY = (("Call to first byte at the server, back to back", "first_byte_back_to_back",
            "plain_socket_first_byte"),
           ("Call to first byte at the server, after quiet", "first_byte_after_quiet",
            "plain_socket_first_byte"),
           ("Round trip to the listener's callback", "round_trip", "plain_socket_round_trip"),
           ("200-frame burst into an idle connection: first callback", "burst_first_callback",
            None),
           ("200-frame burst into an idle connection: last callback", "burst_last_callback",
            None))


def latency_rows(e2e):
    if not e2e:
        return ["(no end-to-end run)"]
    out = ["| Case | Median | p99 | Max | Plain socket median / p99 | Median vs floor |",
           "|---|---|---|---|---|---|"]
    for name, key, floor in LATENCY:
        l = e2e[key]
        cells = ["%.3f ms" % l[k] for k in ("median_ms", "p99_ms", "max_ms")]
        if floor:
            f = e2e[floor]
            cells.append("%.3f / %.3f ms" % (f["median_ms"], f["p99_ms"]))
            cells.append("%.0fx" % (l["median_ms"] / f["median_ms"]) if f["median_ms"] else "n/a")
        else:
            cells += ["", ""]
        out.append("| %s (%d samples) | %s |" % (name, l["samples"], " | ".join(cells)))
    return out


def machine(context):
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            m = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)
            if m:
                cpu = m.group(1).strip()
    except OSError:
        pass
    try:
        compiler = subprocess.run(["g++", "--version"], capture_output=True, text=True,
                                  check=False).stdout.splitlines()[0]
    except (OSError, IndexError):
        compiler = "unknown compiler"
    caches = ", ".join("L%d %s %d KiB" % (c["level"], c["type"], c["size"] // 1024)
                       for c in context.get("caches", []))
    load = context.get("load_avg", [])
    return ["- Date: %s" % context.get("date", "?"),
            "- CPU: %s, %d logical CPUs at %.0f MHz (%s)" % (cpu, context.get("num_cpus", 0),
                                                           context.get("mhz_per_cpu", 0), caches),
            "- Load average at the start: %s" % ", ".join("%.2f" % x for x in load),
            "- Kernel: %s %s; %s" % (platform.system(), platform.release(), compiler),
            "- Build: zeffram and the cases in Release (-O3, g++); the Google Benchmark "
            "library itself is a %s build as packaged, which affects only its harness"
            % context.get("library_build_type", "?")]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    context, runs = load_micro(sys.argv[1])
    e2e = None
    if os.path.exists(sys.argv[2]):
        with open(sys.argv[2]) as f:
            e2e = json.load(f)
    lines = [BEGIN, "", "### Goals", ""] + goals(runs, e2e)
    lines += ["", "### Latency", ""] + latency_rows(e2e)
    lines += ["", "### End to end", ""] + e2e_rows(e2e)
    lines += ["", "### Ratios", ""] + ratios(runs)
    lines += ["", "### Machine", ""] + machine(context)
    lines += ["", "### All cases", ""] + raw(runs) + ["", END]
    block = "\n".join(lines)

    with open(sys.argv[3]) as f:
        doc = f.read()
    if BEGIN in doc and END in doc:
        doc = doc[:doc.index(BEGIN)] + block + doc[doc.index(END) + len(END):]
    else:
        doc = doc.rstrip("\n") + "\n\n" + block + "\n"
    with open(sys.argv[3], "w") as f:
        f.write(doc)


if __name__ == "__main__":
    main()
