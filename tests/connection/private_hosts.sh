#!/usr/bin/env bash
# Runs the PrivateHosts tests of the connection suite with a hosts file of
# their own: in a private mount namespace (unshare -m) a temporary file that
# gives zeffram-dual.test 127.0.0.1 and ::1, and zeffram-v6only.test ::1
# only, is bind-mounted over /etc/hosts; the system's own file is untouched.
#
#   private_hosts.sh [--emulator=PROGRAM] SUITE_BINARY
#
# Needs root (for unshare and mount); exits 77, which CTest counts as
# skipped, where that is not available.
set -euo pipefail

emulator=()
if [[ ${1:-} == --emulator=* ]]; then
    [[ -n ${1#--emulator=} ]] && emulator=("${1#--emulator=}")
    shift
fi
binary=${1:?usage: private_hosts.sh [--emulator=PROGRAM] SUITE_BINARY}

if [[ $(id -u) != 0 ]] || ! unshare -m true 2>/dev/null; then
    echo "skipped: a private hosts file needs root (unshare -m and mount --bind)"
    exit 77
fi

hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
{
    cat /etc/hosts
    printf '127.0.0.1 zeffram-dual.test\n::1 zeffram-dual.test\n::1 zeffram-v6only.test\n'
} >"$hosts"

# shellcheck disable=SC2016 # expanded by the inner shell
ZEFFRAM_PRIVATE_HOSTS=1 unshare -m sh -c 'mount --bind "$1" /etc/hosts && shift && exec "$@"' sh "$hosts" \
    "${emulator[@]}" "$binary" --gtest_filter='PrivateHosts.*'
