#!/usr/bin/env python3
"""The C# binding's two packages, made and checked by listing them.

  - the Unity package, org.zeffram.lobby-VERSION.tgz (the layout the Unity
    package manager takes from a registry or a file: package/ and in it
    csharp/ with its symbolic links resolved and the native plugins in
    Runtime/Plugins/x86_64/): every asset must have its .meta
    (scripts/unity_meta.py --check on the staged copy);
  - the NuGet package, Zeffram.VERSION.nupkg (a zip): the nuspec, the
    assembly in lib/net461/, the README and licence, and the native
    libraries in runtimes/linux-x64/native/ and runtimes/win-x64/native/,
    where .NET looks for them by runtime identifier.

The version of both is csharp/package.json's, which the layout suite holds
to include/zeffram/version.h.

    python3 scripts/csharp_pack.py --so LIBZEFFRAM.SO --dll ZEFFRAM.DLL \\
        --assembly Zeffram.dll --out DIR
"""

from __future__ import annotations

import argparse
import json
import pathlib
import shutil
import subprocess
import sys
import tarfile
import zipfile
from xml.sax.saxutils import escape

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "csharp"
PLUGINS = "Runtime/Plugins/x86_64"


def unity(out: pathlib.Path, so: pathlib.Path, dll: pathlib.Path, version: str) -> pathlib.Path:
    stage = out / "unity" / "package"
    shutil.rmtree(stage.parent, ignore_errors=True)
    shutil.copytree(PACKAGE, stage, symlinks=False,
                    ignore=shutil.ignore_patterns("*~", ".*", "libzeffram.so", "zeffram.dll"))
    shutil.copyfile(so, stage / PLUGINS / "libzeffram.so")
    shutil.copyfile(dll, stage / PLUGINS / "zeffram.dll")
    subprocess.run([sys.executable, str(ROOT / "scripts/unity_meta.py"), "--check", str(stage)], check=True)
    tarball = out / f"org.zeffram.lobby-{version}.tgz"
    with tarfile.open(tarball, "w:gz") as tar:
        tar.add(stage, arcname="package")
    return tarball


def nuget(out: pathlib.Path, so: pathlib.Path, dll: pathlib.Path, assembly: pathlib.Path,
          manifest: dict) -> pathlib.Path:
    version = manifest["version"]
    nuspec = f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>Zeffram</id>
    <version>{version}</version>
    <title>{escape(manifest["displayName"])}</title>
    <authors>{escape(manifest["author"]["name"])}</authors>
    <description>{escape(manifest["description"])}</description>
    <license type="expression">{manifest["license"]}</license>
    <readme>README.md</readme>
    <tags>{" ".join(manifest["keywords"])}</tags>
  </metadata>
</package>
"""
    content_types = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="so" ContentType="application/octet" />
  <Default Extension="md" ContentType="application/octet" />
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />
  <Override PartName="/LICENSE" ContentType="application/octet" />
</Types>
"""
    rels = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/Zeffram.nuspec" Id="R0" />
</Relationships>
"""
    nupkg = out / f"Zeffram.{version}.nupkg"
    with zipfile.ZipFile(nupkg, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", rels)
        z.writestr("Zeffram.nuspec", nuspec)
        z.write(assembly, "lib/net461/Zeffram.dll")
        z.write(PACKAGE / "README.md", "README.md")
        z.write(ROOT / "LICENSE", "LICENSE")
        z.write(so, "runtimes/linux-x64/native/libzeffram.so")
        z.write(dll, "runtimes/win-x64/native/zeffram.dll")
    return nupkg


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--so", "--dll", "--assembly", "--out"):
        parser.add_argument(option, type=pathlib.Path, required=True)
    args = parser.parse_args()
    manifest = json.loads((PACKAGE / "package.json").read_text())
    args.out.mkdir(parents=True, exist_ok=True)

    tarball = unity(args.out, args.so, args.dll, manifest["version"])
    with tarfile.open(tarball) as tar:
        names = set(tar.getnames())
    need = {f"package/{n}" for n in ("package.json", "README.md", "CHANGELOG.md", "LICENSE",
                                       f"{PLUGINS}/libzeffram.so", f"{PLUGINS}/zeffram.dll",
                                       f"{PLUGINS}/libzeffram.so.meta", f"{PLUGINS}/zeffram.dll.meta")}
    assets = {n for n in names if n != "package" and not n.endswith(".meta")}
    metas = {n for n in names if n.endswith(".meta")}
    if need - names or {a + ".meta" for a in assets} != metas:
        sys.exit(f"csharp_pack: {tarball.name} lacks {sorted(need - names)} or a .meta: "
                 f"{sorted({a + '.meta' for a in assets} ^ metas)}")
    print(f"csharp_pack: {tarball.name}: {len(assets)} assets, each with its .meta, both plugins")

    nupkg = nuget(args.out, args.so, args.dll, args.assembly, manifest)
    listed = set(zipfile.ZipFile(nupkg).namelist())
    need = {"Zeffram.nuspec", "lib/net461/Zeffram.dll", "README.md", "LICENSE",
            "runtimes/linux-x64/native/libzeffram.so", "runtimes/win-x64/native/zeffram.dll"}
    if need - listed:
        sys.exit(f"csharp_pack: {nupkg.name} lacks {sorted(need - listed)}")
    print(f"csharp_pack: {nupkg.name}: " + ", ".join(sorted(listed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
