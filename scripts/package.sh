#!/usr/bin/env bash
# The Debian packages and their test: builds the source package debian/ from
# a copy of the tree (build/deb/zeffram-VERSION) with
# `dpkg-buildpackage -us -uc` (the source package and the binary packages
# libzeffram0.3, libzeffram-dev, zeffram-tools; the build checks the
# library's symbols against debian/libzeffram0.3.symbols), checks what the
# packages promise (Multi-Arch, the ldconfig trigger without maintainer
# scripts, the tools depending on the runtime package, the hardening flags,
# the symbols check failing on a missing symbol), fails on any error or
# warning of `lintian --pedantic`, and then installs them with dpkg into a
# throw-away root: a private mount namespace in which /usr, /etc and /var are
# overlays on a tmpfs, so that nothing on the machine changes (not
# /etc/ld.so.cache either, which the packages' ldconfig trigger rewrites).
# There, with no environment variable pointing anywhere, it
#   - builds tests/consumer with find_package (the C++ and C examples) and
#     the C example with pkg-config alone, and runs each against the
#     packaged mock server;
#   - runs zeffram-cli --version and a zeffram-cli exchange with the mock
#     server;
#   - installs python/ into a virtual environment and imports it, which must
#     load the packaged library.
# Needs root (mount namespaces and overlays).
#
#   bash scripts/package.sh [--jobs N]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
export LC_ALL=C.UTF-8

JOBS=4
INSIDE=""
while (($#)); do
    case $1 in
        --jobs) JOBS=$2; shift ;;
        --inside) INSIDE=$2; shift ;;  # the second half, run by the first
        -h | --help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

BUILD=$ROOT/build/deb
step() { echo "package: $*"; }
fail() { echo "package: FAIL: $*" >&2; exit 1; }

# ---- inside the throw-away root ------------------------------------------------

if [[ -n $INSIDE ]]; then
    W=$INSIDE
    mount -t tmpfs -o size=1g zeffram-package "$W"
    for d in usr etc var; do
        mkdir -p "$W/$d.upper" "$W/$d.work"
        mount -t overlay overlay -o "lowerdir=/$d,upperdir=$W/$d.upper,workdir=$W/$d.work" "/$d"
    done
    step "installing $(cd "$BUILD" && echo ./*.deb) into the throw-away root"
    dpkg -i "$BUILD"/*.deb >"$W/dpkg.log" 2>&1 || { cat "$W/dpkg.log"; fail "dpkg -i"; }
    ldconfig -p | grep -q 'libzeffram\.so\.[0-9.]* ' ||
        fail "the loader cache does not know the packaged library"
    unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH ZEFFRAM_LIBRARY ZEFFRAM_MOCK_SERVER

    # shellcheck source=scripts/mock_server.sh
    . "$ROOT/scripts/mock_server.sh"
    trap zeffram_mock_stop EXIT
    # against_mock WHAT CMD...: runs CMD HOST PORT against a fresh packaged
    # mock server, which must see the example's login.
    against_mock() {
        local what=$1
        shift
        zeffram_mock_start /usr/bin/zeffram-mock-server "$W/mock.out" || fail "the mock server did not start"
        "$@" 127.0.0.1 "$MOCK_PORT" </dev/null >"$W/client.out" 2>&1 ||
            { cat "$W/client.out" "$W/mock.out"; fail "$what"; }
        zeffram_mock_wait || { cat "$W/mock.out"; fail "the mock server ended with an error ($what)"; }
        grep -q 'V100 Login (0x0002) .*user="alice"' "$W/mock.out" ||
            { cat "$W/mock.out"; fail "the mock server did not see the login of $what"; }
        step "$what: exchanged with the packaged mock server"
    }

    step "building tests/consumer with find_package(zeffram)"
    if ! { cmake -S tests/consumer -B "$W/consumer" -G Ninja && cmake --build "$W/consumer"; } \
        >"$W/consumer.log" 2>&1; then
        cat "$W/consumer.log"
        fail "the consumer did not build against the packages"
    fi
    grep -q "zeffram_DIR:PATH=/usr/lib/" "$W/consumer/CMakeCache.txt" ||
        fail "find_package found zeffram outside /usr/lib"
    against_mock "C++ consumer (find_package)" "$W/consumer/hello_lobby"
    against_mock "C consumer (find_package)" "$W/consumer/hello_lobby_c"

    step "building the C example with pkg-config: $(pkg-config --cflags --libs zeffram)"
    # shellcheck disable=SC2046  # the flags are words
    cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$W/hello_lobby_c" examples/hello_lobby.c \
        $(pkg-config --cflags --libs zeffram) || fail "the C example did not build with pkg-config"
    against_mock "C consumer (pkg-config)" "$W/hello_lobby_c"

    version=$(zeffram-cli --version) || fail "zeffram-cli --version"
    step "zeffram-cli --version: $version"
    [[ $version == *"$(sed -n 's/^#define ZEFFRAM_VERSION_STRING "\(.*\)"/\1/p' include/zeffram/version.h)"* ]] ||
        fail "zeffram-cli reports another version"
    zeffram_mock_start /usr/bin/zeffram-mock-server "$W/mock.out" || fail "the mock server did not start"
    zeffram-cli connect "127.0.0.1:$MOCK_PORT" logout 7 </dev/null >"$W/cli.out" 2>&1 ||
        { cat "$W/cli.out" "$W/mock.out"; fail "zeffram-cli connect"; }
    zeffram_mock_wait || fail "the mock server ended with an error (zeffram-cli)"
    grep -q 'Logout (0x0003) len 4: userId=7' "$W/mock.out" || { cat "$W/mock.out"; fail "zeffram-cli's request"; }
    grep -q 'Logout ok' "$W/cli.out" || { cat "$W/cli.out"; fail "zeffram-cli did not print the reply"; }
    step "zeffram-cli: exchanged with the packaged mock server"
    man -w zeffram-cli >/dev/null 2>&1 || [[ -f /usr/share/man/man1/zeffram-cli.1.gz ]] ||
        fail "no man page for zeffram-cli"

    # Debian's interpreter and its site packages (setuptools), offline.
    /usr/bin/python3 -m venv --system-site-packages "$W/venv"
    # A copy without a bundled library (a pure wheel), with the version file
    # where setup.py looks for it.
    mkdir -p "$W/src/include/zeffram"
    cp include/zeffram/version.h "$W/src/include/zeffram/"
    cp -rL python "$W/src/python"
    find "$W/src/python/zeffram" \( -name '*.so*' -o -name '*.dll' \) -delete
    PIP_DISABLE_PIP_VERSION_CHECK=1 "$W/venv/bin/pip" install --quiet --no-build-isolation --no-index \
        "$W/src/python" || fail "pip install python/"
    path=$(cd "$W" && "$W/venv/bin/python" -c 'import zeffram; print(zeffram.library_path)') ||
        fail "import zeffram"
    step "the Python package imports and loads $path"
    [[ $path == libzeffram.so.* ]] || fail "the Python package did not load the packaged library"
    exit 0
fi

# ---- outside: build, package, lint, then the root ------------------------------

((EUID == 0)) || fail "needs root (a mount namespace with overlays)"
VERSION=$(sed -n 's/^#define ZEFFRAM_VERSION_STRING "\(.*\)"/\1/p' include/zeffram/version.h)
SOURCE=$BUILD/zeffram-$VERSION
step "building the source and binary packages from a copy of the tree in $SOURCE"
# (Not the whole of $BUILD: the test command's log of this suite is there.)
rm -rf "$SOURCE" "$BUILD/unpacked"
rm -f "$BUILD"/*.deb "$BUILD"/zeffram_"$VERSION"*
mkdir -p "$SOURCE"
# The tree as git sees it (tracked and new files, not the ignored build
# folders), so that the source package holds what a clone holds.
git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$SOURCE"
# dh_makeshlibs checks the library's symbols against
# debian/libzeffram0.3.symbols (dpkg-gensymbols -c4: a symbol missing from
# either side fails the build).
(cd "$SOURCE" && DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -us -uc) >"$BUILD/build.log" 2>&1 ||
    { tail -n 60 "$BUILD/build.log"; fail "dpkg-buildpackage (a dpkg-gensymbols diff above: the symbols changed;" \
        "after compatible additions, bash scripts/abi.sh --update records them)"; }
for deb in "$BUILD"/*.deb; do
    step "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) (Multi-Arch: $(dpkg-deb -f "$deb" Multi-Arch)): $(dpkg-deb -c "$deb" | grep -vc '/$') files"
done

# What the packages promise, beyond lintian's own checks.
ARCH=$(dpkg-architecture -qDEB_HOST_ARCH)
RUNTIME=$(sed -n 's/^Package: \(libzeffram[0-9.]*\)$/\1/p' "$SOURCE/debian/control")
deb_of() { echo "$BUILD/${1}_${VERSION}_$ARCH.deb"; }
for p in "$RUNTIME" libzeffram-dev; do
    [[ $(dpkg-deb -f "$(deb_of "$p")" Multi-Arch) == same ]] || fail "$p is not Multi-Arch: same"
done
control=$(dpkg-deb --ctrl-tarfile "$(deb_of "$RUNTIME")" | tar -t | sed 's|^\./||' | grep . | sort | paste -sd ' ')
[[ $control == "control md5sums shlibs symbols triggers" ]] ||
    fail "$RUNTIME's control files are $control (no maintainer scripts expected)"
dpkg-deb -I "$(deb_of "$RUNTIME")" triggers | grep -qx 'activate-noawait ldconfig' ||
    fail "$RUNTIME has no ldconfig trigger"
dpkg-deb -f "$(deb_of zeffram-tools)" Depends | grep -q "$RUNTIME (>= $VERSION)" ||
    fail "zeffram-tools does not depend on $RUNTIME: $(dpkg-deb -f "$(deb_of zeffram-tools)" Depends)"
unpacked=$BUILD/unpacked
for p in "$RUNTIME" zeffram-tools; do dpkg-deb -x "$(deb_of "$p")" "$unpacked"; done
# The symbols check of the build once more, by hand, and its own test: the
# file with one symbol left out must fail it.
symbols=$SOURCE/debian/$RUNTIME.symbols
library=$(echo "$unpacked"/usr/lib/*/libzeffram.so.*.*)
gensymbols() { (cd "$SOURCE" && dpkg-gensymbols -c4 -p"$RUNTIME" -v"$VERSION" -e"$library" -I"$1" -O"$BUILD/symbols.out"); }
gensymbols "$symbols" >"$BUILD/symbols.log" 2>&1 ||
    { cat "$BUILD/symbols.log"; fail "the library differs from $RUNTIME.symbols (bash scripts/abi.sh --update)"; }
awk '/^ _Z/ && !dropped { dropped = 1; next } 1' "$symbols" >"$BUILD/symbols.short"
cmp -s "$symbols" "$BUILD/symbols.short" && fail "no symbol to leave out of $RUNTIME.symbols"
gensymbols "$BUILD/symbols.short" >/dev/null 2>&1 && fail "dpkg-gensymbols -c4 takes a symbols file that lacks a symbol"
step "the library's $(grep -c '^ ' "$symbols") symbols match debian/$RUNTIME.symbols (dpkg-gensymbols -c4)"
for f in "$unpacked"/usr/lib/*/libzeffram.so.*.* "$unpacked"/usr/bin/*; do
    readelf -d "$f" | grep -qE 'FLAGS.*\b(BIND_NOW|NOW)\b' || fail "${f##*/} is not linked with -z now"
    readelf -lW "$f" | grep -q GNU_RELRO || fail "${f##*/} has no RELRO"
done
# lintian looks for calls that could be fortified and are not.
grep -q -- '-D_FORTIFY_SOURCE=2 .*-c .*/capi/' "$BUILD/build.log" || fail "the library was not built with -D_FORTIFY_SOURCE=2"
step "Multi-Arch, the ldconfig trigger without maintainer scripts, the tools on $RUNTIME, -z now, -D_FORTIFY_SOURCE=2"

step "lintian --display-info --pedantic"
lintian --display-info --pedantic --tag-display-limit 0 "$BUILD"/zeffram_"$VERSION"_"$ARCH".changes 2>&1 |
    grep -v 'running with root privileges' | tee "$BUILD/lintian.log" || true
grep -qE '^[EW]: ' "$BUILD/lintian.log" && fail "lintian reports errors or warnings"
step "lintian --pedantic: $(grep -c . "$BUILD/lintian.log" || true) lines, no error or warning"

cache_before=$(md5sum /etc/ld.so.cache 2>/dev/null || true)
dpkg_before=$(dpkg-query -W 'libzeffram*' 'zeffram-tools' 2>/dev/null || true)
root=$(mktemp -d /tmp/zeffram-package.XXXXXX)
status=0
unshare --mount --propagation private bash "$0" --inside "$root" || status=$?
rmdir "$root" 2>/dev/null || true
[[ $(md5sum /etc/ld.so.cache 2>/dev/null || true) == "$cache_before" ]] ||
    fail "the machine's loader cache changed"
[[ $(dpkg-query -W 'libzeffram*' 'zeffram-tools' 2>/dev/null || true) == "$dpkg_before" ]] ||
    fail "the machine's package database changed"
((status == 0)) || fail "the throw-away root's checks (above)"
step "passed"
