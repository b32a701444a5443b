#!/usr/bin/env bash
# The Node.js package's suite: builds the library and the mock lobby server
# (g++ Release, build/node/native, unless --build names a build folder that
# has them), installs node/'s dependencies with npm ci from the committed
# lock file, runs its tests with node --test against that library and the
# mock server, compiles its TypeScript declarations with tsc against their
# use (node/test/types.ts), and runs its example against a mock server. Exit
# status 0 only when all passed.
#
#   bash scripts/node.sh [--build DIR]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/binding_support.sh
. scripts/binding_support.sh
binding_build "$ROOT/build/node/native" "$@"
OUT=$ROOT/build/node
mkdir -p "$OUT"

for tool in node npm; do
    command -v "$tool" >/dev/null || { echo "node: no $tool on PATH (Debian: apt-get install nodejs npm)" >&2; exit 1; }
done

(cd node && npm ci --no-audit --no-fund --loglevel=error)
export ZEFFRAM_LIBRARY=$LIBRARY_DIR/libzeffram.so
(cd node && timeout 300 node --test test/*.test.js)
# The TypeScript declarations, generated ones included, against their use.
(cd node && npx --no-install tsc --noEmit --strict --target es2020 --module commonjs --types node test/types.ts)
echo "node: the TypeScript declarations compile"

# The example finds the package as an installed one would be found.
mkdir -p "$OUT/modules"
ln -sfn "$ROOT/node" "$OUT/modules/zeffram"
NODE_PATH=$OUT/modules binding_example "$OUT/example" node node/examples/hello_lobby.js
echo "node: the example ran against the mock server"
