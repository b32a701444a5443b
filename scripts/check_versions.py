#!/usr/bin/env python3
"""Every manifest that names the release agrees with include/zeffram/version.h.

The version is written once, in version.h. CMake, setup.py (the Python
package and its zeffram/_version.py), the linker's version node, the NuGet
nuspec and the packages' file names read it from there when they build. The
manifests that must carry it as text are checked here:

  node/package.json, node/package-lock.json   "version"
  csharp/package.json                          "version" (Unity, NuGet)
  debian/changelog                             the newest entry's version
  debian/control, debian/*.symbols, *.install  libzeffram<SONAME version>

so that moving the version in version.h alone fails the layout suite until
they follow. Prints each problem; exits 1 when there is one.

    python3 scripts/check_versions.py
"""

from __future__ import annotations

import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def main() -> int:
    header = (ROOT / "include/zeffram/version.h").read_text()
    version = re.search(r'#define ZEFFRAM_VERSION_STRING "([^"]+)"', header).group(1)
    major, minor = version.split(".")[:2]
    soversion = f"{major}.{minor}" if major == "0" else major
    runtime = f"libzeffram{soversion}"

    found = {}
    for manifest in ("node/package.json", "csharp/package.json"):
        found[manifest] = json.loads((ROOT / manifest).read_text())["version"]
    lock = json.loads((ROOT / "node/package-lock.json").read_text())
    found["node/package-lock.json"] = lock["version"]
    found["node/package-lock.json (packages)"] = lock["packages"][""]["version"]
    changelog = (ROOT / "debian/changelog").read_text()
    found["debian/changelog"] = re.match(r"zeffram \(([^)]+)\)", changelog).group(1)
    problems = [f"{where} says {said}" for where, said in found.items() if said != version]

    control = (ROOT / "debian/control").read_text()
    runtimes = re.findall(r"^Package: (libzeffram[0-9.]+)$", control, re.M)
    if runtimes != [runtime]:
        problems.append(f"debian/control's runtime package is {runtimes}, not {runtime}")
    if f"{runtime} (= ${{binary:Version}})" not in control:
        problems.append(f"debian/control: libzeffram-dev does not depend on {runtime}")
    for name in (f"{runtime}.symbols", f"{runtime}.install"):
        if not (ROOT / "debian" / name).exists():
            problems.append(f"no debian/{name}")
    symbols = ROOT / "debian" / f"{runtime}.symbols"
    if symbols.exists() and not symbols.read_text().startswith(f"libzeffram.so.{soversion} {runtime} "):
        problems.append(f"debian/{runtime}.symbols is not for libzeffram.so.{soversion}")

    if problems:
        print(f"check_versions: include/zeffram/version.h says {version}, but:\n  " + "\n  ".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
