# shellcheck shell=bash
# The mock lobby server for the script checks (consumer.sh, examples.sh).
# Source it from bash, then:
#     zeffram_mock_start MOCK-BINARY OUTPUT-FILE [SERVER-OPTIONS...]
# starts the server (for one client: --exit-after 1) on a free loopback port,
# with its output in OUTPUT-FILE, and sets MOCK_PID and MOCK_PORT; false when
# it did not start (its output is then on stderr).
#     zeffram_mock_wait
# waits for it to end by itself and is false when it ended with an error;
#     zeffram_mock_stop
# ends it if it still runs (safe to call at any time).

MOCK_PID=""
MOCK_PORT=""

zeffram_mock_start() {
    local mock=$1 out=$2 i
    shift 2
    # Emptied here, not by the child's redirection: the loop below must not
    # read the port of an earlier run from the same file.
    : >"$out"
    "$mock" --exit-after 1 "$@" </dev/null >>"$out" 2>&1 &
    MOCK_PID=$!
    MOCK_PORT=""
    for ((i = 0; i < 400; i++)); do
        MOCK_PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out")
        [[ -n $MOCK_PORT ]] && return 0
        kill -0 "$MOCK_PID" 2>/dev/null || break
        sleep 0.05
    done
    cat "$out" >&2
    zeffram_mock_stop
    return 1
}

zeffram_mock_wait() {
    local rc=0
    wait "$MOCK_PID" || rc=1
    MOCK_PID=""
    return $rc
}

zeffram_mock_stop() {
    [[ -n $MOCK_PID ]] || return 0
    kill "$MOCK_PID" 2>/dev/null
    wait "$MOCK_PID" 2>/dev/null
    MOCK_PID=""
    return 0
}
