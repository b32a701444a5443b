# The package's version is the library's, read from the one place it is
# written (include/zeffram/version.h); everything else is in pyproject.toml.
import pathlib
import re

from setuptools import setup

HEADER = pathlib.Path(__file__).resolve().parent.parent / "include" / "zeffram" / "version.h"
VERSION = re.search(r'#define ZEFFRAM_VERSION_STRING "([^"]+)"', HEADER.read_text()).group(1)

setup(version=VERSION)
