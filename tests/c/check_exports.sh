#!/usr/bin/env bash
# Checks that the built library exports the C interface under plain names:
# every name of zeffram.def, and no other zf_ name.
#
#   check_exports.sh DEF-FILE LIBRARY   (zeffram.dll or libzeffram.so)
set -uo pipefail
DEF=${1:?def file}
LIB=${2:?library}

case $LIB in
    *.dll)
        # The export table of "objdump -p": "[ord] name" lines after
        # "[Ordinal/Name Pointer] Table".
        exported=$(x86_64-w64-mingw32-objdump -p "$LIB" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] \(.*\)$/\1/p') ;;
    # ELF names carry their symbol version (zf_init@@ZEFFRAM_0.3).
    *) exported=$(nm -D --defined-only "$LIB" | awk '{print $3}' | sed 's/@.*//') ;;
esac
[[ -n $exported ]] || { echo "check_exports: no export table read from $LIB" >&2; exit 1; }

wanted=$(sed -n 's/^[[:space:]]\{1,\}\(zf_[a-z0-9_]*\)$/\1/p' "$DEF" | sort)
have=$(grep '^zf_' <<<"$exported" | sort)
[[ $(wc -l <<<"$wanted") -gt 50 ]] || { echo "check_exports: too few names in $DEF" >&2; exit 1; }
missing=$(comm -23 <(echo "$wanted") <(echo "$have"))
extra=$(comm -13 <(echo "$wanted") <(echo "$have"))
[[ -z $missing ]] || { echo "check_exports: not exported by ${LIB##*/}:" $missing >&2; exit 1; }
[[ -z $extra ]] || { echo "check_exports: exported but not in ${DEF##*/}:" $extra >&2; exit 1; }
echo "check_exports: ${LIB##*/} exports the $(wc -l <<<"$wanted") functions of ${DEF##*/}"
