"""Finds and loads the zeffram shared library.

The rule, first match wins:

1. the environment variable ``ZEFFRAM_LIBRARY``: the full path of the library;
2. the package's own folder (a library copied beside ``__init__.py``);
3. the system loader, by the library's file names (``LD_LIBRARY_PATH``,
   ``ldconfig``'s cache); on Windows, where Python's loader no longer looks
   along ``PATH``, the first ``zeffram.dll`` on ``PATH``.

On Linux the file name that binary compatibility goes by is the SONAME,
which follows the package's version: ``libzeffram.so.MAJOR.MINOR`` in the
0.x series, ``libzeffram.so.MAJOR`` from 1.0 on. A platform wheel carries
the library under that name.
"""

from __future__ import annotations

import ctypes
import os
import re
import sys

from ._version import version

ENVIRONMENT_VARIABLE = "ZEFFRAM_LIBRARY"

if sys.platform == "win32":
    FILE_NAMES = ("zeffram.dll",)
elif sys.platform == "darwin":
    FILE_NAMES = ("libzeffram.dylib",)
else:
    FILE_NAMES = ("libzeffram.so",)


def soname(version: str) -> str:
    """The shared library's SONAME for a release version such as "0.3.0"."""
    major, minor = version.split(".")[:2]
    return f"libzeffram.so.{major}" if major != "0" else f"libzeffram.so.0.{minor}"


def _file_names() -> tuple[str, ...]:
    """FILE_NAMES, on Linux with the SONAME of the installed package's version
    first: the unversioned name comes only with a development install, and
    may be another release's."""
    if sys.platform in ("win32", "darwin") or not re.match(r"\d+\.\d+\.", version):
        return FILE_NAMES  # no SONAME, or a source tree on PYTHONPATH
    return (soname(version),) + FILE_NAMES


class LibraryNotFound(ImportError):
    """The shared library could not be loaded; the message lists every place
    that was tried and why each failed."""


def _open(path: str) -> ctypes.CDLL:
    # errno is kept after each call, for the failures that a system limit
    # (descriptors) explains.
    return ctypes.CDLL(path, use_errno=True)


def load() -> tuple[ctypes.CDLL, str]:
    """Loads the library by the rule above; returns it with where it was found.

    Raises LibraryNotFound.
    """
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        # A path that was asked for is the only candidate: falling back to
        # another copy would hide a mistake.
        try:
            return _open(explicit), explicit
        except OSError as error:
            raise LibraryNotFound(
                f"cannot load the zeffram library from {ENVIRONMENT_VARIABLE}={explicit}: {error}"
            ) from None

    tried = []
    # os.path rather than pathlib, and ctypes.util only where it is needed:
    # they would double the time `import zeffram` takes.
    here = os.path.dirname(os.path.realpath(__file__))
    file_names = _file_names()
    for name in file_names:
        path = os.path.join(here, name)
        if os.path.exists(path):
            try:
                return _open(path), path
            except OSError as error:
                tried.append(f"{path}: {error}")
    names = list(file_names)
    if sys.platform == "win32":
        import ctypes.util

        found = ctypes.util.find_library("zeffram")  # searches PATH
        if found:
            names.insert(0, found)
    for name in names:
        try:
            return _open(name), name
        except OSError as error:
            tried.append(f"{name} (system loader): {error}")
    raise LibraryNotFound(
        "cannot find the zeffram shared library. Set "
        f"{ENVIRONMENT_VARIABLE} to its full path, copy it into {here}, or install it where "
        "the system loader finds it. Tried:\n  " + "\n  ".join(tried)
    )
