#!/usr/bin/env bash
# The Node.js package's suite: builds the library and the mock lobby server
# (g++ Release, build/node, unless --build names a build folder that has
# them), installs node/'s dependencies with npm ci from the committed lock
# file, runs its tests with node --test against that library and the mock
# server, and its example against a mock server. Exit status 0 only when all
# passed.
#
#   bash scripts/node.sh [--build DIR]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

BUILD=""
if [[ ${1:-} == --build ]]; then
    BUILD=$(cd "$2" && pwd)
    shift 2
fi
if [[ -z $BUILD ]]; then
    BUILD=$ROOT/build/node/native
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --parallel "$(nproc)" --target zeffram zeffram-mock-server >/dev/null
OUT=$ROOT/build/node
mkdir -p "$OUT"

(cd node && npm ci --no-audit --no-fund --loglevel=error)
export ZEFFRAM_LIBRARY=$BUILD/lib/libzeffram.so
export ZEFFRAM_MOCK_SERVER=$BUILD/bin/zeffram-mock-server
(cd node && timeout 300 node --test test/*.test.js)

# The example, with the package found as an installed one would be.
# shellcheck source=scripts/mock_server.sh
. "$ROOT/scripts/mock_server.sh"
trap zeffram_mock_stop EXIT
zeffram_mock_start "$ZEFFRAM_MOCK_SERVER" "$OUT/example.server"
NODE_PATH=$OUT/modules
mkdir -p "$NODE_PATH"
ln -sfn "$ROOT/node" "$NODE_PATH/zeffram"
NODE_PATH=$NODE_PATH timeout 60 node node/examples/hello_lobby.js 127.0.0.1 "$MOCK_PORT" |
    tee "$OUT/example.out"
zeffram_mock_wait
grep -q 'reply to command 2: status 0, "Login ok"' "$OUT/example.out"
grep -q 'Logout (0x0003) len 4' "$OUT/example.server"
echo "node: the example ran against the mock server"
