#!/usr/bin/env bash
# The bindings benchmark: two requests through the C call, C# and Node, and
# frames received through the C inbox, C# Poll and the C# event, side by
# side in one run, with the ratios against their goals.
#
#   bash bench/bindings/run.sh [BUILD]   (a Release build with the library;
#                                         default build/release)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
BUILD=$(cd "${1:-build/release}" && pwd)
OUT=$ROOT/build/bench-bindings
mkdir -p "$OUT"

gcc -O2 -Iinclude -I"$BUILD/include" bench/bindings/request.c -L"$BUILD/lib" -lzeffram -o "$OUT/request"
mcs -nologo -optimize -target:library -out:"$OUT/Zeffram.dll" csharp/Runtime/*.cs
mcs -nologo -optimize -out:"$OUT/Bindings.exe" -r:"$OUT/Zeffram.dll" bench/bindings/Bindings.cs
(cd node && npm ci --no-audit --no-fund --loglevel=error)
mkdir -p "$OUT/modules"
ln -sfn "$ROOT/node" "$OUT/modules/zeffram"

export LD_LIBRARY_PATH=$BUILD/lib ZEFFRAM_LIBRARY=$BUILD/lib/libzeffram.so
{
    "$OUT/request"
    mono "$OUT/Bindings.exe"
    NODE_PATH=$OUT/modules node bench/bindings/bindings.js
} | tee "$OUT/results.txt"

# A case measured more than once counts with its best figure.
awk '
    $1 != "frames" && (!(($1 " " $2) in request) || $3 < request[$1 " " $2]) { request[$1 " " $2] = $3 }
    $1 == "frames" { frames[$2] = $3 }
    END {
        split("heartbeat login", cases, " ")
        for (i = 1; i <= 2; ++i) {
            c = cases[i]
            printf "C# %s / C %s   %.2fx (goal <= 1.5x)\n", c, c, request["csharp " c] / request["c " c]
            printf "C# %s / bare P/Invoke %s   %.2fx (goal <= 1.3x)\n", c, c, request["csharp " c] / request["bare " c]
            printf "Node %s / C %s %.2fx (goal <= 4x)\n", c, c, request["node " c] / request["c " c]
        }
        printf "C# Poll / C inbox   %.2fx (goal >= 0.9x)\n", frames["csharp-poll"] / frames["c-inbox"]
        printf "C# event / C inbox  %.2fx (goal >= 0.9x)\n", frames["csharp-event"] / frames["c-inbox"]
    }' "$OUT/results.txt"
