#!/usr/bin/env bash
# The examples check: every code block of README.md and docs/ is a part of a
# file (scripts/doc_blocks.py), and every example program of examples/, built
# in BUILD, runs against the mock lobby server and does what it says
# (socks5_lobby through microsocks, started by scripts/proxies.sh unless
# ZEFFRAM_MICROSOCKS_PORT names one already).
#
#   bash scripts/examples.sh [BUILD]      (default: build/release, built with
#                                          its tools and examples)

set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 2
case ${1:-} in
    -h | --help) sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
BUILD=${1:-build/release}
BIN=$BUILD/bin
OUT=$BUILD/examples-check
mkdir -p "$OUT"

# shellcheck source=scripts/mock_server.sh
. "$ROOT/scripts/mock_server.sh"
PROXIES=0
cleanup() {
    zeffram_mock_stop
    ((PROXIES)) && zeffram_proxies_stop
    return 0
}
trap cleanup EXIT

FAILED=0
PASSED=0
fail() { echo "examples: FAILED: $*"; FAILED=$((FAILED + 1)); }

python3 scripts/doc_blocks.py || fail "code blocks of README.md and docs/"

# run NAME SCRIPT CLIENT-EXPECT SERVER-EXPECT ARGS...: runs the example NAME
# with ARGS (@PORT@ stands for the mock server's port) against a mock server
# with SCRIPT ('-' for none); its output must match the extended regex
# CLIENT-EXPECT and the server's SERVER-EXPECT.
run() {
    local name=$1 script=$2 client=$3 server=$4
    shift 4
    local opts=() args=() a
    [[ $script == - ]] || opts=(--script "$script")
    [[ -x $BIN/$name ]] || { fail "$name is not built in $BIN"; return; }
    zeffram_mock_start "$BIN/zeffram-mock-server" "$OUT/$name.server" "${opts[@]}" ||
        { fail "$name: the mock server did not start"; return; }
    for a in "$@"; do args+=("${a//@PORT@/$MOCK_PORT}"); done
    if ! timeout 60 "$BIN/$name" "${args[@]}" >"$OUT/$name.out" 2>&1 </dev/null; then
        cat "$OUT/$name.out" "$OUT/$name.server"
        zeffram_mock_stop
        fail "$name exited with an error"
        return
    fi
    zeffram_mock_wait || fail "$name: the mock server ended with an error"
    if ! grep -Eq "$client" "$OUT/$name.out"; then
        cat "$OUT/$name.out"
        fail "$name did not print /$client/"
    elif ! grep -Eq "$server" "$OUT/$name.server"; then
        cat "$OUT/$name.server"
        fail "the mock server did not see /$server/ from $name"
    else
        echo "examples: $name OK"
        PASSED=$((PASSED + 1))
    fi
}

run quick_start examples/lobby.script '^command 291, ' 'V110 0x0123 seq [0-9]+ len 3' @PORT@
run hello_lobby - 'reply to command 2: .*"Login ok"' 'Login \(0x0002\) len 39: user="alice"' \
    127.0.0.1 @PORT@
run login_session examples/login_session.script '^logged in as alice, user id 7$' \
    'Logout \(0x0003\) len 4: userId=7' 127.0.0.1 @PORT@
run seat_packages examples/seat_packages.script '^table 5, seat 2: bob \(10 of 10 bytes read\)$' \
    'V110 0x0123 seq [0-9]+ len 9 .* ok: 2a 00 00 00 03 00 62 6f 62' 127.0.0.1 @PORT@

if [[ -z ${ZEFFRAM_MICROSOCKS_PORT:-} ]]; then
    # shellcheck source=scripts/proxies.sh
    . "$ROOT/scripts/proxies.sh"
    if zeffram_proxies_start; then PROXIES=1; else fail "the SOCKS proxies did not start"; fi
fi
if [[ -n ${ZEFFRAM_MICROSOCKS_PORT:-} ]]; then
    run socks5_lobby - '^command 28 through the proxy$' 'GetClientVer \(0x001C\)' \
        127.0.0.1 "$ZEFFRAM_MICROSOCKS_PORT" 127.0.0.1 @PORT@
fi

# Every example of examples/ must have been run above.
for source in examples/*.cpp; do
    name=${source#examples/}
    name=${name%.cpp}
    [[ -f $OUT/$name.out ]] || fail "examples/$name.cpp is not run by scripts/examples.sh"
done
echo "examples: $PASSED passed, $FAILED failed"
((FAILED == 0))
