#!/usr/bin/env bash
# The consumer check: installs the library into a temporary prefix with
# `cmake --install`, builds the separate project tests/consumer against the
# installed tree (find_package(zeffram CONFIG), target zeffram::zeffram), and
# runs its example client against the mock lobby server. On Linux the
# example is also built with pkg-config alone. For Windows the same is done
# with the MinGW-w64 cross toolchain, and the client runs under Wine
# (against the native mock server). Two more checks build the library as
# users of its other forms do: "static" installs a static build
# (-DZEFFRAM_STATIC=ON) and builds the same consumer against it;
# "subproject" builds tests/consumer_subproject, a parent project that takes
# zeffram in with add_subdirectory and with FetchContent, in C++ and in C
# alone. The installed-tree
# checks also build and run the C example and the C interface's test program
# (tests/c/c_api_test.c), and for Windows check the installed zeffram.def
# against the DLL's exports.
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
Usage: bash scripts/consumer.sh [OPTIONS] [linux] [windows] [static] [subproject]

Installs zeffram into a temporary prefix, builds tests/consumer against it
and runs the example clients (examples/hello_lobby.cpp, examples/hello_lobby.c)
and the C interface test (tests/c/c_api_test.c) against the mock
lobby server; with no check named, all four:
  linux       the native shared library, as a CMake package and with pkg-config
  windows     the MinGW-w64 build, the client under Wine
  static      a native static build (-DZEFFRAM_STATIC=ON), as a CMake package
              and with pkg-config
  subproject  tests/consumer_subproject: zeffram built inside a parent
              project, with add_subdirectory and with FetchContent, in C++
              and in C alone
Every check needs a native build with the tools (the mock server).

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
        linux | windows | static | subproject) PLATFORMS+=("$1") ;;
        *) echo "consumer.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
((${#PLATFORMS[@]})) || PLATFORMS=(linux windows static subproject)

GENERATOR=()
command -v ninja >/dev/null && GENERATOR=(-G Ninja)

# shellcheck source=scripts/mock_server.sh
. "$ROOT/scripts/mock_server.sh"

PREFIXES=()
cleanup() {
    zeffram_mock_stop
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
    # A build given with --linux-build / --windows-build may be older than
    # the sources (the install rules included).
    run_logged "$PREFIX.log" cmake --build "$1" --parallel "$JOBS" || fail "build $1"
    run_logged "$PREFIX.log" cmake --install "$1" --prefix "$PREFIX" || fail "install $1"
    rm -f "$PREFIX.log"
    local f
    for f in include/zeffram/zeffram.h lib/cmake/zeffram/zefframConfig.cmake \
        lib/pkgconfig/zeffram.pc share/doc/zeffram/LICENSE; do
        [[ -f $PREFIX/$f ]] || fail "$f is not installed"
    done
}

# in_work CMD...: runs CMD in $WORK (the C test writes its traffic log in
# the current folder).
in_work() { (cd "$WORK" && "$@"); }

# run_client WHAT CMD...: runs the example client against a fresh mock server.
run_client() {
    local what=$1
    shift
    zeffram_mock_start "$MOCK" "$WORK/mock-server.out" || fail "the mock lobby server did not start"
    step "running $what against 127.0.0.1:$MOCK_PORT"
    if ! "$@" 127.0.0.1 "$MOCK_PORT" </dev/null; then
        cat "$WORK/mock-server.out" >&2
        fail "$what"
    fi
    zeffram_mock_wait || fail "the mock lobby server ended with an error"
    grep -q 'V100 Login (0x0002) len 39: user="alice"' "$WORK/mock-server.out" ||
        fail "the mock server did not see the login of $what"
}

# Sets MOCK, the native mock server, building the native library first when
# no build was named.
need_mock_server() {
    [[ -n ${MOCK:-} ]] && return 0
    if [[ -z $LINUX_BUILD ]]; then
        LINUX_BUILD=$WORK/lib-linux
        build_library "$LINUX_BUILD" -DZEFFRAM_BUILD_TOOLS=ON
    fi
    MOCK=$LINUX_BUILD/bin/zeffram-mock-server
    [[ -x $MOCK ]] || fail "no $MOCK (the native build needs its tools)"
}

# consume_installed NAME: builds tests/consumer against PREFIX in
# $WORK/app-NAME and with pkg-config, and runs both clients.
consume_installed() {
    local name=$1 app=$WORK/app-$1
    rm -rf "$app"
    step "building tests/consumer against the installed tree ($name)"
    run_logged "$app.log" cmake -S tests/consumer -B "$app" "${GENERATOR[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" || fail "configure the consumer"
    run_logged "$app-build.log" cmake --build "$app" || fail "build the consumer"
    run_client "hello_lobby ($name, CMake package)" "$app/hello_lobby"
    run_client "hello_lobby_c ($name, CMake package)" "$app/hello_lobby_c"
    run_client "c_api_test ($name, CMake package)" in_work "$app/c_api_test"

    step "building hello_lobby with pkg-config ($name)"
    command -v pkg-config >/dev/null || fail "pkg-config is not installed"
    local flags
    flags=$(PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig pkg-config --cflags --libs zeffram) ||
        fail "pkg-config does not know zeffram"
    # shellcheck disable=SC2086 # the flags are words
    c++ -std=c++17 -o "$app/hello_lobby_pkgconfig" examples/hello_lobby.cpp $flags \
        -Wl,-rpath,"$PREFIX/lib" || fail "build with pkg-config"
    run_client "hello_lobby ($name, pkg-config)" "$app/hello_lobby_pkgconfig"
    # shellcheck disable=SC2086 # the flags are words
    cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$app/hello_lobby_c_pkgconfig" \
        examples/hello_lobby.c $flags -Wl,-rpath,"$PREFIX/lib" || fail "build the C example with pkg-config"
    run_client "hello_lobby_c ($name, pkg-config)" "$app/hello_lobby_c_pkgconfig"
}

consumer_linux() {
    need_mock_server
    install_into "$LINUX_BUILD"
    consume_installed linux
    # The installed tools run on the library installed beside them.
    if [[ -x $PREFIX/bin/zeffram-cli ]]; then
        env -u LD_LIBRARY_PATH "$PREFIX/bin/zeffram-cli" --version >/dev/null ||
            fail "the installed zeffram-cli does not run (its library beside it)"
        step "the installed zeffram-cli runs on the installed library"
    fi
}

# The static library: the clients must not need libzeffram.so at all.
consumer_static() {
    need_mock_server
    local build=$WORK/lib-static
    build_library "$build" -DZEFFRAM_STATIC=ON -DZEFFRAM_BUILD_TOOLS=OFF -DZEFFRAM_BUILD_EXAMPLES=OFF
    install_into "$build"
    [[ -f $PREFIX/lib/libzeffram.a ]] || fail "libzeffram.a is not installed"
    ! compgen -G "$PREFIX/lib/libzeffram.so*" >/dev/null || fail "a static build installed libzeffram.so"
    consume_installed static
    local exe
    for exe in "$WORK/app-static/hello_lobby" "$WORK/app-static/hello_lobby_pkgconfig"; do
        ! ldd "$exe" | grep -q libzeffram || fail "$exe needs libzeffram.so"
    done
}

# zeffram inside a parent project, from its source folder and from an archive.
consumer_subproject() {
    need_mock_server
    local archive=$WORK/zeffram-source.tar.gz mode app
    step "packing the source tree into $archive"
    tar -C "$ROOT" --exclude=./build --exclude=./.git -czf "$archive" . || fail "pack the source tree"
    for mode in subdirectory fetchcontent; do
        for language in CXX C; do
            app=$WORK/app-$mode-$language
            rm -rf "$app"
            step "building tests/consumer_subproject with $mode in $language"
            run_logged "$app.log" cmake -S tests/consumer_subproject -B "$app" "${GENERATOR[@]}" \
                -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_CONSUME=$mode -DZEFFRAM_SOURCE="$ROOT" \
                -DZEFFRAM_ARCHIVE="$archive" -DZEFFRAM_CONSUMER_LANGUAGE=$language ||
                fail "configure the $mode consumer in $language"
            run_logged "$app-build.log" cmake --build "$app" --parallel "$JOBS" ||
                fail "build the $mode consumer in $language"
            run_client "hello_lobby ($mode, $language)" "$app/hello_lobby"
        done
    done
}

consumer_windows() {
    need_mock_server  # the mock server runs natively
    if [[ -z $WINDOWS_BUILD ]]; then
        WINDOWS_BUILD=$WORK/lib-win
        build_library "$WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZEFFRAM_BUILD_TOOLS=OFF
    fi
    install_into "$WINDOWS_BUILD"
    [[ -f $PREFIX/bin/zeffram.dll && -f $PREFIX/lib/zeffram.dll.a ]] ||
        fail "zeffram.dll or zeffram.dll.a is not installed"
    [[ -f $PREFIX/lib/zeffram.def ]] || fail "zeffram.def is not installed beside the import library"
    bash tests/c/check_exports.sh "$PREFIX/lib/zeffram.def" "$PREFIX/bin/zeffram.dll" >/dev/null ||
        fail "the installed zeffram.dll does not export the names of zeffram.def"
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
    run_client "hello_lobby_c.exe under Wine" "$ZEFFRAM_WINE" "$app/hello_lobby_c.exe"
    run_client "c_api_test.exe under Wine" in_work "$ZEFFRAM_WINE" "$app/c_api_test.exe"
}

mkdir -p "$WORK"
for platform in "${PLATFORMS[@]}"; do
    "consumer_$platform"
    step "$platform OK"
done
