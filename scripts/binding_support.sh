# shellcheck shell=bash
# What the language bindings' suites (csharp.sh, node.sh) share. Source it
# from bash after cd to the repository's root, then:
#     binding_build FOLDER "$@"
# takes a leading '--build DIR' off the arguments (BINDING_ARGS keeps the
# rest), or configures a g++ Release build in FOLDER; builds the library and
# the mock lobby server there and sets BUILD, LIBRARY_DIR and
# ZEFFRAM_MOCK_SERVER (exported);
#     binding_windows_dll FOLDER
# sets WINDOWS_DLL to the MinGW-w64 build's zeffram.dll: build/win's when the
# wine suite made one, else the library alone cross-built in FOLDER (for the
# packages that carry both platforms' libraries);
#     binding_example OUT-PREFIX COMMAND...
# runs COMMAND HOST PORT against a mock server of its own and checks that the
# example got the Login reply and the server saw its Logout.

binding_build() {
    local folder=$1
    shift
    BUILD=""
    if [[ ${1:-} == --build ]]; then
        BUILD=$(cd "$2" && pwd)
        shift 2
    fi
    # shellcheck disable=SC2034  # read by the sourcing script
    BINDING_ARGS=("$@")
    if [[ -z $BUILD ]]; then
        BUILD=$folder
        cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFFRAM_BUILD_TESTS=OFF >/dev/null
    fi
    cmake --build "$BUILD" --parallel "$(nproc)" --target zeffram zeffram-mock-server >/dev/null
    # shellcheck disable=SC2034  # read by the sourcing script
    LIBRARY_DIR=$BUILD/lib
    export ZEFFRAM_MOCK_SERVER=$BUILD/bin/zeffram-mock-server
}

binding_example() {
    local out=$1
    shift
    # shellcheck source=scripts/mock_server.sh
    . scripts/mock_server.sh
    zeffram_mock_start "$ZEFFRAM_MOCK_SERVER" "$out.server" || return 1
    if ! timeout 60 "$@" 127.0.0.1 "$MOCK_PORT" | tee "$out.out"; then
        zeffram_mock_stop
        return 1
    fi
    zeffram_mock_wait || return 1
    grep -q 'reply to command 2: status 0, "Login ok"' "$out.out" &&
        grep -q 'Logout (0x0003) len 4' "$out.server"
}

binding_windows_dll() {
    WINDOWS_DLL=$PWD/build/win/bin/zeffram.dll
    [[ -f $WINDOWS_DLL ]] && return 0
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DZEFFRAM_BUILD_TESTS=OFF -DZEFFRAM_BUILD_TOOLS=OFF -DZEFFRAM_BUILD_EXAMPLES=OFF -DZEFFRAM_INSTALL=OFF >/dev/null
    cmake --build "$1" --parallel 4 --target zeffram >/dev/null
    WINDOWS_DLL=$1/bin/zeffram.dll
}
