# shellcheck shell=bash
# apt-get for the set-up scripts (test.sh, demo.sh). Source it from bash,
# then
#     zeffram_apt_get ARGS...
# runs `apt-get ARGS` non-interactively, as root (through sudo otherwise),
# waiting up to ZEFFRAM_APT_LOCK_WAIT seconds for the package manager's lock
# when another process holds it (a freshly booted machine often runs its own
# updates) instead of failing at once;
#     zeffram_packages [NEED ...]
# prints the names in scripts/packages.txt whose need (demo, build, test) is
# one of NEED, or every name without one; and
#     zeffram_missing PACKAGE...
# prints those of PACKAGE that dpkg does not list as installed.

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

zeffram_packages() {
    local list
    list=$(dirname "${BASH_SOURCE[0]}")/packages.txt
    awk -v needs=" $* " '
        { sub(/#.*/, "") }
        NF == 0 { next }
        NF != 2 || $2 !~ /^(demo|build|test)$/ {
            printf "%s:%d: want PACKAGE NEED (demo, build or test)\n", FILENAME, FNR > "/dev/stderr"
            bad = 1
            exit 1
        }
        needs == "  " || index(needs, " " $2 " ") { print $1 }
        END { exit bad }' "$list"
}

zeffram_missing() {
    local p
    for p in "$@"; do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) == installed ]] || echo "$p"
    done
}
