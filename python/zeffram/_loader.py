"""Finds and loads the zeffram shared library.

The rule, first match wins:

1. the environment variable ``ZEFFRAM_LIBRARY``: the full path of the library;
2. the package's own folder (a library copied beside ``__init__.py``);
3. the system loader, by the library's file names (``LD_LIBRARY_PATH``,
   ``ldconfig``'s cache); on Windows, where Python's loader no longer looks
   along ``PATH``, the first ``zeffram.dll`` on ``PATH``.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import pathlib
import sys

ENVIRONMENT_VARIABLE = "ZEFFRAM_LIBRARY"

if sys.platform == "win32":
    FILE_NAMES = ("zeffram.dll",)
elif sys.platform == "darwin":
    FILE_NAMES = ("libzeffram.dylib",)
else:
    # The versioned name first: the unversioned one comes only with a
    # development install.
    FILE_NAMES = ("libzeffram.so.0", "libzeffram.so")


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
    here = pathlib.Path(__file__).resolve().parent
    for name in FILE_NAMES:
        path = here / name
        if path.exists():
            try:
                return _open(str(path)), str(path)
            except OSError as error:
                tried.append(f"{path}: {error}")
    names = list(FILE_NAMES)
    if sys.platform == "win32":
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
