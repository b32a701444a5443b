# shellcheck shell=bash
# Wine for the Windows runs: a private prefix with one persistent Wine server.
#
# Source it from bash and call the functions:
#     . scripts/wine.sh
#     zeffram_wine_start PREFIX && trap zeffram_wine_stop EXIT
#     ... run Windows executables with "$ZEFFRAM_WINE" PROGRAM.exe ...
#     zeffram_wine_stop
#
# zeffram_wine_start boots PREFIX (created when missing; ~17 s the first
# time), exports WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES, and starts the
# prefix's server as a child of the calling shell, so that each Wine process
# costs tenths of a second instead of seconds. zeffram_wine_server_died tells
# whether that server has ended since, and zeffram_wine_restart replaces a
# server that died. zeffram_wine_stop ends the server and every process
# attached to it; it is safe to call more than once.

ZEFFRAM_WINE=/usr/lib/wine/wine64
_zf_wineserver=/usr/lib/wine/wineserver
_zf_wine_prefix=""
_zf_wine_pid=""

_zf_wine_log() { echo "wine.sh: $*" >&2; }

zeffram_wine_start() {
    export WINEPREFIX=$1 WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml="
    _zf_wine_prefix=$1
    mkdir -p "$WINEPREFIX" || return 1
    # Wine's service processes keep the stdio of the Wine process that started
    # them: with stdio on a pipe (CTest's) they would hold it open and a test
    # would "time out". So every start-up step runs on /dev/null.
    _zf_wine_log "booting $WINEPREFIX"
    "$ZEFFRAM_WINE" wineboot --init </dev/null >/dev/null 2>&1 || { _zf_wine_log "wineboot failed"; return 1; }
    "$_zf_wineserver" -w
    local log=$WINEPREFIX/wineserver.log i
    "$_zf_wineserver" -f -p </dev/null >>"$log" 2>&1 &
    _zf_wine_pid=$!
    # Until it listens: a Wine process started before would start a server of
    # its own and ours would then exit.
    for ((i = 0; i < 200; i++)); do
        zeffram_wine_server_died && { _zf_wine_log "the Wine server did not start, see $log"; return 1; }
        find "/proc/$_zf_wine_pid/fd" -lname 'socket:*' 2>/dev/null | grep -q . && break
        sleep 0.1
    done
    "$ZEFFRAM_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || { _zf_wine_log "Wine warm-up failed"; return 1; }
}

# True when the server zeffram_wine_start started has ended; false before a
# start. The shell's own list of running jobs tells, not the process id,
# which the kernel soon gives to another process (test threads use ids fast).
zeffram_wine_server_died() {
    [[ -n $_zf_wine_pid ]] || return 1
    local running
    running=$(jobs -rp)
    [[ $'\n'$running$'\n' != *$'\n'$_zf_wine_pid$'\n'* ]]
}

zeffram_wine_stop() {
    [[ -n $_zf_wine_prefix ]] || return 0
    WINEPREFIX=$_zf_wine_prefix "$_zf_wineserver" -k 2>/dev/null || true
    WINEPREFIX=$_zf_wine_prefix "$_zf_wineserver" -w 2>/dev/null || true
    wait "$_zf_wine_pid" 2>/dev/null || true
    _zf_wine_prefix="" _zf_wine_pid=""
}

# zeffram_wine_restart: after the server died, ends every Wine process of this
# prefix (those attached to the dead server hang, and `wineserver -k` reaches
# only a live server) and starts a new server. A process belongs to the prefix
# when its executable is Wine's and its environment names the prefix.
zeffram_wine_restart() {
    local prefix=$_zf_wine_prefix env pid exe
    [[ -n $prefix ]] || return 1
    for env in /proc/[0-9]*/environ; do
        pid=${env#/proc/}
        pid=${pid%/environ}
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
        [[ $exe == /usr/lib/wine/* ]] || continue
        tr '\0' '\n' <"$env" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && kill -9 "$pid" 2>/dev/null
    done
    wait "$_zf_wine_pid" 2>/dev/null || true
    _zf_wine_pid=""
    zeffram_wine_start "$prefix"
}
