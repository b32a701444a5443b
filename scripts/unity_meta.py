#!/usr/bin/env python3
"""The Unity package's .meta files (csharp/), one beside every asset.

Unity ignores an asset of a package that has no .meta file, and a package
added by git URL or from a registry cannot get one on the user's machine, so
the package carries them. Each .meta is generated from the asset's path:

  - the GUID is the first 128 bits of the SHA-256 of the package name and
    the path inside the package, so it never changes while the asset stays
    where it is, and two assets never share one;
  - the importer follows the kind of asset (folder, C# source, assembly
    definition, manifest, text, native plugin);
  - the native plugins in Runtime/Plugins/x86_64/ (filled by
    scripts/csharp_plugins.sh; not committed) get their platforms:
    libzeffram.so for Linux x86_64, zeffram.dll for Windows x86_64, in the
    editor and in players alike.

Folders whose names end in "~" and hidden files are not assets.

    python3 scripts/unity_meta.py [--check] [FOLDER]   (default: csharp)

--check writes nothing and fails when a .meta is missing, stale or left
without its asset.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The plugins that the package is made to carry, whether or not they are in
# the tree at the moment (they are built, not committed).
PLUGINS = {
    "Runtime/Plugins/x86_64/libzeffram.so": ("Linux", "Linux64"),
    "Runtime/Plugins/x86_64/zeffram.dll": ("Windows", "Win64"),
}
TAIL = "  userData: \n  assetBundleName: \n  assetBundleVariant: \n"


def guid(package: str, path: str) -> str:
    return hashlib.sha256(f"{package}/{path}".encode()).hexdigest()[:32]


def importer(path: str, is_folder: bool) -> str:
    if is_folder:
        return "folderAsset: yes\nDefaultImporter:\n  externalObjects: {}\n" + TAIL
    if path in PLUGINS:
        return plugin(*PLUGINS[path])
    suffix = pathlib.PurePosixPath(path).suffix
    if suffix == ".cs":
        return (
            "MonoImporter:\n  externalObjects: {}\n  serializedVersion: 2\n  defaultReferences: []\n"
            "  executionOrder: 0\n  icon: {instanceID: 0}\n" + TAIL
        )
    if suffix == ".asmdef":
        return "AssemblyDefinitionImporter:\n  externalObjects: {}\n" + TAIL
    if path == "package.json":
        return "PackageManifestImporter:\n  externalObjects: {}\n" + TAIL
    if suffix in (".md", ".txt", ".json"):
        return "TextScriptImporter:\n  externalObjects: {}\n" + TAIL
    return "DefaultImporter:\n  externalObjects: {}\n" + TAIL


def plugin(os_name: str, standalone: str) -> str:
    """A native plugin for one 64-bit desktop OS, in the editor and players."""
    entries = [("Any", "", 0, {}), ("Editor", "Editor", 1, {"CPU": "x86_64", "DefaultValueInitialized": "true", "OS": os_name})]
    for target in ("Linux64", "OSXUniversal", "Win", "Win64"):
        on = target == standalone
        entries.append(("Standalone", target, int(on), {"CPU": "x86_64" if on else "None"}))
    lines = [
        "PluginImporter:",
        "  externalObjects: {}",
        "  serializedVersion: 2",
        "  iconMap: {}",
        "  executionOrder: {}",
        "  defineConstraints: []",
        "  isPreloaded: 0",
        "  isOverridable: 1",
        "  isExplicitlyReferenced: 0",
        "  validateReferences: 1",
        "  platformData:",
    ]
    for key, value, enabled, settings in entries:
        lines += [f"  - first:", f"      {key}: {value}", "    second:", f"      enabled: {enabled}"]
        if settings:
            lines.append("      settings:")
            lines += [f"        {k}: {v}" for k, v in settings.items()]
        else:
            lines.append("      settings: {}")
    return "\n".join(lines) + "\n" + TAIL


def assets(folder: pathlib.Path) -> dict[str, bool]:
    """Every asset's path inside the package, with whether it is a folder."""
    found: dict[str, bool] = {}
    for path in sorted(folder.rglob("*")):
        parts = path.relative_to(folder).parts
        if any(p.startswith(".") or p.endswith("~") for p in parts) or path.suffix == ".meta":
            continue
        found["/".join(parts)] = path.is_dir()
    for name in PLUGINS:
        found.setdefault(name, False)
        parent = name.rsplit("/", 1)[0]
        while parent:
            found.setdefault(parent, True)
            parent = parent.rsplit("/", 1)[0] if "/" in parent else ""
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("folder", nargs="?", default=str(ROOT / "csharp"))
    args = parser.parse_args()
    folder = pathlib.Path(args.folder)
    package = json.loads((folder / "package.json").read_text())["name"]

    wanted = {
        folder / f"{path}.meta": f"fileFormatVersion: 2\nguid: {guid(package, path)}\n" + importer(path, is_folder)
        for path, is_folder in assets(folder).items()
    }
    present = {
        p for p in folder.rglob("*.meta")
        if not any(part.startswith(".") or part.endswith("~") for part in p.relative_to(folder).parts)
    }
    problems = []
    for meta, text in wanted.items():
        if meta.exists() and meta.read_text() == text:
            continue
        if args.check:
            problems.append(f"{meta.relative_to(folder)}: {'stale' if meta.exists() else 'missing'}")
        else:
            meta.parent.mkdir(parents=True, exist_ok=True)
            meta.write_text(text)
    for meta in sorted(present - set(wanted)):
        if args.check:
            problems.append(f"{meta.relative_to(folder)}: no asset beside it")
        else:
            meta.unlink()
    if problems:
        print("unity_meta: the .meta files differ from what the assets need "
              "(python3 scripts/unity_meta.py):\n  " + "\n  ".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
