"""Reads requests/requests.json, the one description of every request, and
checks it before any generator sees it.

    from codegen import description
    d = description.load()            # or load(path)
    for r in d.requests: r.name, r.snake, r.code, r.frame, r.returns, r.doc, r.group
    for p in r.params:   p.name, p.snake, p.type, p.doc, p.limit, p.sent
    for f in r.wire:     f.param (the Param), f.kind

A request is one C++ method overload: the long overloads that send their
short twin's frame are entries of their own with the same name, code, frame
and wire fields. A param in no wire field is accepted and not sent.

Param types: u8 u16 u32 i32 i64 (integers of that width), text (UTF-8 text
field, or a text not sent), secret (a text sent as its 16-byte digest),
short_text (one count byte, then UTF-8). Wire kinds are those of the command
catalogue: u8 u32 i32 i64 text digest short_text.

Each request belongs to a group (d.groups: key -> Group with title and doc),
the section it is documented in.
"""

from __future__ import annotations

import json
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_PATH = os.path.join(ROOT, "requests", "requests.json")
SOURCE = "requests/requests.json"  # what generated files name as their source

# The payload limit of a V110 frame; a V100 payload is bounded by its fields.
V110_MAX_PAYLOAD = 65524
# Texts and digests take arguments of fewer than 65,536 UTF-16 code units.
MAX_TEXT_UNITS = 0xFFFF

INTEGER_TYPES = {"u8": (1, False), "u16": (2, False), "u32": (4, False), "i32": (4, True),
                 "i64": (8, True)}
TEXT_TYPES = ("text", "secret", "short_text")
TYPES = tuple(INTEGER_TYPES) + TEXT_TYPES
# The wire kind each param type is sent as (u16 is never sent).
KIND_OF_TYPE = {"u8": "u8", "u32": "u32", "i32": "i32", "i64": "i64", "text": "text",
                "secret": "digest", "short_text": "short_text"}
KINDS = ("u8", "u32", "i32", "i64", "text", "digest", "short_text")
# Bytes of a wire field of fixed size, and of the count that leads a counted text.
FIXED_WIDTH = {"u8": 1, "u32": 4, "i32": 4, "i64": 8, "digest": 16}
COUNT_WIDTH = {"text": 2, "short_text": 1}
FRAMES = ("V100", "V110")
RETURNS = ("bool", "void")

_REQUEST_KEYS = ("name", "snake", "code", "frame", "returns", "group", "doc", "params", "wire")
_GROUP_KEYS = ("title", "doc")
_PARAM_KEYS = ("name", "type", "doc")
_WIRE_KEYS = ("param", "kind")


class DescriptionError(ValueError):
    """The description is malformed; the message names the entry."""


def snake_case(name: str) -> str:
    """"secondPassword" -> "second_password"."""
    return re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name).lower()


class Param:
    def __init__(self, name: str, type: str, doc: str) -> None:
        self.name = name  # the C++ parameter name
        self.snake = snake_case(name)  # the C and Python parameter name
        self.type = type
        self.doc = doc
        self.sent = False  # set when a wire field carries it
        self.kind: str | None = None  # its wire kind when sent
        # For integers: the width in bytes, signedness, smallest and largest
        # value. For text and short_text fields: the most UTF-8 bytes (limit).
        # For a secret: the most UTF-16 code units (limit). A text that is not
        # sent has no limit of its own (None).
        self.width = 0
        self.signed = False
        self.minimum = 0
        self.limit: int | None = None
        if type in INTEGER_TYPES:
            self.width, self.signed = INTEGER_TYPES[type]
            bits = 8 * self.width
            self.minimum = -(1 << (bits - 1)) if self.signed else 0
            self.limit = (1 << (bits - 1)) - 1 if self.signed else (1 << bits) - 1

    @property
    def is_text(self) -> bool:
        return self.type in TEXT_TYPES

    def __repr__(self) -> str:
        return f"Param({self.name!r}, {self.type!r})"


class WireField:
    def __init__(self, param: Param, kind: str) -> None:
        self.param = param
        self.kind = kind

    @property
    def fixed_width(self) -> int:
        """Bytes of a field of fixed size; 0 for the counted texts."""
        return FIXED_WIDTH.get(self.kind, 0)

    @property
    def count_width(self) -> int:
        """Bytes of a counted text's count; 0 for the fields of fixed size."""
        return COUNT_WIDTH.get(self.kind, 0)

    def __repr__(self) -> str:
        return f"WireField({self.param.name!r}, {self.kind!r})"


class Request:
    def __init__(self, raw: dict) -> None:
        self.name: str = raw["name"]
        self.snake: str = raw["snake"]
        self.code: int = raw["code"]
        self.frame: str = raw["frame"]
        self.returns: str = raw["returns"]
        self.group: str = raw["group"]
        self.doc: str = raw["doc"]
        self.params = [Param(p["name"], p["type"], p["doc"]) for p in raw["params"]]
        by_name = {p.name: p for p in self.params}
        self.wire = [WireField(by_name[w["param"]], w["kind"]) for w in raw["wire"]]
        for field in self.wire:
            field.param.sent = True
            field.param.kind = field.kind
        # True for the first entry of its method: the overload that the
        # catalogue lists (the others send its frame).
        self.primary = True

    @property
    def fixed_bytes(self) -> int:
        """Payload bytes apart from the counted texts' contents."""
        return sum(f.fixed_width + f.count_width for f in self.wire)

    @property
    def counted(self) -> list[WireField]:
        """The wire fields of variable size (text, short_text)."""
        return [f for f in self.wire if f.count_width]

    @property
    def code_hex(self) -> str:
        return f"0x{self.code:04X}"

    def __repr__(self) -> str:
        return f"Request({self.snake!r})"


class Group:
    def __init__(self, key: str, raw: dict) -> None:
        self.key = key
        self.title: str = raw["title"]
        self.doc: str = raw["doc"]


class Description:
    def __init__(self, path: str, groups: dict[str, Group], requests: list[Request]) -> None:
        self.path = path
        self.groups = groups  # in the description's order
        self.requests = requests

    def in_group(self, key: str) -> list[Request]:
        return [r for r in self.requests if r.group == key]

    @property
    def commands(self) -> list[Request]:
        """One request per command code (the primary overload), sorted by code."""
        return sorted((r for r in self.requests if r.primary), key=lambda r: r.code)

    def find(self, snake: str) -> Request | None:
        for request in self.requests:
            if request.snake == snake:
                return request
        return None


def _fail(where: str, message: str) -> None:
    raise DescriptionError(f"{where}: {message}")


def _check_keys(where: str, raw, keys: tuple) -> None:
    if not isinstance(raw, dict):
        _fail(where, "must be an object")
    missing = [k for k in keys if k not in raw]
    unknown = sorted(set(raw) - set(keys))
    if missing:
        _fail(where, "missing " + ", ".join(missing))
    if unknown:
        _fail(where, "unknown " + ", ".join(unknown))


def _check_request(where: str, raw: dict, groups: dict) -> None:
    _check_keys(where, raw, _REQUEST_KEYS)
    if raw["group"] not in groups:
        _fail(where, f"group {raw['group']!r} is not one of {', '.join(groups)}")
    if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", str(raw["name"])):
        _fail(where, f"name {raw['name']!r} is not an UpperCamelCase identifier")
    if not re.fullmatch(r"[a-z][a-z0-9_]*", str(raw["snake"])):
        _fail(where, f"snake {raw['snake']!r} is not a lower-case identifier")
    code = raw["code"]
    if not isinstance(code, int) or isinstance(code, bool) or not 0 <= code <= 0xFFFF:
        _fail(where, f"code {code!r} is not an integer 0..65535")
    if raw["frame"] not in FRAMES:
        _fail(where, f"frame {raw['frame']!r} is not one of {', '.join(FRAMES)}")
    # SendCommand picks the frame by the code; every request follows it.
    if (code < 0x100) != (raw["frame"] == "V100"):
        _fail(where, f"frame {raw['frame']} does not follow code 0x{code:04X}")
    if raw["returns"] not in RETURNS:
        _fail(where, f"returns {raw['returns']!r} is not one of {', '.join(RETURNS)}")
    if not isinstance(raw["doc"], str) or not raw["doc"].strip():
        _fail(where, "doc is empty")
    if not isinstance(raw["params"], list) or not isinstance(raw["wire"], list):
        _fail(where, "params and wire must be lists")
    types = {}
    for i, param in enumerate(raw["params"]):
        at = f"{where} param {i}"
        _check_keys(at, param, _PARAM_KEYS)
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", str(param["name"])):
            _fail(at, f"name {param['name']!r} is not a lowerCamelCase identifier")
        if param["name"] in types:
            _fail(at, f"name {param['name']!r} is used twice")
        if param["type"] not in TYPES:
            _fail(at, f"type {param['type']!r} is not one of {', '.join(TYPES)}")
        if not isinstance(param["doc"], str) or not param["doc"].strip():
            _fail(at, "doc is empty")
        types[param["name"]] = param["type"]
    sent = set()
    for i, field in enumerate(raw["wire"]):
        at = f"{where} wire field {i}"
        _check_keys(at, field, _WIRE_KEYS)
        name = field["param"]
        if name not in types:
            _fail(at, f"names no param ({name!r})")
        if name in sent:
            _fail(at, f"sends param {name!r} twice")
        sent.add(name)
        if field["kind"] not in KINDS:
            _fail(at, f"kind {field['kind']!r} is not one of {', '.join(KINDS)}")
        if KIND_OF_TYPE.get(types[name]) != field["kind"]:
            _fail(at, f"kind {field['kind']} does not match the type {types[name]} of {name}")


def _derive_limits(request: Request) -> None:
    # A V110 payload holds at most V110_MAX_PAYLOAD bytes; a text field of one
    # holds what the other fields leave.
    for field in request.counted:
        limit = (1 << (8 * field.count_width)) - 1
        if request.frame == "V110":
            limit = min(limit, V110_MAX_PAYLOAD - request.fixed_bytes)
        field.param.limit = limit
    for param in request.params:
        if param.type == "secret" and param.sent:
            param.limit = MAX_TEXT_UNITS


def _check_together(requests: list[Request]) -> None:
    seen_snake = {}
    first_of_name: dict[str, Request] = {}
    name_of_code: dict[int, str] = {}
    for request in requests:
        where = f"request {request.snake}"
        if request.snake in seen_snake:
            _fail(where, "snake is used twice")
        seen_snake[request.snake] = request
        if name_of_code.setdefault(request.code, request.name) != request.name:
            _fail(where, f"code 0x{request.code:04X} is also {name_of_code[request.code]}'s")
        first = first_of_name.get(request.name)
        if first is None:
            first_of_name[request.name] = request
            continue
        # An overload sends the frame of the first entry of its method.
        request.primary = False
        same = (request.code == first.code and request.frame == first.frame and
                [(f.param.name, f.kind) for f in request.wire] ==
                [(f.param.name, f.kind) for f in first.wire])
        if not same:
            _fail(where, f"an overload of {request.name} must send the frame of {first.snake}")
        if [p.type for p in request.params] == [p.type for p in first.params]:
            _fail(where, f"has the same parameter types as {first.snake}")
    for request in requests:
        if request.frame == "V110" and request.fixed_bytes > V110_MAX_PAYLOAD:
            _fail(f"request {request.snake}", "its payload cannot fit a V110 frame")


def read_json(path: str, error: type[ValueError]):
    """The JSON document at path; malformed JSON raises error naming the file
    (the descriptions' loaders share it)."""
    with open(path, encoding="utf-8") as f:
        try:
            return json.load(f)
        except json.JSONDecodeError as fault:
            raise error(f"{path}: {fault}") from None


def load(path: str | None = None) -> Description:
    """Reads and checks the description (default: requests/requests.json of
    this repository). Raises DescriptionError naming the faulty entry."""
    path = path or DEFAULT_PATH
    raw = read_json(path, DescriptionError)
    _check_keys(path, raw, ("groups", "requests"))
    if not isinstance(raw["groups"], dict) or not raw["groups"]:
        _fail(path, "groups must be a non-empty object")
    for key, group in raw["groups"].items():
        _check_keys(f"group {key}", group, _GROUP_KEYS)
    groups = {key: Group(key, group) for key, group in raw["groups"].items()}
    if not isinstance(raw["requests"], list) or not raw["requests"]:
        _fail(path, "requests must be a non-empty list")
    requests = []
    for i, entry in enumerate(raw["requests"]):
        where = f"request {i}"
        if isinstance(entry, dict) and "snake" in entry:
            where += f" ({entry['snake']})"
        _check_request(where, entry, groups)
        requests.append(Request(entry))
    _check_together(requests)
    for request in requests:
        _derive_limits(request)
    return Description(path, groups, requests)
