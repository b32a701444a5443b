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
#     SONAME fails; added functions and variables pass and are listed, and
#     so does a field appended to CNetConnectionStatistics, the growth its
#     header promises (abi/statistics-growth.suppr). The comparison must
#     find a copy with CNetConnection 8 bytes larger incompatible and one
#     with a field appended to the statistics compatible, so that the check
#     cannot pass by not looking. Every ELF export must be in the version
#     node of the SONAME (ZEFFRAM_0.3 for libzeffram.so.0.3);
#  3. compares the DLL's export names with abi/zeffram.dll.exports: a
#     removed name fails; added names pass and are listed;
#  4. compares the values of the public headers' constants (c.h's ZF_*
#     macros, the C++ enumerators and named constants;
#     scripts/abi_constants.py) with abi/constants.txt: a changed or removed
#     value fails, added ones pass (ZF_STAT_COUNT may grow).
#
#   bash scripts/abi.sh [--jobs N]            check (exit 0 only when all pass)
#   bash scripts/abi.sh [--jobs N] --update   rewrite the baselines from the
#                                             current tree (and the Debian
#                                             symbols file, new symbols with
#                                             the version of version.h), then
#                                             check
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
        -h | --help) sed -n '2,36p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "abi.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

BASE_ELF=abi/libzeffram.abi
BASE_DLL=abi/zeffram.dll.exports
BASE_CONSTANTS=abi/constants.txt
SUPPRESSIONS=abi/statistics-growth.suppr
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
/usr/bin/python3 scripts/abi_constants.py >"$OUT/constants.txt"

SO_VERSION=$(readelf -d "$SO" | sed -n 's/.*(SONAME).*\[libzeffram\.so\.\(.*\)\]/\1/p')
if ((UPDATE)); then
    mkdir -p abi
    cp "$OUT/libzeffram.abi" "$BASE_ELF"
    cp "$OUT_WIN/zeffram.dll.exports" "$BASE_DLL"
    cp "$OUT/constants.txt" "$BASE_CONSTANTS"
    # The Debian symbols file follows: new symbols with this release's
    # version, the release from which a program that uses them needs the
    # library (the packages suite checks the file exactly). -t keeps the
    # file's tags: (arch-bits=64) and (arch-bits=32) tell the two manglings
    # of a size_t parameter apart.
    runtime=libzeffram${SO_VERSION}
    if [[ -f debian/$runtime.symbols ]]; then
        dpkg-gensymbols -q -t -p"$runtime" -v"$(sed -n 's/^#define ZEFFRAM_VERSION_STRING "\(.*\)"/\1/p' include/zeffram/version.h)" \
            -e"$SO" -I"debian/$runtime.symbols" -O"debian/$runtime.symbols"
    fi
    echo "abi: baselines rewritten: $BASE_ELF ($(readelf -d "$SO" | sed -n 's/.*soname: \[\(.*\)\]/\1/p')), $BASE_DLL, $BASE_CONSTANTS, debian/$runtime.symbols"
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
# Every ELF export is in the version node of the SONAME's version
# (cmake/exports.map): ZEFFRAM_0.3 for libzeffram.so.0.3. The node itself is
# an absolute symbol of that name.
NODE=ZEFFRAM_$SO_VERSION
nm -D --defined-only "$SO" | awk '{ print $NF }' | grep -vx "$NODE" | LC_ALL=C sort >"$OUT/versioned-exports"
unversioned=$(grep -v "@@$NODE\$" "$OUT/versioned-exports" || true)
if [[ -n $unversioned ]]; then
    fail "ELF exports outside the version node $NODE:"
    printf '%s\n' "$unversioned" | sed 's/^/    /'
else
    echo "abi: every ELF export is in the version node $NODE"
fi
sed "s/@@$NODE\$//" "$OUT/versioned-exports" >"$OUT/exports"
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
    abidiff --suppressions "$SUPPRESSIONS" "$1" "$2" >"$3" 2>&1 || status=$?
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
    same)
        echo "abi: the ELF library matches $BASE_ELF"
        grep -q 'filtered out' "$OUT/abidiff.txt" &&
            echo "abi: (with fields appended to CNetConnectionStatistics, as $SUPPRESSIONS allows)"
        ;;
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
# And the growth the statistics struct is allowed: a 64-bit field appended
# after its last one must pass as compatible.
perl -0777 -pe 's{(<class-decl name=.CNetConnectionStatistics. size-in-bits=.)(\d+)(.*?<var-decl name=.\w+. (type-id=.[^\x27]+.)[^\n]*\n\s*</data-member>\n)(\s*</class-decl>)}{$1 . ($2 + 64) . $3 . "      <data-member access=\x27public\x27 layout-offset-in-bits=\x27$2\x27>\n        <var-decl name=\x27appended\x27 $4 visibility=\x27default\x27/>\n      </data-member>\n" . $5}se' \
    "$OUT/libzeffram.abi" >"$OUT/appended.abi"
if ! grep -q "<var-decl name='appended'" "$OUT/appended.abi"; then
    fail "could not append a field to CNetConnectionStatistics for the check's own test"
elif [[ $(compare "$OUT/libzeffram.abi" "$OUT/appended.abi" "$OUT/appended.txt") == incompatible ]]; then
    cat "$OUT/appended.txt"
    fail "the check refuses a field appended to CNetConnectionStatistics"
else
    echo "abi: the check takes a field appended to CNetConnectionStatistics as compatible"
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

# ---- 4. the constants' values against their baseline ---------------------------

# A program keeps the values it was compiled with: a constant whose value
# changes, or that goes away, breaks it. New constants pass and are listed.
# ZF_STAT_COUNT is the one that may change, and only grow: it counts the
# statistics indices of the release, and new indices are appended at its old
# value.
GROWING='ZF_STAT_COUNT'
constants=$(LC_ALL=C join -a1 -a2 -e - -o 0,1.2,2.2 "$BASE_CONSTANTS" "$OUT/constants.txt" |
    awk -v growing="$GROWING" '
        $2 == "-" { print "  added: " $1 " = " $3; next }
        $3 == "-" { print "BREAK removed: " $1 " (was " $2 ")"; next }
        $2 != $3 && !($1 == growing && $3 + 0 > $2 + 0) { print "BREAK changed: " $1 " " $2 " -> " $3; next }
        $2 != $3 { print "  grown: " $1 " " $2 " -> " $3 }')
if grep -q '^BREAK' <<<"$constants"; then
    fail "constants of the public headers differ from $BASE_CONSTANTS:"
    sed -n 's/^BREAK /    /p' <<<"$constants"
elif [[ -n $constants ]]; then
    echo "abi: compatible changes to $BASE_CONSTANTS (record them: bash scripts/abi.sh --update):"
    echo "$constants"
else
    echo "abi: the $(wc -l <"$OUT/constants.txt") constants of the public headers match $BASE_CONSTANTS"
fi

if ((FAILED)); then
    echo "abi: FAILED"
    exit 1
fi
echo "abi: passed"
