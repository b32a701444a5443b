# Everything but the version and the wheel's platform is in pyproject.toml.
#
# The version is the library's, read from the one place it is written
# (include/zeffram/version.h) in a source tree, and from PKG-INFO in a
# source distribution, which builds anywhere. The build writes it into the
# package as zeffram/_version.py, so that `import zeffram` needs no package
# metadata.
#
# A shared library copied into zeffram/ before the build (scripts/wheel.sh
# does so) makes a platform wheel, tagged for the platform the library was
# built for, read from its header: a PE x86-64 zeffram.dll gives
# py3-none-win_amd64; an ELF libzeffram.so.* a manylinux tag (PEP 600) for
# the newest glibc symbol version it needs, e.g. py3-none-manylinux_2_34_x86_64.
# An ELF library that needs versioned symbols of any other library than
# glibc's (libstdc++: build it with -DZEFFRAM_STATIC_CXX_RUNTIME=ON) makes no
# wheel, since no manylinux tag could promise them. Without a library the
# wheel is pure Python and uses a library installed on the system.
import pathlib
import re
import struct

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: only source distributions
    bdist_wheel = None

HERE = pathlib.Path(__file__).resolve().parent
HEADER = HERE.parent / "include" / "zeffram" / "version.h"
PKG_INFO = HERE / "PKG-INFO"

ELF_MACHINES = {62: "x86_64", 183: "aarch64"}
# The libraries of glibc itself, whose symbol versions say which glibc the
# library needs.
GLIBC_FILES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
               "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}
PE_MACHINES = {0x8664: "win_amd64", 0xAA64: "win_arm64", 0x14C: "win32"}


def version() -> str:
    if HEADER.exists():
        return re.search(r'#define ZEFFRAM_VERSION_STRING "([^"]+)"', HEADER.read_text()).group(1)
    if PKG_INFO.exists():
        return re.search(r"^Version: (\S+)$", PKG_INFO.read_text(), re.MULTILINE).group(1)
    raise SystemExit(f"setup.py: neither {HEADER} nor {PKG_INFO} names the version")


def needed_versions(elf: bytes) -> set[tuple[str, str]]:
    """(file, version) for every symbol version an ELF64 little-endian
    library needs: its SHT_GNU_verneed section."""
    shoff, = struct.unpack_from("<Q", elf, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", elf, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", elf, shoff + i * shentsize) for i in range(shnum)]
    needs = set()
    for _name, kind, _flags, _addr, offset, _size, link, count, _align, _entsize in sections:
        if kind != 0x6FFFFFFE:  # SHT_GNU_verneed
            continue
        strings = sections[link][4]
        text = lambda at: elf[strings + at : elf.index(b"\0", strings + at)].decode()
        entry = offset
        for _ in range(count):
            _version, aux_count, file, aux, following = struct.unpack_from("<HHIII", elf, entry)
            at = entry + aux
            for _ in range(aux_count):
                _hash, _flags2, _other, name, aux_next = struct.unpack_from("<IHHII", elf, at)
                needs.add((text(file), text(name)))
                at += aux_next
            entry += following
    return needs


def manylinux_platform(elf: bytes, machine: str, name: str) -> str:
    """The manylinux tag for the newest glibc version the library needs."""
    needs = needed_versions(elf)
    foreign = sorted(f"{version} ({file})" for file, version in needs if file not in GLIBC_FILES)
    if foreign:
        raise SystemExit(f"setup.py: zeffram/{name} needs {', '.join(foreign)}: no manylinux tag "
                         "promises them (link the C++ runtime statically: -DZEFFRAM_STATIC_CXX_RUNTIME=ON)")
    glibc = [tuple(map(int, v[6:].split("."))) for _, v in needs if re.fullmatch(r"GLIBC_\d+\.\d+(\.\d+)?", v)]
    if not glibc:
        raise SystemExit(f"setup.py: zeffram/{name} needs no glibc symbol version")
    major, minor = max(glibc)[:2]
    return f"manylinux_{major}_{minor}_{machine}"


def bundled_platform() -> str | None:
    """The wheel platform of the library in zeffram/, or None without one."""
    libraries = sorted(
        path.name
        for path in (HERE / "zeffram").iterdir()
        if path.name.startswith("libzeffram.so") or path.name == "zeffram.dll"
    )
    if not libraries:
        return None
    if len(libraries) > 1:
        raise SystemExit(f"setup.py: more than one library in zeffram/: {', '.join(libraries)}")
    data = (HERE / "zeffram" / libraries[0]).read_bytes()
    head = data[:4096]
    platform = None
    if head[:4] == b"\x7fELF" and head[4] == 2 and head[5] == 1:  # 64-bit little-endian
        machine = ELF_MACHINES.get(struct.unpack_from("<H", head, 18)[0])
        platform = machine and manylinux_platform(data, machine, libraries[0])
    elif head[:2] == b"MZ":
        pe = struct.unpack_from("<I", head, 0x3C)[0]
        if head[pe : pe + 4] == b"PE\0\0":
            platform = PE_MACHINES.get(struct.unpack_from("<H", head, pe + 4)[0])
    if platform is None:
        raise SystemExit(f"setup.py: zeffram/{libraries[0]} is no library of a known platform")
    return platform


class BuildPy(build_py):
    """Writes the version into the built package as zeffram/_version.py."""

    def run(self) -> None:
        super().run()
        target = pathlib.Path(self.build_lib, "zeffram", "_version.py")
        target.write_text(f'"""Written by setup.py from include/zeffram/version.h."""\n\n'
                          f'version = "{version()}"\n')


PLATFORM = bundled_platform()
options: dict = {"cmdclass": {"build_py": BuildPy}}
if bdist_wheel is not None and PLATFORM is not None:

    class PlatformDistribution(Distribution):
        """Holds a binary: its files go to the platform's site-packages."""

        def has_ext_modules(self) -> bool:
            return True

    class PlatformWheel(bdist_wheel):
        """A wheel for the bundled library's platform; the Python code runs
        on any Python 3, so the interpreter and ABI tags stay py3-none."""

        def get_tag(self) -> tuple[str, str, str]:
            return "py3", "none", PLATFORM

    options = {"distclass": PlatformDistribution,
               "cmdclass": {"build_py": BuildPy, "bdist_wheel": PlatformWheel}}

setup(version=version(), **options)
