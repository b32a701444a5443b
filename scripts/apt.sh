# shellcheck shell=bash
# apt-get for the set-up scripts (test.sh, demo.sh). Source it from bash,
# then
#     zeffram_apt_get ARGS...
# runs `apt-get ARGS` non-interactively, as root (through sudo otherwise),
# waiting up to ZEFFRAM_APT_LOCK_WAIT seconds for the package manager's lock
# when another process holds it (a freshly booted machine often runs its own
# updates) instead of failing at once.

ZEFFRAM_APT_LOCK_WAIT=600

zeffram_apt_get() {
    local sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || { echo "not root and no sudo: cannot run apt-get $*" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "apt-get $1 (waits up to $ZEFFRAM_APT_LOCK_WAIT s for the package manager's lock if another process holds it)"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout="$ZEFFRAM_APT_LOCK_WAIT" "$@" </dev/null
}
