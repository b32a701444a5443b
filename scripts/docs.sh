#!/usr/bin/env bash
# The API reference: runs Doxygen over the public headers (include/zeffram/,
# every header there) and the guides (docs/Doxyfile), writing HTML to
# build/docs/html. Fails, showing them, on any Doxygen warning: an
# undocumented public class, member, function or macro, a parameter that a
# comment names but the declaration lacks, a broken reference; and on a
# header without a file comment (whose free functions Doxygen would skip
# silently).
#
#   bash scripts/docs.sh [OUTPUT-FOLDER]     (default: build/docs)

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

case ${1:-} in
    -h | --help) sed -n '2,8p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
OUT=${1:-build/docs}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
command -v doxygen >/dev/null || { echo "docs.sh: doxygen is not installed" >&2; exit 1; }

# Doxygen passes over the functions, macros and types of a header that has no
# file comment without a word: each header needs one.
missing=()
for header in include/zeffram/*.h; do
    grep -Eq '^ *(///|/\*\*|\*) *[\\@]file\b' "$header" || missing+=("$header")
done
if ((${#missing[@]})); then
    printf 'docs.sh: no \\file comment (/// \\file) in: %s\n' "${missing[*]}" >&2
    exit 1
fi

# The version shown is the one the library is built as (include/zeffram/version.h).
ZEFFRAM_DOCS_VERSION=$(sed -n 's/^#define ZEFFRAM_VERSION_STRING "\(.*\)"$/\1/p' include/zeffram/version.h)
export ZEFFRAM_DOCS_VERSION ZEFFRAM_DOCS_OUT=$OUT
rm -rf "$OUT/html" "$OUT/warnings.log"
doxygen docs/Doxyfile >"$OUT/doxygen.log" 2>&1 || { cat "$OUT/doxygen.log" >&2; exit 1; }
if [[ -s $OUT/warnings.log ]]; then
    cat "$OUT/warnings.log" >&2
    count=$(grep -c 'warning:' "$OUT/warnings.log")
    echo "docs.sh: $count Doxygen warning$( ((count == 1)) || echo s)" >&2
    exit 1
fi
echo "docs.sh: API reference in $OUT/html/index.html, no warnings"
