#!/usr/bin/env bash
# The C# binding's suite: builds the library and the mock lobby server (g++
# Release, build/csharp/native, unless --build names a build folder that has
# them); checks that a request added to the description reaches the
# generated files of both bindings (scripts/codegen/test_bindings.py) and the
# Unity package's layout; compiles csharp/Runtime (the Unity package's
# sources) into Zeffram.dll with Mono's mcs (with its XML documentation,
# warnings as errors; once more against .NET Framework 4.6.1's API), and the
# tests and the example against it; runs the tests under Mono against that
# library and the mock server, and the example against a mock server. Exit
# status 0 only when all passed.
#
#   bash scripts/csharp.sh [--build DIR] [TEST-NAME-PARTS...]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/binding_support.sh
. scripts/binding_support.sh
binding_build "$ROOT/build/csharp/native" "$@"
OUT=$ROOT/build/csharp
mkdir -p "$OUT"

# A request added to the description reaches both bindings' generated files.
/usr/bin/python3 scripts/codegen/test_bindings.py

# The Unity package's layout: its manifest, the assembly definition beside
# the sources, the plugin folder that scripts/csharp_plugins.sh fills.
/usr/bin/python3 - <<'PY'
import json
manifest = json.load(open("csharp/package.json"))
assert manifest["name"] and manifest["version"] and manifest["unity"], manifest
assert json.load(open("csharp/Runtime/Zeffram.asmdef"))["name"] == "Zeffram"
PY
[[ -d csharp/Plugins/x86_64 ]]

mcs -nologo -warnaserror -target:library -out:"$OUT/Zeffram.dll" -doc:"$OUT/Zeffram.xml" \
    csharp/Runtime/*.cs
# Once more against the reference assemblies of .NET Framework 4.6.1, the
# oldest framework that implements netstandard2.0 (no netstandard2.0
# reference assembly of its own is available offline).
mcs -nologo -warnaserror -noconfig -nostdlib -lib:/usr/lib/mono/4.6.1-api -r:mscorlib.dll \
    -r:System.dll -r:System.Core.dll -target:library -out:"$OUT/Zeffram-4.6.1.dll" csharp/Runtime/*.cs
mcs -nologo -out:"$OUT/ZefframTests.exe" -r:"$OUT/Zeffram.dll" "csharp/Tests~"/*.cs
mcs -nologo -out:"$OUT/HelloLobby.exe" -r:"$OUT/Zeffram.dll" "csharp/Examples~/HelloLobby.cs"

# The runtime package installs the library under its SONAME only: the binding
# loads that file, and says what it tried when there is no library at all.
SONAME=$(objdump -p "$LIBRARY_DIR/libzeffram.so" | awk '$1 == "SONAME" { print $2 }')
rm -rf "$OUT/runtime-only"
mkdir -p "$OUT/runtime-only"
cp -L "$LIBRARY_DIR/$SONAME" "$OUT/runtime-only/"
found=$(LD_LIBRARY_PATH=$OUT/runtime-only timeout 120 mono --debug "$OUT/ZefframTests.exe" \
            PackageTests.TheLibraryReportsItsVersion 2>&1) ||
    { echo "csharp.sh: the library was not found by its SONAME alone:" >&2; echo "$found" >&2; exit 1; }
if missing=$(ZEFFRAM_LIBRARY=$OUT/runtime-only/absent.so timeout 120 mono --debug "$OUT/ZefframTests.exe" \
                 PackageTests.TheLibraryReportsItsVersion 2>&1); then
    echo "csharp.sh: the tests passed without a library" >&2
    exit 1
fi
grep -q "cannot load the zeffram library: .*absent.so" <<<"$missing" ||
    { echo "csharp.sh: no clear error without a library:" >&2; echo "$missing" >&2; exit 1; }

export LD_LIBRARY_PATH=$LIBRARY_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
timeout 600 mono --debug "$OUT/ZefframTests.exe" "${BINDING_ARGS[@]}"
binding_example "$OUT/example" mono "$OUT/HelloLobby.exe"
echo "csharp: the example ran against the mock server"
