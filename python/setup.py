# Everything but the version and the wheel's platform is in pyproject.toml.
#
# The version is the library's, read from the one place it is written
# (include/zeffram/version.h) in a source tree, and from PKG-INFO in a
# source distribution, which builds anywhere.
#
# A shared library copied into zeffram/ before the build (scripts/wheel.sh
# does so) makes a platform wheel, tagged for the platform the library was
# built for, read from its header: an ELF x86-64 libzeffram.so.* gives
# py3-none-linux_x86_64, a PE x86-64 zeffram.dll py3-none-win_amd64, so that
# pip installs neither on the other. Without one the wheel is pure Python
# and uses a library installed on the system.
import pathlib
import re
import struct

from setuptools import Distribution, setup

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: only source distributions
    bdist_wheel = None

HERE = pathlib.Path(__file__).resolve().parent
HEADER = HERE.parent / "include" / "zeffram" / "version.h"
PKG_INFO = HERE / "PKG-INFO"

ELF_MACHINES = {62: "linux_x86_64", 183: "linux_aarch64"}
PE_MACHINES = {0x8664: "win_amd64", 0xAA64: "win_arm64", 0x14C: "win32"}


def version() -> str:
    if HEADER.exists():
        return re.search(r'#define ZEFFRAM_VERSION_STRING "([^"]+)"', HEADER.read_text()).group(1)
    if PKG_INFO.exists():
        return re.search(r"^Version: (\S+)$", PKG_INFO.read_text(), re.MULTILINE).group(1)
    raise SystemExit(f"setup.py: neither {HEADER} nor {PKG_INFO} names the version")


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
    head = (HERE / "zeffram" / libraries[0]).read_bytes()[:4096]
    platform = None
    if head[:4] == b"\x7fELF" and head[5] == 1:  # little-endian
        platform = ELF_MACHINES.get(struct.unpack_from("<H", head, 18)[0])
    elif head[:2] == b"MZ":
        pe = struct.unpack_from("<I", head, 0x3C)[0]
        if head[pe : pe + 4] == b"PE\0\0":
            platform = PE_MACHINES.get(struct.unpack_from("<H", head, pe + 4)[0])
    if platform is None:
        raise SystemExit(f"setup.py: zeffram/{libraries[0]} is no library of a known platform")
    return platform


PLATFORM = bundled_platform()
options = {}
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

    options = {"distclass": PlatformDistribution, "cmdclass": {"bdist_wheel": PlatformWheel}}

setup(version=version(), **options)
