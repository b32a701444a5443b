#!/usr/bin/env bash
# The C# binding's suite: builds the library and the mock lobby server (g++
# Release, build/csharp, unless --build names a build folder that has them);
# checks that a request added to the description reaches the generated files
# of both bindings (scripts/codegen/test_bindings.py) and the Unity package's
# layout; compiles csharp/Runtime (the Unity package's sources) into
# Zeffram.dll with Mono's mcs (with its XML documentation, warnings as
# errors), and the tests and the example against it; runs the tests under
# Mono against that library and the mock server, and the example against a
# mock server. Exit status 0 only when all passed.
#
#   bash scripts/csharp.sh [--build DIR] [TEST-NAME-PARTS...]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

BUILD=""
if [[ ${1:-} == --build ]]; then
    BUILD=$(cd "$2" && pwd)
    shift 2
fi
if [[ -z $BUILD ]]; then
    BUILD=$ROOT/build/csharp/native
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --parallel "$(nproc)" --target zeffram zeffram-mock-server >/dev/null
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
mcs -nologo -out:"$OUT/ZefframTests.exe" -r:"$OUT/Zeffram.dll" "csharp/Tests~"/*.cs
mcs -nologo -out:"$OUT/HelloLobby.exe" -r:"$OUT/Zeffram.dll" "csharp/Examples~/HelloLobby.cs"

export LD_LIBRARY_PATH=$BUILD/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ZEFFRAM_MOCK_SERVER=$BUILD/bin/zeffram-mock-server
timeout 600 mono --debug "$OUT/ZefframTests.exe" "$@"

# The example against a mock server of its own.
# shellcheck source=scripts/mock_server.sh
. "$ROOT/scripts/mock_server.sh"
trap zeffram_mock_stop EXIT
zeffram_mock_start "$ZEFFRAM_MOCK_SERVER" "$OUT/example.server"
timeout 60 mono "$OUT/HelloLobby.exe" 127.0.0.1 "$MOCK_PORT" | tee "$OUT/example.out"
zeffram_mock_wait
grep -q 'reply to command 2: status 0, "Login ok"' "$OUT/example.out"
grep -q 'Logout (0x0003) len 4' "$OUT/example.server"
echo "csharp: the example ran against the mock server"
