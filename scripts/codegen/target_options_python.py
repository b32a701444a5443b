"""The Python package's options, from connection/options.json: the ctypes
prototypes of their C functions (python/zeffram/_option_prototypes.py) and
the Options mixin of Connection (python/zeffram/_options.py), one property
per option and the keyword arguments of Connection(). Times are seconds
(float), as everywhere in the package; None is "off" or "the library's
default", as each option says."""

from __future__ import annotations

import textwrap

from . import options as options_description
from .notice import notice

PROTOTYPES = "python/zeffram/_option_prototypes.py"
MIXIN = "python/zeffram/_options.py"
TARGET = "target_options_python"

_CTYPE = {"int": "c_int", "uint32_t": "c_uint32", "uint8_t": "c_uint8", "uint16_t": "c_uint16",
          "const char*": "TEXT"}


def _ctypes_of(prototype: str) -> tuple[str, list[str]]:
    returns, rest = prototype.split(" ", 1)
    params = rest[rest.index("(") + 1:-1].split(", ")[1:]
    args = ["HANDLE"] + [_CTYPE[p.rsplit(" ", 1)[0]] for p in params]
    return ("None" if returns == "void" else "c_int"), args


def _prototypes(opts) -> str:
    from .target_options_capi import c_prototypes

    out = [notice("#", TARGET, source=options_description.SOURCE).rstrip(),
           '"""The ctypes prototypes of the C option functions, bound with the rest of',
           'the C interface by _library."""',
           "",
           "from ctypes import c_char_p, c_int, c_uint8, c_uint16, c_uint32, c_void_p",
           "",
           "HANDLE = c_void_p",
           "TEXT = c_char_p  # NUL-terminated UTF-8",
           "",
           "OPTION_PROTOTYPES = {"]
    for o in opts.options:
        for name, prototype in c_prototypes(o):
            returns, args = _ctypes_of(prototype)
            out.append(f'    "{name}": ({returns}, [{", ".join(args)}]),')
    out.append("}")
    return "\n".join(out) + "\n"


def _seconds(ms: int) -> str:
    return options_description.seconds_text(ms)


def _doc(o, extra: str) -> list[str]:
    text = " ".join(t for t in (options_description.lead(o), extra,
                                f"Takes effect {o.takes_effect}; {o.threads}.") if t)
    lines = textwrap.wrap(text, 72)
    return ['        """' + lines[0]] + [f"        {line}" for line in lines[1:]] + ['        """']


def _property(o) -> list[str]:
    name = o.name
    live = ["        handle = self._live()"]
    resolve = (["        self._server_changed()  # applied where the server is set"]
               if o.kind in ("bool", "proxy") else [])
    if o.kind == "enum":
        names = ", ".join(f"'{v['name']}'" for v in o.values)
        table = f"_{name.upper()}"
        extra = ("One of " + ", ".join(f'"{v["name"]}" ({v["doc"]})' for v in o.values) +
                 f'; "{o.default_for("python")}" unless set.' +
                 (f" {o.default_doc}" if o.default_doc else ""))
        getter_type, setter = "str", [
            f"        if value not in {table}:",
            f'            raise ValueError(f"{name} {{value!r}} is not one of {names}")',
            *live,
            f"        lib.{o.c['set']}(handle.ptr, {table}[value])"]
    elif o.kind == "bool":
        extra = f"{o.default_for('python')} unless set."
        getter_type, setter = "bool", [
            "        if not isinstance(value, bool):",
            f'            raise TypeError(f"{name} must be a bool, not {{type(value).__name__}}")',
            *live,
            f"        lib.{o.c['set']}(handle.ptr, int(value))"]
    elif o.kind == "duration":
        extra = (f"In seconds, {_seconds(o.minimum)} .. {_seconds(o.maximum)}; None {o.zero} "
                 f"({_seconds(o.default_for('python'))} s).")
        getter_type, setter = "float | None", [
            f"        ms = 0 if value is None else seconds_to_ms(value, \"{name}\", "
            f"{o.minimum}, {o.maximum})",
            *live,
            f"        if not lib.{o.c['set']}(handle.ptr, ms):",
            f'            raise ValueError(f"{name} {{value!r}} was refused")']
    elif o.kind == "interval":
        extra = (f"In seconds, {_seconds(o.minimum)} .. {_seconds(o.maximum)}; None switches it "
                 "off (the default). Setting it starts the heartbeat at once.")
        getter_type, setter = "float | None", [
            *live,
            "        ms = 0",
            "        if value is None:",
            f"            lib.{o.c['stop']}(handle.ptr)",
            "        else:",
            f"            ms = seconds_to_ms(value, \"{name}\", {o.minimum}, {o.maximum})",
            f"            if not lib.{o.c['start']}(handle.ptr, ms):",
            f'                raise ZefframError(message="{name}: the thread did not start")']
    else:  # proxy
        extra = ("A Socks (version, host, port, user, password) or a tuple of them; None "
                 "for none (the default). Raises ValueError for a version other than 0, 4 "
                 "and 5 and ZefframError for a text over 254 bytes, with nothing changed.")
        getter_type, setter = "Socks | None", [
            "        proxy = Socks(0, \"\", 0) if value is None else Socks(*value)",
            "        if proxy.version not in (0, 4, 5):",
            '            raise ValueError(f"SOCKS version {proxy.version!r} is not 4 or 5 (or 0)")',
            "        if not isinstance(proxy.port, int) or proxy.port >> 16 or proxy.port < 0:",
            '            raise ValueError(f"port {proxy.port!r} is not 0 .. 65535")',
            "        texts = [utf8(getattr(proxy, f), f) for f in (\"host\", \"user\", \"password\")]",
            *live,
            f"        if not lib.{o.c['set']}(handle.ptr, proxy.version, texts[0], proxy.port, "
            "texts[1], texts[2]):",
            f'            raise ZefframError(message="{name} refused (a text is over 254 bytes)")',
            "        value = None if proxy.version == 0 else proxy"]
    store = "value"
    if o.kind == "duration":
        store = f"{o.default_for('python') / 1000!r} if value is None else ms / 1000"
    elif o.kind == "interval":
        store = "None if value is None else ms / 1000"
    return (["", "    @property", f"    def {name}(self) -> {getter_type}:"] + _doc(o, extra) +
            [f'        return self._options["{name}"]  # type: ignore[return-value]',
             "", f"    @{name}.setter", f"    def {name}(self, value: {getter_type}) -> None:"] +
            setter + resolve + [f'        self._options["{name}"] = {store}'])


def _action(o) -> list[str]:
    return ["", f"    def {o.name}(self) -> None:"] + _doc(o, "") + [
        f"        lib.{o.c['set']}(self._live().ptr)"]


def _initial(o) -> str:
    default = o.default_for("python")
    if o.kind == "duration":
        return repr(default / 1000)
    if o.kind == "interval" and default is not None:
        return repr(default / 1000)
    return '"' + default + '"' if isinstance(default, str) else repr(default)


def _mixin(opts) -> str:
    valued = [o for o in opts.options if o.kind != "action"]
    out = [notice("#", TARGET, source=options_description.SOURCE).rstrip(),
           '"""The options of Connection: one property each, and the keyword',
           "arguments of Connection() that set them. Times are seconds; each",
           'property reads back what was last set."""',
           "",
           "from __future__ import annotations",
           "",
           "from typing import TYPE_CHECKING, NamedTuple",
           "",
           "from ._library import lib",
           "from ._runtime import seconds_to_ms, utf8",
           "from .errors import ZefframError",
           "",
           "if TYPE_CHECKING:",
           "    from ._runtime import Owned",
           ""]
    for o in opts.of_kind("enum"):
        out.append(f"_{o.name.upper()} = {{" +
                   ", ".join(f'"{v["name"]}": {v["value"]}' for v in o.values) + "}")
    for o in opts.of_kind("proxy"):
        out += ["", "", "class Socks(NamedTuple):",
                f'    """The {o.name} option\'s value: ' + ", ".join(f["name"] for f in o.fields)
                + '."""', ""]
        for f in o.fields:
            py = "str" if f["type"] == "text" else "int"
            default = ' = ""' if f["name"] in ("user", "password") else ""
            out.append(f"    {f['name']}: {py}{default}  # {f['doc']}")
    out += ["", "",
            "# Each option's value on a new Connection.",
            "DEFAULTS: dict[str, object] = {"]
    out += [f'    "{o.name}": {_initial(o)},' for o in valued]
    out += ["}",
            "# The options a new Connection sets in the library: those whose default",
            "# here is not the library's own.",
            "SET_AT_START = (" + " ".join(
                f'"{o.name}",' for o in valued
                if o.default_for("python") != o.default_for("c")) + ")",
            "", "",
            "class Options:",
            '    """The options of a Connection."""',
            "",
            "    __slots__ = ()",
            "    _options: dict[str, object]  # Connection's, from DEFAULTS",
            "",
            "    def _live(self) -> Owned:  # Connection's",
            "        raise NotImplementedError",
            "",
            "    def _server_changed(self) -> None:  # Connection's",
            "        raise NotImplementedError",
            "",
            "    def _set_options(self, values: dict[str, object]) -> None:",
            '        """The library\'s defaults that are not this package\'s, then the',
            '        keyword arguments of Connection()."""',
            "        unknown = sorted(set(values) - set(DEFAULTS))",
            "        if unknown:",
            '            raise TypeError(f"Connection() got an unexpected keyword argument {unknown[0]!r}")',
            "        for name in SET_AT_START:",
            "            if name not in values:",
            "                setattr(self, name, DEFAULTS[name])",
            "        for name, value in values.items():",
            "            setattr(self, name, value)"]
    for o in opts.options:
        out += _action(o) if o.kind == "action" else _property(o)
    return "\n".join(out) + "\n"


def generate(d) -> dict[str, str]:
    opts = options_description.load()
    return {PROTOTYPES: _prototypes(opts), MIXIN: _mixin(opts)}
