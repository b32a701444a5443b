#!/usr/bin/env bash
# The README's commands on a machine that has nothing: a minimal Debian root
# (debootstrap --variant=minbase, from the mirror this machine's apt uses),
# a clean clone of the repository's committed HEAD in it, then, inside it as
# a new user would: `bash scripts/demo.sh` to its "demo: OK" line, the
# README's install from source (its Install section's first sh block, run as
# written) and a separate project built against the installed library
# (tests/consumer) whose example client logs in to the installed mock server.
# Between the demo and the install, the default build's configuration must
# name the missing GoogleTest and -DZEFFRAM_BUILD_TESTS=OFF.
#
# Needs root (debootstrap, chroot, mount); exits with 77 when it cannot run.
# The root is made once and kept as a tarball in build/fresh/; each run
# unpacks a new copy. Run `bash scripts/fresh.sh --help` for the options.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
WORK=$ROOT/build/fresh
JOBS=$(nproc)

usage() {
    cat <<EOF
Usage: bash scripts/fresh.sh [--jobs N]

Makes (once, cached as $WORK/minbase-CODENAME.tar.gz) a minimal Debian root,
unpacks a new copy in $WORK/root, clones the committed HEAD into it and runs
there: bash scripts/demo.sh, the README's install from source into
/usr/local, and tests/consumer built against it with its client run against
the installed mock server. Logs: $WORK/*.log.

Options:
  --jobs N    parallel build jobs in the root (default: nproc)
  -h, --help  this text

Needs root; exit status 77 (skipped) when not root.
EOF
}

while (($#)); do
    case $1 in
        -h | --help) usage; exit 0 ;;
        --jobs)
            [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "fresh.sh: --jobs needs a number" >&2; exit 2; }
            JOBS=$2
            shift
            ;;
        *) echo "fresh.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

skip() { echo "fresh suite: skipped: $*"; exit 77; }
fail() { echo "fresh: FAILED: $*" >&2; exit 1; }
step() { printf '[%4d s] %s\n' "$SECONDS" "$*"; }

((EUID == 0)) || skip "needs root (debootstrap, chroot and mount)"
command -v debootstrap >/dev/null || fail "no debootstrap (scripts/packages.txt lists it)"

# The Debian mirror of this machine's apt: the first URI of a stanza of
# debian.sources whose suites hold the release itself (not -security).
# shellcheck source=/dev/null  # the system's file
CODENAME=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $CODENAME ]] || fail "no VERSION_CODENAME in /etc/os-release"
mirror() {
    local f=/etc/apt/sources.list.d/debian.sources
    if [[ -r $f ]]; then
        awk -v suite="$CODENAME" '
            /^[[:space:]]*$/ { if (uri != "" && ok) exit; uri = ""; ok = 0; next }
            $1 == "URIs:" { uri = $2 }
            $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == suite) ok = 1 }
            END { if (uri != "" && ok) print uri }' "$f"
    fi
    if [[ -r /etc/apt/sources.list ]]; then
        awk -v suite="$CODENAME" '$1 == "deb" && $3 == suite { print $2; exit }' /etc/apt/sources.list
    fi
}
MIRROR=$(mirror | head -n 1)
[[ -n $MIRROR ]] || fail "no Debian mirror for $CODENAME in /etc/apt/sources.list.d/debian.sources"

mkdir -p "$WORK"
TARBALL=$WORK/minbase-$CODENAME.tar.gz
NEWROOT=$WORK/root

# Whatever is mounted below the root goes away on every way out.
unmount_all() {
    local m
    for m in "$NEWROOT/proc" "$WORK/bootstrap/proc"; do
        if mountpoint -q "$m" 2>/dev/null; then umount -l "$m" || true; fi
    done
}
trap unmount_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
unmount_all

if [[ ! -s $TARBALL ]]; then
    step "making a minimal $CODENAME root from $MIRROR (debootstrap --variant=minbase, once)"
    rm -rf "$WORK/bootstrap"
    debootstrap --variant=minbase "$CODENAME" "$WORK/bootstrap" "$MIRROR" >"$WORK/debootstrap.log" 2>&1 ||
        { tail -n 30 "$WORK/debootstrap.log" >&2; fail "debootstrap, see $WORK/debootstrap.log"; }
    unmount_all
    tar -C "$WORK/bootstrap" --numeric-owner -czf "$TARBALL.tmp" . && mv "$TARBALL.tmp" "$TARBALL"
    rm -rf "$WORK/bootstrap"
fi

step "unpacking a new root in $NEWROOT"
rm -rf "$NEWROOT"
mkdir -p "$NEWROOT"
tar -C "$NEWROOT" --numeric-owner -xzf "$TARBALL"

HEAD=$(git rev-parse HEAD)
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
    echo "fresh.sh: the working tree has uncommitted changes; the root gets the committed HEAD ${HEAD:0:12}"
fi
step "cloning ${HEAD:0:12} into the root"
git clone -q --no-checkout "$ROOT" "$NEWROOT/root/zeffram"
git -C "$NEWROOT/root/zeffram" checkout -q --detach "$HEAD"

# The README's install from source as written; `sudo` is the root's own
# shell (there is none in a minimal root, and no need for one).
awk '/^## / { inside = ($0 == "## Install") }
     inside && /^```sh$/ { block = 1; next }
     block && /^```$/ { exit }
     block { print }' "$NEWROOT/root/zeffram/README.md" >"$NEWROOT/root/readme-install.sh"
[[ -s $NEWROOT/root/readme-install.sh ]] || fail "no sh block in the README's Install section"
sed -i '1i sudo() { "$@"; }' "$NEWROOT/root/readme-install.sh"

cat >"$NEWROOT/root/consumer.sh" <<'EOF'
# A project of its own against the installed library, its client against the
# installed mock server.
set -euo pipefail
cd /root/zeffram
ldconfig
cmake -S tests/consumer -B /root/consumer -DCMAKE_BUILD_TYPE=Release
cmake --build /root/consumer --parallel "$(nproc)"
. scripts/mock_server.sh
zeffram_mock_start /usr/local/bin/zeffram-mock-server /root/mock-server.out
/root/consumer/hello_lobby 127.0.0.1 "$MOCK_PORT"
zeffram_mock_wait
grep -q 'V100 Login (0x0002) len 39: user="alice"' /root/mock-server.out
for page in zeffram-cli zeffram-mock-server; do
    [[ -f /usr/local/share/man/man1/$page.1 ]] || { echo "no man page $page.1" >&2; exit 1; }
done
echo "consumer: OK"
EOF

# The README's package line names what the default build needs.
# shellcheck source=scripts/apt.sh
. "$ROOT/scripts/apt.sh"
readme=$(sed -n 's/^sudo apt-get install //p' "$NEWROOT/root/readme-install.sh" | tr ' ' '\n' | sort)
want=$(zeffram_packages demo build | sort)
[[ $readme == "$want" ]] ||
    fail "the README's apt-get line differs from scripts/packages.txt's demo and build packages: $(
        diff <(echo "$want") <(echo "$readme") | sed -n 's/^[<>] //p' | paste -sd ' ')"

# apt-get answers its own question as a user at the terminal would, and
# installs no recommended packages (so that none hides a missing one).
printf 'APT::Get::Assume-Yes "true";\nAPT::Install-Recommends "false";\n' \
    >"$NEWROOT/etc/apt/apt.conf.d/90fresh"
cp /etc/resolv.conf "$NEWROOT/etc/resolv.conf"
mount -t proc proc "$NEWROOT/proc"

# in_root LOG CMD: runs the shell command CMD in the root with a bare
# environment; nproc there gives --jobs.
in_root() {
    local log=$1
    shift
    if ! chroot "$NEWROOT" /usr/bin/env -i PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive OMP_NUM_THREADS="$JOBS" bash -c "$1" >"$log" 2>&1 </dev/null; then
        echo "---- last lines of $log ----"
        tail -n 40 "$log"
        return 1
    fi
}

step "bash scripts/demo.sh in the root"
in_root "$WORK/demo.log" 'cd /root/zeffram && bash scripts/demo.sh' || fail "demo.sh, see $WORK/demo.log"
grep -qx 'demo: OK' "$WORK/demo.log" || fail "no 'demo: OK' line in $WORK/demo.log"

# What the demo installed builds no tests: the default configuration says
# what is missing and how to do without.
step "configuring the default build without GoogleTest in the root"
if in_root "$WORK/no-gtest.log" 'cd /root/zeffram && cmake -S . -B /root/no-gtest' >/dev/null; then
    fail "the default build configured without GoogleTest, see $WORK/no-gtest.log"
fi
if ! grep -q 'GoogleTest not found: install libgtest-dev and libgmock-dev' "$WORK/no-gtest.log" ||
    ! grep -q -- '-DZEFFRAM_BUILD_TESTS=OFF' "$WORK/no-gtest.log"; then
    fail "no word of GoogleTest and -DZEFFRAM_BUILD_TESTS=OFF in $WORK/no-gtest.log"
fi

step "the README's install from source in the root"
in_root "$WORK/install.log" 'cd /root/zeffram && bash -euxo pipefail /root/readme-install.sh' ||
    fail "the README's install, see $WORK/install.log"

step "a project built against the installed library in the root"
in_root "$WORK/consumer.log" 'bash /root/consumer.sh' || fail "the consumer, see $WORK/consumer.log"

unmount_all
rm -rf "$NEWROOT"
echo "fresh: OK (demo, the README's install, a consumer; $SECONDS s)"
