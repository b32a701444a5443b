"""The command catalogue's codes and table in protocol/catalogue.h."""

from __future__ import annotations

from .notice import clang_format, splice

PATH = "protocol/catalogue.h"
KIND = {"u8": "kU8", "u32": "kU32", "i32": "kI32", "i64": "kI64", "text": "kText",
        "digest": "kDigest", "short_text": "kShortText"}


def _wrap(items: list[str], first: str, indent: str, last: str, width: int = 100) -> list[str]:
    """first + items joined by ", " + last, broken before an item where a
    line would grow beyond width."""
    lines, line = [], first
    for i, item in enumerate(items):
        piece = item + (", " if i + 1 < len(items) else last)
        if len(line) + len(piece.rstrip()) > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += piece
    lines.append(line.rstrip() if items else first + last)
    return lines


def generate(d) -> dict[str, str]:
    commands = d.commands
    body = ["enum CommandCode : unsigned short {"]
    body += [f"    k{r.name} = {r.code_hex}," for r in commands]
    body += ["};", "", "// clang-format off", "inline constexpr Command kCatalogue[] = {"]
    for r in commands:
        head = f'    {{k{r.name}, "{r.name}", k{r.frame}, '
        fields = [f'{{"{f.param.name}", {KIND[f.kind]}}}' for f in r.wire]
        one = head + "{" + ", ".join(fields) + "}},"
        if len(one) <= 100:
            body.append(one)
        else:
            body.append(head.rstrip())
            body += _wrap(fields, "        {", "         ", "}},")
    body += ["};", "// clang-format on"]
    text = splice(PATH, "target_catalogue", "//", "\n".join(body) + "\n")
    return {PATH: clang_format(text, PATH)}
