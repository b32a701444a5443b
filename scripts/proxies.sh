# shellcheck shell=bash
# Real SOCKS proxies on loopback for the proxy_real test suite.
#
# Source it from bash and call the functions:
#     . scripts/proxies.sh
#     zeffram_proxies_start && trap zeffram_proxies_stop EXIT
#     ... run the tests ...
#     zeffram_proxies_stop
# or run a command between start and stop:
#     bash scripts/proxies.sh run ctest --test-dir build -L proxy_real
#
# zeffram_proxies_start starts, each on a free 127.0.0.1 port:
#   - Dante, SOCKS4 and SOCKS5 without authentication  -> ZEFFRAM_DANTE_PORT
#   - Dante, SOCKS5 with RFC 1929 user/password checked by PAM against a
#     throwaway password file                          -> ZEFFRAM_DANTE_AUTH_PORT
#   - microsocks, SOCKS5 with user/password            -> ZEFFRAM_MICROSOCKS_PORT
# and exports ZEFFRAM_PROXY_USER / ZEFFRAM_PROXY_PASSWORD, the credentials both
# authenticating proxies accept. Needs root (PAM service file, Dante's
# privileged user), dante-server, microsocks, libpam-pwdfile and openssl.
# zeffram_proxies_stop stops them by pid and removes every file it made,
# /etc/pam.d/<service> included; it is safe to call more than once.

_zf_proxy_dir=""
_zf_proxy_pids=""
_zf_pam_service=""

_zf_log() { echo "proxies.sh: $*" >&2; }

# True when something accepts TCP connections on 127.0.0.1:$1.
_zf_accepts() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

_zf_random_port() {
    echo $((20000 + (RANDOM * 32768 + RANDOM) % 40000))
}

# _zf_launch NAME PORTVAR PREPARE CMD...: runs the command on a free port (the
# word @PORT@ in it stands for the port; PREPARE, a function or :, is called
# with the port first), retrying with another port when the proxy exits at
# once (port taken), and waits until it accepts. Sets and exports PORTVAR and
# records the pid.
_zf_launch() {
    local name=$1 portvar=$2 prepare=$3
    shift 3
    local attempt port pid i arg
    local -a cmd
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$(_zf_random_port)
        if _zf_accepts "$port"; then
            continue
        fi
        "$prepare" "$port" || return 1
        cmd=()
        for arg in "$@"; do
            cmd+=("${arg//@PORT@/$port}")
        done
        "${cmd[@]}" </dev/null >"$_zf_proxy_dir/$name.out" 2>&1 &
        pid=$!
        # Up to 10 s for the proxy to accept, as long as it lives.
        for ((i = 0; i < 200; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            if _zf_accepts "$port"; then
                # Still alive: the listener is ours, not another process's.
                if kill -0 "$pid" 2>/dev/null; then
                    _zf_proxy_pids="$_zf_proxy_pids $pid"
                    printf -v "$portvar" '%s' "$port"
                    export "${portvar?}"
                    return 0
                fi
                break
            fi
            sleep 0.05
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        _zf_log "$name did not start on port $port (attempt $attempt):"
        cat "$_zf_proxy_dir/$name.out" "$_zf_proxy_dir/$name.log" 2>/dev/null | sed 's/^/    /' >&2
    done
    _zf_log "giving up on $name"
    return 1
}

# _zf_dante_conf FILE PORT METHOD: a Dante configuration for loopback only.
_zf_dante_conf() {
    local file=$1 port=$2 method=$3 pam=""
    if [ "$method" = pam.username ]; then
        pam="  pam.servicename: $_zf_pam_service"
    fi
    cat >"$file" <<EOF
logoutput: ${file%.conf}.log
internal: 127.0.0.1 port = $port
external: 127.0.0.1
socksmethod: $method
clientmethod: none
user.privileged: root
user.unprivileged: nobody
client pass {
  from: 127.0.0.1/32 to: 127.0.0.1/32
}
socks pass {
  from: 127.0.0.1/32 to: 127.0.0.0/8
  command: connect
$pam
  log: connect error
}
socks block {
  from: 0/0 to: 0/0
  log: connect error
}
EOF
}

zeffram_proxies_start() {
    local tool
    for tool in danted microsocks openssl; do
        if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
            _zf_log "$tool not found (apt-get install -y dante-server microsocks libpam-pwdfile openssl)"
            return 1
        fi
    done
    _zf_proxy_dir=$(mktemp -d /tmp/zeffram-proxies.XXXXXX) || return 1
    chmod 755 "$_zf_proxy_dir"  # Dante's unprivileged children write the log
    export ZEFFRAM_PROXY_USER=zeffram
    ZEFFRAM_PROXY_PASSWORD="zf-$(openssl rand -hex 8)" || return 1
    export ZEFFRAM_PROXY_PASSWORD
    # PAM looks service names up in lower case.
    _zf_pam_service=$(printf 'zeffram-socks-%s-%s' "$$" "${_zf_proxy_dir##*.}" | tr '[:upper:]' '[:lower:]')

    local passwd="$_zf_proxy_dir/socks.passwd"
    printf '%s:%s\n' "$ZEFFRAM_PROXY_USER" "$(openssl passwd -6 "$ZEFFRAM_PROXY_PASSWORD")" \
        >"$passwd" || return 1
    chmod 600 "$passwd"
    printf 'auth required pam_pwdfile.so nodelay pwdfile=%s\naccount required pam_permit.so\n' \
        "$passwd" >"/etc/pam.d/$_zf_pam_service" || {
        _zf_pam_service=""
        zeffram_proxies_stop
        return 1
    }

    local danted
    danted=$(command -v danted || echo /usr/sbin/danted)
    if ! _zf_launch dante-open ZEFFRAM_DANTE_PORT _zf_dante_open \
        "$danted" -f "$_zf_proxy_dir/dante-open.conf" -p "$_zf_proxy_dir/dante-open.pid" ||
        ! _zf_launch dante-auth ZEFFRAM_DANTE_AUTH_PORT _zf_dante_auth \
            "$danted" -f "$_zf_proxy_dir/dante-auth.conf" -p "$_zf_proxy_dir/dante-auth.pid" ||
        ! _zf_launch microsocks ZEFFRAM_MICROSOCKS_PORT : microsocks -i 127.0.0.1 -p @PORT@ \
            -u "$ZEFFRAM_PROXY_USER" -P "$ZEFFRAM_PROXY_PASSWORD"; then
        zeffram_proxies_stop
        return 1
    fi
    _zf_log "Dante $ZEFFRAM_DANTE_PORT, Dante with authentication $ZEFFRAM_DANTE_AUTH_PORT," \
        "microsocks $ZEFFRAM_MICROSOCKS_PORT"
}

_zf_dante_open() { _zf_dante_conf "$_zf_proxy_dir/dante-open.conf" "$1" none; }
_zf_dante_auth() { _zf_dante_conf "$_zf_proxy_dir/dante-auth.conf" "$1" pam.username; }

zeffram_proxies_stop() {
    local pid
    for pid in $_zf_proxy_pids; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true  # microsocks exits with 143 on SIGTERM
    done
    _zf_proxy_pids=""
    if [ -n "$_zf_pam_service" ]; then
        rm -f "/etc/pam.d/$_zf_pam_service"
        _zf_pam_service=""
    fi
    if [ -n "$_zf_proxy_dir" ]; then
        rm -rf "$_zf_proxy_dir"
        _zf_proxy_dir=""
    fi
    unset ZEFFRAM_DANTE_PORT ZEFFRAM_DANTE_AUTH_PORT ZEFFRAM_MICROSOCKS_PORT \
        ZEFFRAM_PROXY_USER ZEFFRAM_PROXY_PASSWORD
}

# Run directly: "bash scripts/proxies.sh run CMD..." starts the proxies, runs
# the command with the variables set, stops them and exits with its status.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    if [ "${1-}" != run ] || [ $# -lt 2 ]; then
        echo "usage: bash $0 run COMMAND [ARGS...]   (or source it and call zeffram_proxies_start)" >&2
        exit 2
    fi
    shift
    trap zeffram_proxies_stop EXIT
    trap 'exit 130' INT TERM
    zeffram_proxies_start || exit 1
    status=0
    "$@" || status=$?
    exit "$status"
fi
