#!/usr/bin/env bash
# The Node.js package's suite: builds the library and the mock lobby server
# (g++ Release, build/node/native, unless --build names a build folder that
# has them), installs node/'s dependencies with npm ci from the committed
# lock file, runs its tests with node --test against that library and the
# mock server, compiles its TypeScript declarations with tsc against their
# use (node/test/types.ts), and runs its example against a mock server. Then
# the package as it is published: a copy of node/ with the libraries it
# carries (native/linux-x64/libzeffram.so.0.3 from that build,
# native/win32-x64/zeffram.dll from the MinGW-w64 build), packed with
# npm pack, its file list checked, installed from the tarball into a fresh
# folder and used there with no ZEFFRAM_LIBRARY and no system library: it
# must load the library it carries, and the example must run. Exit status 0
# only when all passed.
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

# ---- the published package --------------------------------------------------

VERSION=$(sed -n 's/^#define ZEFFRAM_VERSION_STRING "\(.*\)"/\1/p' include/zeffram/version.h)
SO=$(readlink -f "$LIBRARY_DIR/libzeffram.so")
SONAME=$(readelf -d "$SO" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
binding_windows_dll "$OUT/win"
STAGE=$OUT/stage
rm -rf "$STAGE" "$OUT/pack" "$OUT/fresh"
mkdir -p "$STAGE/native/linux-x64" "$STAGE/native/win32-x64" "$OUT/pack" "$OUT/fresh"
cp -rL node/package.json node/package-lock.json node/LICENSE node/README.md node/lib "$STAGE/"
strip --strip-unneeded -o "$STAGE/native/linux-x64/$SONAME" "$SO"
x86_64-w64-mingw32-strip --strip-unneeded -o "$STAGE/native/win32-x64/zeffram.dll" "$WINDOWS_DLL"
(cd "$STAGE" && npm pack --loglevel=error --pack-destination "$OUT/pack" >/dev/null)
TARBALL=$OUT/pack/zeffram-$VERSION.tgz
files=$(tar -tzf "$TARBALL" | sed 's|^package/||' | sort)
for f in package.json LICENSE README.md lib/index.js lib/index.d.ts "native/linux-x64/$SONAME" native/win32-x64/zeffram.dll; do
    grep -qx "$f" <<<"$files" || { echo "node: $TARBALL lacks $f" >&2; exit 1; }
done
echo "node: ${TARBALL##*/} holds $(wc -l <<<"$files") files, LICENSE, README.md and both libraries"

# A fresh folder, the tarball installed as an application would (koffi from
# the lock's exact version), nothing pointing at a library.
if ldconfig -p | grep -q libzeffram; then
    echo "node: a system libzeffram is installed; the fresh install could load it" >&2
    exit 1
fi
cp node/examples/hello_lobby.js "$OUT/fresh/"
(cd "$OUT/fresh" && echo '{"name": "fresh-app", "private": true}' >package.json &&
    npm install --no-audit --no-fund --loglevel=error "$TARBALL")
loaded=$(cd "$OUT/fresh" && env -u ZEFFRAM_LIBRARY -u LD_LIBRARY_PATH -u NODE_PATH \
    node -e 'const z = require("zeffram"); console.log(z.libraryPath, z.version())')
[[ $loaded == "$OUT/fresh/node_modules/zeffram/native/linux-x64/$SONAME $VERSION" ]] ||
    { echo "node: the installed package loaded another library: $loaded" >&2; exit 1; }
echo "node: installed from the tarball into a fresh folder, it loads ${loaded% *}"
# A package of another minor release that finds this library under its own
# SONAME's name refuses it.
other=$OUT/fresh/other/node_modules/zeffram
mkdir -p "${other%/zeffram}"
cp -r "$OUT/fresh/node_modules/zeffram" "$other"
sed -i "s/\"version\": \"$VERSION\"/\"version\": \"99.0.0\"/" "$other/package.json"
mv "$other/native/linux-x64/$SONAME" "$other/native/linux-x64/libzeffram.so.99.0"
if refused=$(cd "$OUT/fresh/other" && env -u ZEFFRAM_LIBRARY -u LD_LIBRARY_PATH -u NODE_PATH \
    node -e 'require("zeffram")' 2>&1); then
    echo "node: a 99.0 package loaded the $VERSION library" >&2
    exit 1
fi
grep -q "is version $VERSION; this package needs 99.0.x" <<<"$refused" ||
    { echo "node: a 99.0 package failed otherwise than by the version check: $refused" >&2; exit 1; }
echo "node: a package of another major.minor refuses the library"
# (require finds the package from the example's folder.)
(unset ZEFFRAM_LIBRARY LD_LIBRARY_PATH NODE_PATH &&
    binding_example "$OUT/fresh/example" node "$OUT/fresh/hello_lobby.js")
echo "node: the example ran from the fresh install against the mock server"
