"""What the C++ targets share: the parameter types, comment wrapping and the
wire layout in words."""

from __future__ import annotations

import textwrap

CPP_TYPE = {"u8": "unsigned char", "u16": "unsigned short", "u32": "unsigned int", "i32": "int",
            "i64": "long long", "text": "const zwchar*", "secret": "const zwchar*",
            "short_text": "const zwchar*"}
C_TYPE = {"u8": "uint8_t", "u16": "uint16_t", "u32": "uint32_t", "i32": "int32_t",
          "i64": "int64_t", "text": "const char*", "secret": "const char*",
          "short_text": "const char*"}
KIND_WORD = {"u8": "u8", "u32": "u32", "i32": "i32", "i64": "i64", "text": "text",
             "digest": "digest", "short_text": "short text"}


def comment(text: str, indent: str = "", prefix: str = "///", width: int = 80) -> list[str]:
    """text as comment lines of at most width columns."""
    lead = f"{indent}{prefix} "
    return textwrap.wrap(text, width=width, initial_indent=lead, subsequent_indent=lead,
                         break_long_words=False, break_on_hyphens=False)


def layout(request, name=lambda p: p.name) -> str:
    """"text user, digest password, digest secondPassword", or "no payload"."""
    if not request.wire:
        return "no payload"
    return ", ".join(f"{KIND_WORD[f.kind]} {name(f.param)}" for f in request.wire)


def summary(request, name=lambda p: p.name) -> str:
    """"Command 2 (0x0002), V100 frame: text user, ...", or "..., no payload"."""
    words = layout(request, name)
    return (f"Command {request.code} ({request.code_hex}), {request.frame} frame"
            + (", no payload." if not request.wire else f": {words}."))
