#!/usr/bin/env bash
# The binary interface of the shared library, checked against the baselines
# in abi/: builds the library alone, natively with debug information
# (build/abi) and with MinGW-w64 (build/abi-win), and then
#
#  1. reads both export tables and fails on any symbol that is not the
#     public API (the patterns below): the C interface, the free functions
#     and the exported classes' members, but no member of a nested type and
#     no standard-library instantiation;
#  2. compares the ELF library with abi/libzeffram.abi (abidw's description
#     of the public types and exported functions) using abidiff: any removed
#     or changed function or variable, any changed public type, a changed
#     SONAME fails; added functions and variables pass and are listed (and
#     the comparison must find a copy with CNetConnection 8 bytes larger
#     incompatible, so that the check cannot pass by not looking);
#  3. compares the DLL's export names with abi/zeffram.dll.exports: a
#     removed name fails; added names pass and are listed.
#
#   bash scripts/abi.sh [--jobs N]            check (exit 0 only when all pass)
#   bash scripts/abi.sh [--jobs N] --update   rewrite both baselines from the
#                                             current tree, then check
#
# The baselines change together with the SONAME (see docs/install.md), or
# with --update after compatible additions, so that later checks compare
# against them.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

JOBS=4
UPDATE=0
while (($#)); do
    case $1 in
        --update) UPDATE=1 ;;
        --jobs) JOBS=$2; shift ;;
        -h | --help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "abi.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

BASE_ELF=abi/libzeffram.abi
BASE_DLL=abi/zeffram.dll.exports
OUT=build/abi
OUT_WIN=build/abi-win
FAILED=0
fail() { echo "abi: FAIL: $*"; FAILED=1; }

# ---- build ---------------------------------------------------------------------

library_only=(-DZEFFRAM_BUILD_TESTS=OFF -DZEFFRAM_BUILD_TOOLS=OFF -DZEFFRAM_BUILD_EXAMPLES=OFF
    -DZEFFRAM_INSTALL=OFF)
cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${library_only[@]}" >/dev/null
cmake --build "$OUT" --parallel "$JOBS" --target zeffram >"$OUT/build.log" 2>&1 ||
    { tail -n 40 "$OUT/build.log"; exit 1; }
cmake -S . -B "$OUT_WIN" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" "${library_only[@]}" >/dev/null
cmake --build "$OUT_WIN" --parallel "$JOBS" --target zeffram >"$OUT_WIN/build.log" 2>&1 ||
    { tail -n 40 "$OUT_WIN/build.log"; exit 1; }

SO=$(readlink -f "$OUT/lib/libzeffram.so")
DLL=$OUT_WIN/bin/zeffram.dll
[[ -n $SO && -f $DLL ]] || { echo "abi: the libraries were not built" >&2; exit 1; }

# abidw's description: only the types of the public headers, no build paths.
describe() {
    abidw --headers-dir include/zeffram --drop-private-types --drop-undefined-syms \
        --no-corpus-path --no-show-locs --no-comp-dir-path --out-file "$2" "$1"
}
# The DLL's export names as the linker wrote them (mangled), sorted.
dll_exports() {
    x86_64-w64-mingw32-objdump -p "$1" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        awk '/^\t\[ *[0-9]+\] / { print $NF }' | LC_ALL=C sort
}

describe "$SO" "$OUT/libzeffram.abi"
dll_exports "$DLL" >"$OUT_WIN/zeffram.dll.exports"

if ((UPDATE)); then
    mkdir -p abi
    cp "$OUT/libzeffram.abi" "$BASE_ELF"
    cp "$OUT_WIN/zeffram.dll.exports" "$BASE_DLL"
    echo "abi: baselines rewritten: $BASE_ELF ($(readelf -d "$SO" | sed -n 's/.*soname: \[\(.*\)\]/\1/p')), $BASE_DLL"
fi

# ---- 1. what may be exported ---------------------------------------------------

# Demangled, one per line: the C interface, the library's free functions,
# the members of the exported classes (not of their nested types) and the
# polymorphic interface's type information.
CLASSES='CNetConnection|CNetConnectionGroup|CNetPackage|CRingBuffer|CSocksProxy|IClientListener'
ALLOWED="^(zf_[a-z0-9_]+"
ALLOWED+="|[A-Za-z]*Zeffram[A-Za-z0-9]*\\(.*"
ALLOWED+="|($CLASSES)::(~?[A-Za-z_][A-Za-z0-9_]*|operator[^(]*)(\\(.*)?"
ALLOWED+="|(typeinfo|typeinfo name|vtable) for IClientListener)$"
NESTED="^($CLASSES)::[A-Z][A-Za-z]*::"

check_exports() {
    local what=$1 list=$2 bad
    bad=$(c++filt <"$list" | grep -vE "$ALLOWED" || true)
    bad+=$(c++filt <"$list" | grep -E "$NESTED" || true)
    if [[ -n $bad ]]; then
        fail "$what exports more than the public API:"
        printf '%s\n' "$bad" | sed 's/^/    /'
    else
        echo "abi: $what exports $(wc -l <"$list") symbols, all of the public API"
    fi
}
nm -D --defined-only "$SO" | awk '{ print $NF }' | LC_ALL=C sort >"$OUT/exports"
check_exports "the ELF library" "$OUT/exports"
# Private members of a dllexport class are exported on Windows, unavoidably;
# the nested types and standard-library code are not.
check_exports "the DLL" "$OUT_WIN/zeffram.dll.exports"

# ---- 2. the ELF library against its baseline -----------------------------------

# compare OLD NEW REPORT: abidiff's verdict on NEW against OLD, with its
# report in REPORT: prints "same", "additions", "incompatible" or "error".
# abidiff's status is a bit mask: 1 tool error, 2 usage error, 4 a change,
# 8 an incompatible change (it does not count a changed type as such).
# Removed or changed functions, variables or symbols, or another SONAME,
# break programs; only additions are compatible.
compare() {
    local status=0 breaking removed
    abidiff "$1" "$2" >"$3" 2>&1 || status=$?
    if ((status & 3)); then
        echo error
    elif ((status == 0)); then
        echo same
    else
        breaking=$(sed -nE 's/^(Functions|Variables) changes summary: ([0-9]+) Removed, ([0-9]+) Changed.*/\2 \3/p' "$3" |
            awk '{ s += $1 + $2 } END { print s + 0 }')
        removed=$(sed -nE 's/^(Function|Variable) symbols changes summary: ([0-9]+) Removed.*/\2/p' "$3" |
            awk '{ s += $1 } END { print s + 0 }')
        if ((status & 8 || breaking > 0 || removed > 0)) || grep -q '^ELF SONAME changed' "$3"; then
            echo incompatible
        else
            echo additions
        fi
    fi
}

case $(compare "$BASE_ELF" "$OUT/libzeffram.abi" "$OUT/abidiff.txt") in
    same) echo "abi: the ELF library matches $BASE_ELF" ;;
    additions)
        echo "abi: compatible additions to $BASE_ELF (record them: bash scripts/abi.sh --update):"
        grep -E "^  \[A\]" "$OUT/abidiff.txt" | sed 's/^/  /' || true
        ;;
    incompatible)
        cat "$OUT/abidiff.txt"
        fail "incompatible with $BASE_ELF (above). A break needs the next SONAME (a minor" \
            "release in 0.x) and a new baseline: bash scripts/abi.sh --update"
        ;;
    *)
        cat "$OUT/abidiff.txt"
        fail "abidiff could not compare"
        ;;
esac

# The check itself: the same library with CNetConnection 8 bytes larger
# (as 0.1.0 -> 0.2.0 was) must be found incompatible.
perl -pe 's/(<class-decl name=.CNetConnection. size-in-bits=.)(\d+)/$1 . ($2 + 64)/e' \
    "$OUT/libzeffram.abi" >"$OUT/grown.abi"
if ! grep -q "<class-decl name='CNetConnection' size-in-bits='[0-9]*'" "$OUT/grown.abi" ||
    cmp -s "$OUT/libzeffram.abi" "$OUT/grown.abi"; then
    fail "could not make the grown CNetConnection for the check's own test"
elif [[ $(compare "$OUT/libzeffram.abi" "$OUT/grown.abi" "$OUT/grown.txt") != incompatible ]]; then
    cat "$OUT/grown.txt"
    fail "the check does not see CNetConnection grow by 8 bytes"
else
    echo "abi: the check finds a CNetConnection grown by 8 bytes incompatible"
fi

# ---- 3. the DLL's export names against their baseline ---------------------------

removed=$(LC_ALL=C comm -23 "$BASE_DLL" "$OUT_WIN/zeffram.dll.exports")
added=$(LC_ALL=C comm -13 "$BASE_DLL" "$OUT_WIN/zeffram.dll.exports")
if [[ -n $removed ]]; then
    fail "the DLL no longer exports (from $BASE_DLL):"
    c++filt <<<"$removed" | sed 's/^/    /'
elif [[ -n $added ]]; then
    echo "abi: the DLL adds $(wc -l <<<"$added") exports to $BASE_DLL (record them: bash scripts/abi.sh --update):"
    c++filt <<<"$added" | sed 's/^/    /'
else
    echo "abi: the DLL's exports match $BASE_DLL"
fi

if ((FAILED)); then
    echo "abi: FAILED"
    exit 1
fi
echo "abi: passed"
