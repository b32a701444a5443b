#!/usr/bin/env bash
# The C example shown whole in a page of the documentation (docs/c.md) is
# examples/hello_lobby.c as it is: the code block after the line
# "<!-- excerpt: examples/hello_lobby.c -->".
#
#   check_readme_example.sh PAGE EXAMPLE
set -uo pipefail
shown=$(awk '/^<!-- excerpt: examples\/hello_lobby.c -->$/ { found = 1; next }
             found && /^```c$/ { inside = 1; next }
             inside && /^```$/ { exit }
             inside { print }' "${1:?PAGE}")
[[ -n $shown ]] || { echo "check_readme_example: no example block in $1" >&2; exit 1; }
diff <(echo "$shown") "${2:?example}" >&2 || {
    echo "check_readme_example: the example in $1 differs from $2" >&2
    exit 1
}
