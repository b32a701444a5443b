#!/usr/bin/env bash
# The consumer check: installs the library into a temporary prefix with
# `cmake --install`, builds the separate project tests/consumer against the
# installed tree (find_package(zeffram CONFIG), target zeffram::zeffram), and
# runs its example client against the mock lobby server. On Linux the
# example is also built with pkg-config alone. For Windows the same is done
# with the MinGW-w64 cross toolchain, and the client runs under Wine
# (against the native mock server).
#
# Run `bash scripts/consumer.sh --help` for the options.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
export LC_ALL=C.UTF-8

# shellcheck source=scripts/wine.sh
. "$ROOT/scripts/wine.sh"
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
WORK=$ROOT/build/consumer

usage() {
    cat <<EOF
Usage: bash scripts/consumer.sh [OPTIONS] [linux] [windows]

Installs zeffram into a temporary prefix, builds tests/consumer against it
and runs the example client (examples/hello_lobby.cpp) against the mock
lobby server; with no platform named, both. Windows needs a native build as
well (its mock server).

Options:
  --linux-build DIR    install from this configured and built native build
                       (tools on) instead of building one in $WORK/lib-linux;
                       DIR is absolute or relative to the repository root
  --windows-build DIR  the same for the MinGW-w64 build ($WORK/lib-win)
  --jobs N             parallel build jobs (default: nproc)
  -h, --help           this text

Exit status 0 when every selected platform passed. WINEPREFIX, when set,
names the Wine prefix to use (default: $WORK/wineprefix).
EOF
}

JOBS=$(nproc)
LINUX_BUILD=""
WINDOWS_BUILD=""
PLATFORMS=()
while (($#)); do
    case $1 in
        -h | --help) usage; exit 0 ;;
        --linux-build) LINUX_BUILD=${2:?--linux-build needs a folder}; shift ;;
        --windows-build) WINDOWS_BUILD=${2:?--windows-build needs a folder}; shift ;;
        --jobs) JOBS=${2:?--jobs needs a number}; shift ;;
        linux | windows) PLATFORMS+=("$1") ;;
        *) echo "consumer.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
((${#PLATFORMS[@]})) || PLATFORMS=(linux windows)

GENERATOR=()
command -v ninja >/dev/null && GENERATOR=(-G Ninja)

PREFIXES=()
MOCK_PID=""
cleanup() {
    [[ -n $MOCK_PID ]] && kill "$MOCK_PID" 2>/dev/null && wait "$MOCK_PID" 2>/dev/null
    zeffram_wine_stop
    local p
    for p in "${PREFIXES[@]}"; do rm -rf "$p"; done
    return 0
}
trap cleanup EXIT

step() { echo "consumer: $*"; }
fail() { echo "consumer: FAILED: $*" >&2; exit 1; }

# run_logged LOG CMD...: the command's output goes to LOG, shown when it fails.
run_logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1 </dev/null; then
        tail -n 40 "$log" >&2
        return 1
    fi
}

# build_library DIR CMAKE-ARGS...: configures and builds the library in DIR.
build_library() {
    local dir=$1
    shift
    mkdir -p "$dir"
    step "building the library in $dir"
    run_logged "$dir/configure.log" cmake -S "$ROOT" -B "$dir" "${GENERATOR[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_BUILD_TESTS=OFF "$@" || fail "configure $dir"
    run_logged "$dir/build.log" cmake --build "$dir" --parallel "$JOBS" || fail "build $dir"
}

# install_into BUILD: installs BUILD into a new temporary prefix, set as PREFIX.
install_into() {
    PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zeffram-prefix.XXXXXX")
    PREFIXES+=("$PREFIX")
    step "installing $1 into $PREFIX"
    run_logged "$PREFIX.log" cmake --install "$1" --prefix "$PREFIX" || fail "install $1"
    rm -f "$PREFIX.log"
    local f
    for f in include/zeffram/zeffram.h lib/cmake/zeffram/zefframConfig.cmake \
        lib/pkgconfig/zeffram.pc; do
        [[ -f $PREFIX/$f ]] || fail "$f is not installed"
    done
}

# start_mock_server MOCK: starts the mock lobby server for one client; sets PORT.
start_mock_server() {
    local out=$WORK/mock-server.out
    "$1" --exit-after 1 </dev/null >"$out" 2>&1 &
    MOCK_PID=$!
    PORT=""
    local i
    for ((i = 0; i < 400; i++)); do
        PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out")
        [[ -n $PORT ]] && return 0
        kill -0 "$MOCK_PID" 2>/dev/null || break
        sleep 0.05
    done
    cat "$out" >&2
    fail "the mock lobby server did not start"
}

# run_client WHAT CMD...: runs the example client against a fresh mock server.
run_client() {
    local what=$1
    shift
    start_mock_server "$MOCK"
    step "running $what against 127.0.0.1:$PORT"
    if ! "$@" 127.0.0.1 "$PORT" </dev/null; then
        cat "$WORK/mock-server.out" >&2
        fail "$what"
    fi
    wait "$MOCK_PID" || fail "the mock lobby server ended with an error"
    MOCK_PID=""
    grep -q 'V100 Login (0x0002) len 39: user="alice"' "$WORK/mock-server.out" ||
        fail "the mock server did not see the login of $what"
}

consumer_linux() {
    if [[ -z $LINUX_BUILD ]]; then
        LINUX_BUILD=$WORK/lib-linux
        build_library "$LINUX_BUILD" -DZEFFRAM_BUILD_TOOLS=ON
    fi
    MOCK=$LINUX_BUILD/bin/zeffram-mock-server
    [[ -x $MOCK ]] || fail "no $MOCK (the native build needs its tools)"
    install_into "$LINUX_BUILD"
    local app=$WORK/app-linux
    rm -rf "$app"
    step "building tests/consumer against the installed tree"
    run_logged "$WORK/app-linux.log" cmake -S tests/consumer -B "$app" "${GENERATOR[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" || fail "configure the consumer"
    run_logged "$WORK/app-linux-build.log" cmake --build "$app" || fail "build the consumer"
    run_client "hello_lobby (CMake package)" "$app/hello_lobby"

    step "building hello_lobby with pkg-config"
    command -v pkg-config >/dev/null || fail "pkg-config is not installed"
    local flags
    flags=$(PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig pkg-config --cflags --libs zeffram) ||
        fail "pkg-config does not know zeffram"
    # shellcheck disable=SC2086 # the flags are words
    c++ -std=c++17 -o "$WORK/hello_lobby_pkgconfig" examples/hello_lobby.cpp $flags \
        -Wl,-rpath,"$PREFIX/lib" || fail "build with pkg-config"
    run_client "hello_lobby (pkg-config)" "$WORK/hello_lobby_pkgconfig"
}

consumer_windows() {
    if [[ -z ${MOCK:-} ]]; then
        # The mock server runs natively: a native build is needed too.
        [[ -n $LINUX_BUILD ]] || {
            LINUX_BUILD=$WORK/lib-linux
            build_library "$LINUX_BUILD" -DZEFFRAM_BUILD_TOOLS=ON
        }
        MOCK=$LINUX_BUILD/bin/zeffram-mock-server
    fi
    if [[ -z $WINDOWS_BUILD ]]; then
        WINDOWS_BUILD=$WORK/lib-win
        build_library "$WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZEFFRAM_BUILD_TOOLS=OFF
    fi
    install_into "$WINDOWS_BUILD"
    [[ -f $PREFIX/bin/zeffram.dll && -f $PREFIX/lib/zeffram.dll.a ]] ||
        fail "zeffram.dll or zeffram.dll.a is not installed"
    local app=$WORK/app-win
    rm -rf "$app"
    step "building tests/consumer for Windows against the installed tree"
    # The toolchain confines package searches to the MinGW root: name the
    # package folder itself.
    run_logged "$WORK/app-win.log" cmake -S tests/consumer -B "$app" "${GENERATOR[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -Dzeffram_DIR="$PREFIX/lib/cmake/zeffram" || fail "configure the Windows consumer"
    run_logged "$WORK/app-win-build.log" cmake --build "$app" || fail "build the Windows consumer"
    step "starting Wine"
    zeffram_wine_start "${WINEPREFIX:-$WORK/wineprefix}" || fail "Wine did not start"
    run_client "hello_lobby.exe under Wine" "$ZEFFRAM_WINE" "$app/hello_lobby.exe"
}

mkdir -p "$WORK"
for platform in "${PLATFORMS[@]}"; do
    "consumer_$platform"
    step "$platform OK"
done
