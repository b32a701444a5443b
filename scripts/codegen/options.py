"""Reads connection/options.json, the one description of the connection's
options, and checks it before any generator sees it.

    from codegen import options
    for o in options.load().options:
        o.name, o.kind, o.doc, o.unit, o.minimum, o.maximum, o.threads, o.takes_effect
        o.default_for("python")         # the surface's default, in the description's terms
        o.cpp, o.c                      # the C++ method(s) and C function(s)

Kinds, and what a value is:
    enum      one of o.values (name, value, doc); C takes the value as int
    bool      true or false; C takes int 0/1
    duration  milliseconds in minimum .. maximum; C takes uint32_t, 0 meaning
              what o.zero says
    interval  milliseconds in minimum .. maximum, or off (null): C starts the
              thread with c["start"] and ends it with c["stop"]
    proxy     a record of o.fields (version, host, port, user, password)
    action    no value: a call that does something at once

Surfaces: cpp c python csharp node cli. A default may be one value for all
or an object naming each surface.
"""

from __future__ import annotations

import os
import re

from .description import ROOT, read_json

PATH = os.path.join(ROOT, "connection", "options.json")
SOURCE = "connection/options.json"  # what generated files name as their source

SURFACES = ("cpp", "c", "python", "csharp", "node", "cli")
KINDS = ("enum", "bool", "duration", "interval", "proxy", "action")
BINDINGS = ("python", "csharp", "node")

_KEYS = {"name", "summary", "kind", "addition", "doc", "default", "takes_effect", "threads", "cpp", "c"}
_OPTIONAL = {"values", "unit", "minimum", "maximum", "zero", "fields", "default_doc"}
_FIELD_TYPES = ("u8", "u16", "text")


class OptionsError(ValueError):
    """The options description is malformed; the message names the entry."""


def pascal(snake: str) -> str:
    return "".join(part[:1].upper() + part[1:] for part in snake.split("_"))


def camel(snake: str) -> str:
    p = pascal(snake)
    return p[:1].lower() + p[1:]


class Option:
    def __init__(self, raw: dict) -> None:
        self.name: str = raw["name"]
        self.summary: str = raw["summary"]  # a phrase: help texts, tables
        self.kind: str = raw["kind"]
        self.addition: bool = raw["addition"]
        self.doc: str = raw["doc"]
        self.values: list[dict] = raw.get("values", [])
        self.fields: list[dict] = raw.get("fields", [])
        self.unit: str | None = raw.get("unit")
        self.minimum: int | None = raw.get("minimum")
        self.maximum: int | None = raw.get("maximum")
        self.zero: str | None = raw.get("zero")
        self.default_doc: str | None = raw.get("default_doc")
        self.takes_effect: str = raw["takes_effect"]
        self.threads: str = raw["threads"]
        self.cpp: dict = raw["cpp"]
        self.c: dict = raw["c"]
        self._default = raw["default"]

    def default_for(self, surface: str):
        """The surface's default in the description's terms: a value name
        (enum), a bool, milliseconds, or None (off, unset, no value)."""
        if isinstance(self._default, dict):
            return self._default[surface]
        return self._default

    @property
    def per_surface_default(self) -> bool:
        return isinstance(self._default, dict)

    def value(self, name: str) -> dict:
        return next(v for v in self.values if v["name"] == name)

    @property
    def c_functions(self) -> list[str]:
        return [self.c[k] for k in ("set", "start", "stop") if k in self.c]

    @property
    def pascal(self) -> str:
        return pascal(self.name)

    @property
    def camel(self) -> str:
        return camel(self.name)

    def __repr__(self) -> str:
        return f"Option({self.name!r})"


class Options:
    def __init__(self, path: str, doc: str, options: list[Option]) -> None:
        self.path = path
        self.doc = doc
        self.options = options

    def of_kind(self, *kinds: str) -> list[Option]:
        return [o for o in self.options if o.kind in kinds]

    def find(self, name: str) -> Option | None:
        return next((o for o in self.options if o.name == name), None)


def _fail(where: str, message: str) -> None:
    raise OptionsError(f"{where}: {message}")


def _check(where: str, raw) -> None:
    if not isinstance(raw, dict):
        _fail(where, "must be an object")
    missing = sorted(_KEYS - set(raw))
    unknown = sorted(set(raw) - _KEYS - _OPTIONAL)
    if missing:
        _fail(where, "missing " + ", ".join(missing))
    if unknown:
        _fail(where, "unknown " + ", ".join(unknown))
    if not re.fullmatch(r"[a-z][a-z0-9_]*", str(raw["name"])):
        _fail(where, f"name {raw['name']!r} is not a snake_case identifier")
    kind = raw["kind"]
    if kind not in KINDS:
        _fail(where, f"kind {kind!r} is not one of {', '.join(KINDS)}")
    for key in ("summary", "doc", "takes_effect", "threads"):
        if not isinstance(raw[key], str) or not raw[key].strip():
            _fail(where, f"{key} is empty")
    default = raw["default"]
    if isinstance(default, dict):
        if set(default) != set(SURFACES):
            _fail(where, f"a default per surface names every surface: {', '.join(SURFACES)}")
        defaults = list(default.values())
    else:
        defaults = [default]
    c_keys = ("start", "stop") if kind == "interval" else ("set",)
    for key in c_keys:
        if not re.fullmatch(r"zf_[a-z0-9_]+", str(raw["c"].get(key, ""))):
            _fail(where, f"c.{key} is not a zf_ function name")
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", str(raw["cpp"].get(key, ""))):
            _fail(where, f"cpp.{key} is not a method name")
    if raw["cpp"].get("returns") not in ("bool", "void"):
        _fail(where, "cpp.returns is not bool or void")
    if kind == "enum":
        values = raw.get("values")
        if not values or len({v["name"] for v in values}) != len(values):
            _fail(where, "an enum needs values with names of their own")
        if "type" not in raw["cpp"] or "macro" not in raw["c"]:
            _fail(where, "an enum needs cpp.type and c.macro")
        names = {v["name"] for v in values}
        if any(d not in names for d in defaults):
            _fail(where, f"a default is not one of {', '.join(sorted(names))}")
    elif kind == "bool":
        if any(not isinstance(d, bool) for d in defaults):
            _fail(where, "a bool's default is true or false")
    elif kind in ("duration", "interval"):
        if raw.get("unit") != "ms":
            _fail(where, "a duration is in ms")
        low, high = raw.get("minimum"), raw.get("maximum")
        if not (isinstance(low, int) and isinstance(high, int) and 0 <= low <= high <= 0xFFFFFFFF):
            _fail(where, "minimum and maximum are milliseconds 0 .. 4294967295")
        for d in defaults:
            if d is None and kind == "interval":
                continue
            if not isinstance(d, int) or not low <= d <= high:
                _fail(where, f"default {d!r} is outside {low} .. {high}")
    elif kind == "proxy":
        fields = raw.get("fields") or []
        if [f.get("name") for f in fields] != ["version", "host", "port", "user", "password"]:
            _fail(where, "a proxy's fields are version, host, port, user, password")
        for f in fields:
            if f.get("type") not in _FIELD_TYPES:
                _fail(where, f"field {f.get('name')} has no type of {', '.join(_FIELD_TYPES)}")
    elif kind == "action" and any(d is not None for d in defaults):
        _fail(where, "an action has no default")


def load(path: str | None = None) -> Options:
    """Reads and checks the options description (default:
    connection/options.json). Raises OptionsError naming the faulty entry."""
    path = path or PATH
    raw = read_json(path, OptionsError)
    if not isinstance(raw, dict) or set(raw) != {"doc", "options"}:
        _fail(path, "holds doc and options")
    seen: set[str] = set()
    options = []
    for i, entry in enumerate(raw["options"]):
        where = f"option {i}" + (f" ({entry['name']})" if isinstance(entry, dict) and
                                  "name" in entry else "")
        _check(where, entry)
        if entry["name"] in seen:
            _fail(where, "name is used twice")
        seen.add(entry["name"])
        options.append(Option(entry))
    return Options(path, raw["doc"], options)


def lead(o: Option) -> str:
    """The option's documentation, marked as an addition where it is one."""
    return ("Addition: " + o.doc[:1].lower() + o.doc[1:]) if o.addition else o.doc


def seconds_text(ms: int) -> str:
    """2147483647 -> "2,147,483.647", 21000 -> "21"."""
    if ms % 1000 == 0:
        return f"{ms // 1000:,}"
    return f"{ms / 1000:,.3f}".rstrip("0")


def ms_text(ms: int) -> str:
    """21000 -> "21 seconds", 250 -> "250 ms"."""
    if ms % 1000 == 0 and ms:
        return f"{ms // 1000:,} second" + ("s" if ms != 1000 else "")
    return f"{ms:,} ms"
