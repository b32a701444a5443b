#!/usr/bin/env bash
# Fills the Unity package's csharp/Runtime/Plugins/x86_64/ with the native libraries
# from the builds: libzeffram.so from a Linux build and zeffram.dll from the
# MinGW-w64 cross build (scripts/test.sh wine makes build/win). The binaries
# are not committed (their .meta files are); run this before copying the
# package (bash scripts/csharp.sh makes the packed ones).
#
#   bash scripts/csharp_plugins.sh [LINUX-BUILD] [WINDOWS-BUILD]
#                                  (default: build/release build/win)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
LINUX=${1:-build/release}
WINDOWS=${2:-build/win}
PLUGINS=csharp/Runtime/Plugins/x86_64

so=$(readlink -f "$LINUX/lib/libzeffram.so")
dll=$(find "$WINDOWS" -name zeffram.dll -print -quit)
[[ -f $so ]] || { echo "csharp_plugins.sh: no libzeffram.so in $LINUX/lib" >&2; exit 1; }
[[ -n $dll ]] || { echo "csharp_plugins.sh: no zeffram.dll under $WINDOWS" >&2; exit 1; }
cp "$so" "$PLUGINS/libzeffram.so"
cp "$dll" "$PLUGINS/zeffram.dll"
echo "csharp_plugins.sh: $PLUGINS holds libzeffram.so and zeffram.dll"
