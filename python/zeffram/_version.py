"""The package's version. setup.py replaces this file in every build with
the version of include/zeffram/version.h; this copy serves imports from the
source tree."""

version = "0+unknown"
