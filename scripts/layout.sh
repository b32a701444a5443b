#!/usr/bin/env bash
# The checks of the tree's shape that need no build, each reported on one
# line; exits 1 when any fails:
#   layers       the folder layers and the public headers' home folders
#                (scripts/include_graph.py), and that check failing on each
#                fault it is for (scripts/test_include_graph.py)
#   generated    every file generated from requests/requests.json,
#                connection/options.json and tests/behaviours/behaviours.json
#                is what they give (scripts/generate.py --check)
#   description  the descriptions' loaders refuse each kind of fault, and an
#                option added reaches every surface
#                (scripts/codegen/test_description.py, test_options.py)
#   format       every C and C++ file as the repository's .clang-format has it
#   scripts      every script of scripts/ clean under shellcheck
#
#   bash scripts/layout.sh
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

failed=0
# Prints name's result: "ok", or the output and "FAILED".
report() {
    local name=$1 status=$2 out=$3
    if ((status == 0)); then
        echo "layout: $name ok"
    else
        [[ -n $out ]] && echo "$out"
        echo "layout: $name FAILED"
        failed=1
    fi
}

# The include graph is worth seeing also when it holds.
/usr/bin/python3 scripts/include_graph.py
report layers $? ""
out=$(/usr/bin/python3 scripts/test_include_graph.py 2>&1)
report "layer check" $? "$out"
out=$(/usr/bin/python3 scripts/generate.py --check 2>&1)
report generated $? "$out"
out=$(/usr/bin/python3 scripts/codegen/test_description.py 2>&1)
report description $? "$out"
out=$(/usr/bin/python3 scripts/codegen/test_options.py 2>&1)
report options $? "$out"

mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
unformatted=$(clang-format --dry-run "${sources[@]}" 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/  \1/p' | sort -u)
if [[ -n $unformatted ]]; then
    report format 1 "not formatted as .clang-format says (clang-format -i FILE):
$unformatted"
else
    report format 0 ""
fi

out=$(shellcheck scripts/*.sh 2>&1)
report scripts $? "$out"
exit "$failed"
