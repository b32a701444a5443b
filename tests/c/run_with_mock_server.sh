#!/usr/bin/env bash
# Runs a C client against a fresh mock lobby server for one client and checks
# what the server decoded.
#
#   run_with_mock_server.sh [--emulator=CMD] [--script=FILE] MOCK-SERVER PROGRAM
#
# PROGRAM gets "127.0.0.1 PORT". With --emulator (Wine in a cross build) both
# run under it; an empty CMD means none. With --script the server answers as
# the script says, to any number of clients, and only the program's result
# counts. Exits non-zero when the program
# fails, the server does not start or end, or a request line is missing from
# the server's output.
set -uo pipefail

EMULATOR=()
if [[ ${1:-} == --emulator=* ]]; then
    [[ -n ${1#--emulator=} ]] && EMULATOR=("${1#--emulator=}")
    shift
fi
SCRIPT=()
if [[ ${1:-} == --script=* ]]; then
    SCRIPT=(--script "${1#--script=}")
    shift
fi
MOCK=${1:?mock server}
PROGRAM=${2:?program}

OUT=$(mktemp "${TMPDIR:-/tmp}/zeffram-mock.XXXXXX")
MOCK_PID=""
cleanup() {
    [[ -n $MOCK_PID ]] && kill "$MOCK_PID" 2>/dev/null
    rm -f "$OUT"
}
trap cleanup EXIT
fail() {
    echo "run_with_mock_server: $*" >&2
    echo "---- mock server output ----" >&2
    cat "$OUT" >&2
    exit 1
}

if ((${#SCRIPT[@]})); then
    "${EMULATOR[@]}" "$MOCK" "${SCRIPT[@]}" </dev/null >"$OUT" 2>&1 &
else
    "${EMULATOR[@]}" "$MOCK" --exit-after 1 </dev/null >"$OUT" 2>&1 &
fi
MOCK_PID=$!
PORT=""
# Up to 60 s: a first Wine process may take a while.
for ((i = 0; i < 1200; i++)); do
    PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)\r\{0,1\}$/\1/p' "$OUT")
    [[ -n $PORT ]] && break
    kill -0 "$MOCK_PID" 2>/dev/null || fail "the mock server ended before listening"
    sleep 0.05
done
[[ -n $PORT ]] || fail "the mock server did not start"

"${EMULATOR[@]}" "$PROGRAM" 127.0.0.1 "$PORT" </dev/null || fail "${PROGRAM##*/} failed"
((${#SCRIPT[@]})) && exit 0  # the cleanup stops the server
wait "$MOCK_PID" || { MOCK_PID=""; fail "the mock server ended with an error"; }
MOCK_PID=""

# What the server must have decoded: the example's login, and for the full
# test a selection of fields of every kind (texts arrive as UTF-8, a
# malformed byte as U+FFFD; after zf_reset_counter the numbered frames count
# from 1).
expected=('V100 Login (0x0002) len 39: user="alice"')
if [[ ${PROGRAM##*/} == *c_api_test* ]]; then
    expected+=(
        'V100 SendChatMsg (0x0015) len 21: first=1 fourth=3 fifth=4 second=2 message="héllo"'
        'V100 SitSeat (0x0008) len 14: table=1 second=2 third=3 fourth=4 text="a�b"'
        'V100 LeavSeat (0x0009) len 6: table=258 second=5 third=6'
        'V100 AccessBank (0x0018) len 28: first=1 password=d29e9e1676c2b9d01b1e10adce084822 amount=-100'
        'V100 BankTransport (0x0023) len 12: first=1 amount=60'
        'V100 UnBindHardwareId (0x001A) len 38: first=1 second=4144e195f46de78a3623da7364d04f11 third="b"'
        'ok: first=1 third=-1 text="00-11"'
        'V110 BanMac (0x4003) seq 1 len 15 trailer 0x8D375584 ok: first=1 third=-1 text="00-22"'
        'V110 BanMac (0x4003) seq 2 len 15 trailer 0x5AB52D2D ok: first=1 third=-1 text="00-22"'
        'V100 LeaveHall (0x0016) len 4: userId=7'
        'V100 QueryScoreMoney (0x0022) len 4: first=5'
        'V100 Logout (0x0003) len 4: userId=9'
        'V100 Logout (0x0003) len 4: userId=8'
    )
fi
for line in "${expected[@]}"; do
    grep -qF -- "$line" "$OUT" || fail "the server did not decode: $line"
done
grep -q 'malformed\|garbage' "$OUT" && fail "the server saw malformed input"
grep -q 'first=77 second=77' "$OUT" && fail "a frame dropped by zf_clear_send_queue was sent"
exit 0
