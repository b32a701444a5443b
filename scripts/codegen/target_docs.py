"""The request tables of docs/requests.md: every request's code, frame and
payload, and its name on each surface."""

from __future__ import annotations

from .cpp import KIND_WORD
from .notice import splice

PATH = "docs/requests.md"
COUNT_LETTER = {"text": "n", "short_text": "m"}


def _call(r, twin) -> str:
    if r.primary:
        return f"`{r.name}({', '.join(p.name for p in r.params)})`"
    sent = {p.name for p in twin.params}
    return f"`{r.name}({', '.join(p.name if p.name in sent else '-' for p in r.params)})`"


def _bytes(r) -> str:
    return " + ".join([str(r.fixed_bytes)] + [COUNT_LETTER[f.kind] for f in r.counted])


def _payload(r) -> str:
    if not r.primary:
        return "the same frame as the short overload"
    if not r.wire:
        return "(the argument is not sent)" if r.params else ""
    return ", ".join(f"{KIND_WORD[f.kind]} {f.param.name}" for f in r.wire)


def generate(d) -> dict[str, str]:
    twins = {r.name: r for r in d.requests if r.primary}
    out = ["| Method | Code | Frame | Payload bytes | Payload, in wire order |",
           "|---|---|---|---|---|"]
    for r in d.requests:
        out.append(f"| {_call(r, twins[r.name])} | {r.code} ({r.code_hex}) | {r.frame} | "
                   f"{_bytes(r)} | {_payload(r)} |".replace("|  |", "| |"))
    out += ["",
            "A `-` stands for an argument that the long overload accepts and does not send.",
            "",
            "Each request has the same name, in the same parameter order, on every surface:",
            "",
            "| C++ | C | Python | zeffram-cli | What it does |",
            "|---|---|---|---|---|"]
    for r in d.requests:
        out.append(f"| `{r.name}` | `zf_{r.snake}` | `Connection.{r.snake}` | `{r.snake}` | "
                   f"{r.doc} |")
    body = "\n".join(out).replace("|  |", "| |") + "\n"
    return {PATH: splice(PATH, "target_docs", "<!--", body, " -->")}
